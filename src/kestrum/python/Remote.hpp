#pragma once
// Remote proxy classes made from the reflection tables, and the registry of the rules
// that make them. Included only by binding units: the class templates here are
// instantiated per bound type.
//
// A proxy holds its node's channel weakly: once that node is gone, every read, write
// and call raises RuntimeError instead of reaching freed memory (NodeExited, on threads
// other than the exiting one, once the program's exit has begun). Every wait for an
// answer runs with the interpreter lock released; arguments are converted before it,
// results after. A wait on the main thread ends at Ctrl-C (KeyboardInterrupt); the
// answer that comes later is let go.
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
// A node closed while its answer was awaited breaks the answer's promise.
[[noreturn]] void throwNodeClosedDuringCall();
[[noreturn]] void throwEmptyRemoteName(std::string_view typeText);
// Raises unless a send through the proxy reaches the element it was made for: for a store
// whose mirror is bound but closed (its server closed it, or the connection was lost), its
// proxies agree with its is_open(); while its content is asked for again once the connection
// is back, the call waits for it; a proxy of an element that the mirror's content no longer
// holds as it knew it (the server was started again with other content) raises.
// Needs the interpreter lock (let go while the call waits). The result is the epoch in which the
// check held: sent with it, a message fails should a loss of the connection come before it goes out.
[[nodiscard]] std::uint64_t refuseUnreachable(const remote::Element& proxy);
// What a proxy taken through one more hop, `step` ("get_node(0)"), knows of where its hops lead
// (remote::Hops): null for a parent whose maker knew nothing of its element. Needs the lock.
std::shared_ptr<const remote::Hops> hopsTaken(const remote::Element& parent, const std::string& step);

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

// The check a wait of the SDK's runs between its slices on this thread: on the interpreter's
// main thread it takes the lock for a moment and runs the signal handlers, and one that
// raised (Ctrl-C) ends the wait with its exception; on other threads, for which Python runs
// no handlers, it ends the wait once nothing can take the answer any more (ProgramEnd.hpp).
// Needs the interpreter lock.
ScopedWaitCheck::Check waitCheckForThisThread();

template <class F>
decltype(auto) waitWithoutLock(F& wait, std::uint64_t exitsBefore)
{
    try {
        const InterpreterReleased released;
        try {
            return wait();
        } catch (const std::future_error&) {
            throwNodeClosedDuringCall();
        }
    } catch (...) {
        // The lock is back: an exit, begun meanwhile, closed the node under the wait.
        endWaitIfExitedSince(exitsBefore);
        throw;
    }
}

// The proxy's wait for its answer. Once the exit has begun on another thread, the call
// ends with the exit's error whatever its answer: the thread goes no further with the node.
template <class F>
decltype(auto) waitReleased(F&& wait)
{
    refuseIfExitingElsewhere();
    const std::uint64_t exitsBefore = exitsBegun();
    const ScopedWaitCheck check(waitCheckForThisThread());
    if constexpr (std::is_void_v<decltype(wait())>) {
        waitWithoutLock(wait, exitsBefore);
        endWaitIfExitedSince(exitsBefore);
    } else {
        decltype(auto) answer = waitWithoutLock(wait, exitsBefore);
        endWaitIfExitedSince(exitsBefore);
        return answer;
    }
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

inline constexpr const char* storeReferenceDoc = "Where the serving process holds the element: its StoreRef.";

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

template <class M>
pybind11::cpp_function remoteGetter(MemberLocator locate, std::string name)
{
    if constexpr (isLargeValue<M>) {
        return pybind11::cpp_function([locate, name](pybind11::handle self) {
            const remote::Member& member = locate(self, name);
            const std::uint64_t epoch = refuseUnreachable(member);
            return ownedByPython(waitReleased([&] { return member.getBoxed<M>(epoch); }));
        });
    } else {
        return pybind11::cpp_function([locate, name](pybind11::handle self) -> M {
            const remote::Member& member = locate(self, name);
            const std::uint64_t epoch = refuseUnreachable(member);
            return waitReleased([&] { return member.get<M>(epoch); });
        });
    }
}

template <class M>
pybind11::cpp_function remoteSetter(MemberLocator locate, std::string name)
{
    // The value converts before anything is sent; a write awaits no answer.
    return pybind11::cpp_function([locate, name](pybind11::handle self, const M& value) {
        refuseUnnamedEnumerations(value);
        const remote::Member& member = locate(self, name);
        member.set<M>(value, refuseUnreachable(member));
    });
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
        // A call that sends; one that hands out a child proxy sends nothing.
        if constexpr (!::kestrum::traits::is_held_resource_v<R> && isLargeValue<R>) {
            const std::uint64_t epoch = detail::refuseUnreachable(function);
            return detail::ownedByPython(
                detail::waitReleased([&] { return function.invokeBoxedIn<R, Args...>(epoch, args...); }));
        } else if constexpr (!::kestrum::traits::is_held_resource_v<R>) {
            const std::uint64_t epoch = detail::refuseUnreachable(function);
            return detail::waitReleased([&]() -> R { return function.invokeIn<R, Args...>(epoch, args...); });
        } else {
            // Nothing is sent: the call becomes one more hop of the element's path, taken where the
            // mirror finds the element now.
            using U = std::remove_cvref_t<R>;
            const std::tuple<std::decay_t<Args>...> arguments(args...);
            auto hops = detail::hopsTaken(function, snakeCase(name) + "(" + detail::argumentsText(arguments) + ")");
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
    // The names of the local class's parameters, from the same row.
    withArguments(functionParameters<T, I>, [&](auto... arguments) {
        cls.def(snakeCase(functionName<T, I>).c_str(),
                rpcWrapper<R>(&locateMethod<T>, functionName<T, I>, typename Row::Params{}), functionDoc<T, I>,
                arguments...);
    });
}
} // namespace detail

template <class T>
void bindRemoteClass(pybind11::module_& module)
{
    if constexpr (::kestrum::traits::is_property_v<T>) {
        if (pybind11::detail::get_type_info(typeid(Property<T>))) return;
        pybind11::class_<Property<T>> cls(module, remotePropertyName<T>().c_str(), pybind11::dynamic_attr(), "");
        if constexpr (isLargeValue<T>) {
            cls.def("get", [](const Property<T>& self) {
                const std::uint64_t epoch = detail::refuseUnreachable(self.member);
                return detail::ownedByPython(
                    detail::waitReleased([&] { return self.member.template getBoxed<T>(epoch); }));
            }, "The value as the serving process holds it now.");
        } else {
            cls.def("get", [](const Property<T>& self) {
                const std::uint64_t epoch = detail::refuseUnreachable(self.member);
                return detail::waitReleased([&] { return self.member.template get<T>(epoch); });
            }, "The value as the serving process holds it now.");
        }
        cls.def("set", [](const Property<T>& self, const T& value) {
            detail::refuseUnnamedEnumerations(value);
            self.member.template set<T>(value, detail::refuseUnreachable(self.member));
        }, pybind11::arg("value"), "Sets the value in the serving process, whole.");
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
        detail::addMethod(cls, "get_store_reference", &detail::storeReference<T>, detail::storeReferenceDoc);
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
    addMethod(cls, "get_store_reference", &storeReference<T>, storeReferenceDoc);
    if constexpr (std::is_enum_v<T>) {
        addProperty(
            cls, "value",
            pybind11::cpp_function([](pybind11::handle self) -> T {
                const remote::Member member = wholeElementValue<T>(self);
                const std::uint64_t epoch = refuseUnreachable(member);
                return waitReleased([&] { return member.template get<T>(epoch); });
            }),
            pybind11::cpp_function([](pybind11::handle self, T value) {
                refuseUnnamedEnumerations(value);
                refuseIfExitingElsewhere();
                const remote::Member member = wholeElementValue<T>(self);
                member.template set<T>(value, refuseUnreachable(member));
            }),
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
