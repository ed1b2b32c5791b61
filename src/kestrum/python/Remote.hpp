#pragma once
// Remote proxy classes made from the reflection tables, and the registry of the rules
// that make them. Included only by binding units: the class templates here are
// instantiated per bound type.
//
// A proxy holds its node's channel weakly: once that node is gone, every read, write
// and call raises instead of reaching freed memory. Every read, write and call passes the
// gate once (kestrum/python/CallGate.hpp) and is sent before the interpreter lock is let
// go; every wait for an answer runs with the lock released, under the gate's check;
// arguments are converted before it, results after. A wait on the main thread ends at
// Ctrl-C (KeyboardInterrupt); the answer that comes later is let go.
#include <functional>
#include <memory>
#include <future>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <typeinfo>
#include <utility>
#include <vector>

#include "kestrum/python/Pybind11.hpp"

#include "kestrum/node/Invoker.hpp"
#include "kestrum/wire/LargeValue.hpp"
#include "kestrum/wire/Messages.hpp"
#include "kestrum/base/PeerText.hpp"
#include "kestrum/meta/Meta.hpp"
#include "kestrum/meta/SnakeCase.hpp"
#include "kestrum/meta/StaticFor.hpp"
#include "kestrum/node/StopRequest.hpp"
#include "kestrum/meta/TypeName.hpp"
#include "kestrum/python/BatchCaster.hpp"
#include "kestrum/python/CallGate.hpp"
#include "kestrum/python/EnumValues.hpp"
#include "kestrum/python/InterpreterLock.hpp"
#include "kestrum/python/Signatures.hpp"
#include "kestrum/remote/Class.hpp"
#include "kestrum/remote/Member.hpp"
#include "kestrum/remote/MemberFunction.hpp"
#include "kestrum/remote/Property.hpp"
#include "kestrum/python/TypeBinders.hpp"
#include "kestrum/python/ValueTypes.hpp"

namespace kestrum::python {

namespace Remote {

// Makes the proxy of one element in the given submodule; `epoch` is that of the mirror's content
// that describes the element (the proxy's remote::Origin).
using BindingRule =
    std::function<void(pybind11::module_&, const remote::ChannelHandle&, ElementDescription, std::uint64_t epoch)>;

// Registered type name -> rule. Filled during module init, read-only afterwards.
std::unordered_map<std::string, BindingRule>& rules();

// Files the rule unless the name has one already: the first rule filed stays.
void fileRule(const std::string& name, BindingRule rule);

// Runs the rule filed under the element's type name. Throws std::runtime_error for an
// element without name or a type without rule.
void executeBindingRule(pybind11::module_& module, const remote::ChannelHandle& channel,
                        const ElementDescription& element, std::uint64_t epoch);

} // namespace Remote

namespace detail {
[[noreturn]] void throwEmptyRemoteName(std::string_view typeText);

// How a hop's arguments read in a text: numbers and texts as they are, other values as "...".
template <class... Args>
std::string argumentsText(const std::tuple<Args...>& arguments)
{
    std::string text;
    std::apply(
        [&](const auto&... value) {
            const auto one = [&](const auto& v) {
                using V = std::remove_cvref_t<decltype(v)>;
                if (!text.empty()) text += ", ";
                if constexpr (std::is_same_v<V, bool>) text += v ? "True" : "False";
                else if constexpr (std::is_integral_v<V>) text += std::to_string(+v);
                else if constexpr (std::is_same_v<V, std::string>) text += "\"" + bounded(v) + "\"";
                else text += "...";
            };
            (one(value), ...);
        },
        arguments);
    return text;
}

// The proxy's member or method of a given name, with the proxy's class erased so that
// accessors are instantiated per value type, not per member.
using MemberLocator = const remote::Member& (*)(pybind11::handle self, const std::string& name);
using MethodLocator = const remote::MemberFunction& (*)(pybind11::handle self, const std::string& name);

template <class T>
const remote::Member& locateMember(pybind11::handle self, const std::string& name)
{
    return pybind11::cast<const remote::Class<T>&>(self).memberMap().at(name);
}

template <class T>
const remote::MemberFunction& locateMethod(pybind11::handle self, const std::string& name)
{
    return pybind11::cast<const remote::Class<T>&>(self).methodMap().at(name);
}

template <class T>
pybind11::object storeReference(pybind11::handle self)
{
    return pybind11::cast(pybind11::cast<const remote::Class<T>&>(self).getReference());
}

// A large value comes from the heap and goes to Python from there, never through the stack.
template <class M>
pybind11::object ownedByPython(std::unique_ptr<M> value)
{
    return pybind11::cast(value.release(), pybind11::return_value_policy::take_ownership);
}

// The member's value, read by a call that the gate let in, sent before the lock is let go; a large
// one on the heap.
template <class M>
auto readMember(const remote::Member& member)
{
    const gate::Pass pass = gate::enter(member);
    PendingAnswer answer = member.request(::kestrum::traits::getTypeInfo<M>(), pass.epoch);
    if constexpr (isLargeValue<M>) {
        return ownedByPython(gate::awaitAnswer(pass, [&] {
            auto bytes = answer.take();
            return readBoxedAnswer<M>(bytes);
        }));
    } else {
        return gate::awaitAnswer(pass, [&] {
            auto bytes = answer.take();
            return readAnswer<M>(bytes);
        });
    }
}

// The write of a value converted before: nothing confirms it.
template <class M>
void writeMember(const remote::Member& member, const M& value)
{
    refuseUnnamedEnumerations(value);
    member.set<M>(value, gate::enter(member).epoch);
}

template <class M>
pybind11::cpp_function remoteGetter(MemberLocator locate, std::string name)
{
    return pybind11::cpp_function([locate, name](pybind11::handle self) { return readMember<M>(locate(self, name)); });
}

template <class M>
pybind11::cpp_function remoteSetter(MemberLocator locate, std::string name)
{
    return pybind11::cpp_function(
        [locate, name](pybind11::handle self, const M& value) { writeMember<M>(locate(self, name), value); });
}
} // namespace detail

template <class T>
void bindRemoteClass(pybind11::module_& module);

// The function object of one reflected method: takes the proxy and the method's
// arguments with exactly the reflected types.
template <class R, class... Args>
auto rpcWrapper(detail::MethodLocator locate, std::string name, FunctionParams<Args...>)
{
    static_assert(!takesStopRequest(FunctionParams<Args...>{}),
                  "a waiting function that takes a StopRequest is reached from Python locally, never proxied");
    return [locate, name](pybind11::handle self, Args... args) {
        const remote::MemberFunction& function = locate(self, name);
        // A call that sends (before the lock is let go); one that hands out a child proxy sends nothing.
        if constexpr (!::kestrum::traits::is_held_resource_v<R>) {
            const gate::Pass pass = gate::enter(function);
            PendingAnswer answer = function.request<R, Args...>(pass.epoch, args...);
            if constexpr (isLargeValue<R>) {
                return detail::ownedByPython(gate::awaitAnswer(pass, [&] {
                    auto bytes = answer.take();
                    return readBoxedAnswer<R>(bytes);
                }));
            } else {
                return gate::awaitAnswer(pass, [&]() -> R {
                    [[maybe_unused]] auto bytes = answer.take();
                    if constexpr (!std::is_void_v<R>) return readAnswer<R>(bytes);
                });
            }
        } else {
            // Nothing is sent: the call becomes one more hop of the element's path, taken where the
            // mirror finds the element now.
            using U = std::remove_cvref_t<R>;
            const std::tuple<std::decay_t<Args>...> arguments(args...);
            auto hops = gate::hopsTaken(function, snakeCase(name) + "(" + detail::argumentsText(arguments) + ")");
            if constexpr (::kestrum::traits::is_property_v<U>)
                return Property<U>{remote::Member(remote::Element(function, function.index(), arguments, std::move(hops)),
                                                  ::kestrum::traits::getTypeInfo<U>(), remote::wholeValueIndex)};
            else return remote::Class<U>(function, function.index(), arguments, std::move(hops));
        }
    };
}

namespace detail {
template <class T, std::size_t I, class Class>
void bindRemoteMethod(pybind11::module_& module, Class& cls)
{
    using Row = FunctionRow<T, I>;
    using R = typename Row::Result;
    if constexpr (::kestrum::traits::is_held_resource_v<R>) bindRemoteClass<std::remove_cvref_t<R>>(module);
    cls.def(snakeCase(functionName<T, I>).c_str(),
            rpcWrapper<R>(&locateMethod<T>, functionName<T, I>, typename Row::Params{}), functionDoc<T, I>);
}
} // namespace detail

template <class T>
void bindRemoteClass(pybind11::module_& module)
{
    if constexpr (::kestrum::traits::is_property_v<T>) {
        if (pybind11::detail::get_type_info(typeid(Property<T>))) return;
        pybind11::class_<Property<T>> cls(module, remotePropertyName<T>().c_str(), pybind11::dynamic_attr(), "");
        cls.def("get", [](const Property<T>& self) { return detail::readMember<T>(self.member); });
        cls.def("set", [](const Property<T>& self, const T& value) { detail::writeMember<T>(self.member, value); });
        ::kestrum::python::detail::keepSignatureSpellings(cls);
        // Kept for the life of the process: the submodule that holds it may go, and a
        // class that is collected leaves the binding library's registry.
        cls.inc_ref();
    } else {
        if (pybind11::detail::get_type_info(typeid(remote::Class<T>))) return;
        pybind11::class_<remote::Class<T>> cls(module, remoteClassName<T>().c_str(), pybind11::dynamic_attr(), "");
        // Names and signatures only: the served type's functions stay in the serving process.
        // A repeated row, or a function name that stands twice, is bound once: the proxy's
        // maps hold the first row of a name.
        staticFor<0, getNumMembers<T>()>([&](auto index) {
            constexpr std::size_t I = index;
            if constexpr (!MemberRow<T, I>::repeated) {
                using M = typename MemberRow<T, I>::StoredType;
                const char* name = memberName<T, I>;
                detail::addProperty(cls, snakeCase(name), detail::remoteGetter<M>(&detail::locateMember<T>, name),
                                    detail::remoteSetter<M>(&detail::locateMember<T>, name), memberDoc<T, I>);
            }
        });
        staticFor<0, getNumMemberFunctions<T>()>([&](auto index) {
            if constexpr (!functionNameRepeated<T, decltype(index)::value>)
                detail::bindRemoteMethod<T, decltype(index)::value>(module, cls);
        });
        detail::addMethod(cls, "get_store_reference", &detail::storeReference<T>);
        cls.attr("__kestrum_proxy_object__") = true;
        ::kestrum::python::detail::keepSignatureSpellings(cls);
        cls.inc_ref();
    }
}

namespace detail {
template <class Owner, class... A>
void bindNeededParameters(pybind11::module_& module, FunctionParams<A...>)
{
    (bindNeededDeep<std::decay_t<A>, Owner>(module), ...);
}

// The local classes of the records that proxies of T (and of the objects its
// accessors lead to) take and return, so that a call never fails for a missing class.
// One address per type: typeid of a type served elsewhere would need its code linked in.
template <class T>
inline constexpr char typeTag = 0;

template <class T>
void bindProxyValueClasses(pybind11::module_& module, std::vector<const void*>& seen)
{
    for (const void* tag : seen)
        if (tag == &typeTag<T>) return;
    seen.push_back(&typeTag<T>);
    staticFor<0, getNumMembers<T>()>(
        [&](auto index) { bindNeededDeep<typename MemberRow<T, decltype(index)::value>::StoredType, T>(module); });
    staticFor<0, getNumMemberFunctions<T>()>([&](auto index) {
        using Row = FunctionRow<T, decltype(index)::value>;
        using R = std::remove_cvref_t<typename Row::Result>;
        if constexpr (::kestrum::traits::is_held_resource_v<typename Row::Result> &&
                      !::kestrum::traits::is_property_v<R>)
            bindProxyValueClasses<R>(module, seen);
        else if constexpr (!std::is_void_v<R>)
            bindNeededDeep<R, T>(module);
        bindNeededParameters<T>(module, typename Row::Params{});
    });
}

// The whole value of the element a proxy names.
template <class T>
remote::Member wholeElementValue(pybind11::handle self)
{
    return remote::Member(pybind11::cast<const remote::Class<T>&>(self), ::kestrum::traits::getTypeInfo<T>(),
                          remote::wholeValueIndex);
}

// A whole value held as a store element of its own (an event variant, say): its proxy
// names the element and has no members or methods. An enumeration element is read and
// written whole through the proxy's property `value`.
template <class T>
void bindRemoteValueElementClass(pybind11::module_& module)
{
    if (pybind11::detail::get_type_info(typeid(remote::Class<T>))) return;
    pybind11::class_<remote::Class<T>> cls(module, remoteClassName<T>().c_str(), pybind11::dynamic_attr(), "");
    addMethod(cls, "get_store_reference", &storeReference<T>);
    if constexpr (std::is_enum_v<T>) {
        addProperty(
            cls, "value",
            pybind11::cpp_function([](pybind11::handle self) -> T { return readMember<T>(wholeElementValue<T>(self)); }),
            pybind11::cpp_function([](pybind11::handle self, T value) { writeMember<T>(wholeElementValue<T>(self), value); }),
            "the element's value");
    }
    cls.attr("__kestrum_proxy_object__") = true;
    keepSignatureSpellings(cls);
    cls.inc_ref();
}
} // namespace detail

namespace Remote {

// Files T's binding rule under T's registered name, and makes the local classes of
// what its proxies take and return. Throws std::runtime_error when that name is empty.
template <class T>
void addType(pybind11::module_& module)
{
    const std::string name = registeredName<T>();
    if (name.empty()) ::kestrum::python::detail::throwEmptyRemoteName(typeName<T>());
    if constexpr (!::kestrum::traits::is_property_v<T>) {
        std::vector<const void*> seen;
        detail::bindProxyValueClasses<T>(module, seen);
    }
    fileRule(name, [](pybind11::module_& module, const remote::ChannelHandle& channel, ElementDescription element,
                      std::uint64_t epoch) {
        if constexpr (::kestrum::traits::is_property_v<T>) ::kestrum::python::detail::bindRemoteValueElementClass<T>(module);
        else bindRemoteClass<T>(module);
        auto origin = std::make_shared<remote::Origin>(element.name, element.typeName, epoch);
        module.attr(element.name.c_str()) = pybind11::cast(remote::Class<T>(channel, element.ref, std::move(origin)));
    });
}

} // namespace Remote
} // namespace kestrum::python

// Proxy accessors of the common member types, compiled once in Remote.cpp.
#define KESTRUM_DETAIL_REMOTE_FIELDS(PREFIX, ...)                                                      \
    PREFIX template pybind11::cpp_function kestrum::python::detail::remoteGetter<__VA_ARGS__>(        \
        kestrum::python::detail::MemberLocator, std::string);                                         \
    PREFIX template pybind11::cpp_function kestrum::python::detail::remoteSetter<__VA_ARGS__>(        \
        kestrum::python::detail::MemberLocator, std::string);
#define KESTRUM_DETAIL_EXTERN_REMOTE_FIELDS(...) KESTRUM_DETAIL_REMOTE_FIELDS(extern, __VA_ARGS__)
KESTRUM_PYTHON_VALUE_TYPES(KESTRUM_DETAIL_EXTERN_REMOTE_FIELDS)
