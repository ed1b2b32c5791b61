#pragma once
// Local Python classes and functions made from the reflection tables. Included
// only by binding units: everything here is instantiated per bound type.
//
// Properties go through accessors instantiated per member type, not per member:
// the owner's class is erased behind a small field locator, so a record with eight
// one-byte members costs one getter and one setter instantiation.
#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "kestrum/python/Pybind11.hpp"

#include "enumnames/EnumNames.hpp"
#include "kestrum/meta/BaseClasses.hpp"
#include "kestrum/wire/JsonState.hpp"
#include "kestrum/wire/LargeValue.hpp"
#include "kestrum/meta/Meta.hpp"
#include "kestrum/base/ScopeGuard.hpp"
#include "kestrum/meta/SnakeCase.hpp"
#include "kestrum/meta/StaticFor.hpp"
#include "kestrum/node/StopRequest.hpp"
#include "kestrum/meta/TypeName.hpp"
#include "kestrum/python/BatchCaster.hpp"
#include "kestrum/python/Binder.hpp"
#include "kestrum/python/EnumValues.hpp"
#include "kestrum/python/InterpreterLock.hpp"
#include "kestrum/python/Names.hpp"
#include "kestrum/python/Signatures.hpp"
#include "kestrum/python/TypeBinders.hpp"
#include "kestrum/python/ValueTypes.hpp"
#include "kestrum/python/Views.hpp"

namespace kestrum::python {

namespace traits {
template <class T>
concept HasMemberTable = requires { MetaHolder<T>::members; } &&
                         (std::tuple_size_v<std::decay_t<decltype(MetaHolder<T>::members)>> > 0);

template <class T>
struct IsStdVariant : std::false_type {};
template <class... A>
struct IsStdVariant<std::variant<A...>> : std::true_type {};
} // namespace traits

namespace detail {
// (the compiler's text of a type, the name to write instead), for signatures.
using AliasSpellings = std::vector<std::pair<std::string, std::string>>;
// Rewrites a bound function's signature (its docstring, and the text of its argument
// errors): every whole occurrence of a compiler's text becomes the name paired with it.
void respellSignature(pybind11::handle function, const AliasSpellings& spellings);
} // namespace detail

// Runs the interpreter's signal handlers; a handler that raised (Ctrl-C) becomes
// pybind11::error_already_set. False otherwise: a wait that asks goes on.
// Needs the interpreter lock.
bool checkSignals();

// Polymorphic types (graph nodes) are held by shared pointers, so a container that
// shares them, such as a graph, can hand them to Python without a dangling view.
template <class T>
using HolderOf = std::conditional_t<std::has_virtual_destructor_v<T>, std::shared_ptr<T>, std::unique_ptr<T>>;

namespace detail {
using UndoList = std::vector<std::function<void()>>;

[[noreturn]] void throwCastError(pybind11::handle value, const std::string& expectedType, const std::string& bounds);
void printDictionaryFailure(const char* memberName, const std::string& typeText);
[[noreturn]] void throwEmptyRegisteredName(std::string_view typeText);

// Instances of the class keep their dynamic attributes, but until one is set they
// have no instance dictionary and the cyclic collector does not track them: without
// one they cannot be part of a cycle, and a batch of a million events then costs the
// collector nothing.
void trackOnlyWithAttributes(pybind11::handle cls);

template <class M>
[[noreturn]] void throwCastError(pybind11::handle value)
{
    std::string bounds;
    if constexpr (std::is_integral_v<M>)
        bounds = ", integer bounds [" + std::to_string(+std::numeric_limits<M>::min()) + "," +
                 std::to_string(+std::numeric_limits<M>::max()) + "]";
    throwCastError(value, nameOf<M>(), bounds);
}

// Converts and stores; false when the value does not convert (out-of-range
// integers included: they are refused, never wrapped).
template <class M>
bool tryAssign(M& field, pybind11::handle value)
{
    // The caster of a fixed-size array holds a whole value: a large one on the heap.
    Scratch<pybind11::detail::make_caster<M>> caster;
    try {
        // A container's caster converts its items while loading: None among them throws here.
        if (!caster->load(value, true)) return false;
        const M& converted = pybind11::detail::cast_op<const M&>(*caster);
        refuseUnnamedEnumerations(converted);
        field = converted;
    } catch (const pybind11::reference_cast_error&) {
        return false; // None offered for a record
    }
    return true;
}

// Converts a value to an accessor type, taken over from the caster rather than copied
// when the caster owns its result (nested lists of an array member are large).
template <class M>
std::optional<M> tryConvert(pybind11::handle value)
{
    using Caster = pybind11::detail::make_caster<M>;
    Caster caster;
    try {
        if (!caster.load(value, true)) return std::nullopt;
    } catch (const pybind11::reference_cast_error&) {
        return std::nullopt; // None among the items of a container
    }
    if constexpr (std::is_base_of_v<pybind11::detail::type_caster_generic, Caster>) {
        try {
            const M& converted = pybind11::detail::cast_op<const M&>(caster);
            refuseUnnamedEnumerations(converted);
            return converted;
        } catch (const pybind11::reference_cast_error&) {
            return std::nullopt; // None offered for a record
        }
    } else {
        std::optional<M> converted(pybind11::detail::cast_op<M&&>(std::move(caster)));
        refuseUnnamedEnumerations(*converted);
        return converted;
    }
}

// Where a field lives in its owner, with the owner's class erased.
template <class M>
struct FieldRef {
    M& (*locate)(pybind11::handle self, const FieldRef& ref);
    unsigned char pointer[16];
};

template <class C, class M>
M& locateField(pybind11::handle self, const FieldRef<M>& ref)
{
    M C::*member;
    std::memcpy(&member, ref.pointer, sizeof member);
    return pybind11::cast<C&>(self).*member;
}

template <class C, class M>
FieldRef<M> fieldRef(M C::*member)
{
    static_assert(sizeof member <= sizeof(FieldRef<M>::pointer));
    FieldRef<M> ref{&locateField<C, M>, {}};
    std::memcpy(ref.pointer, &member, sizeof member);
    return ref;
}
} // namespace detail

namespace Local {

template <class T>
void addType(pybind11::module_& module);

template <class T>
void memberValueFromDictionary(T& object, const pybind11::dict& dictionary);

namespace detail {
using namespace ::kestrum::python::detail;

// A value whose members are tied to each other (an array's values and its dimensions)
// states it with checkInvariants, found by argument-dependent lookup; other values pass.
template <class M>
void checkTies(const M& value)
{
    if constexpr (requires { checkInvariants(value); }) checkInvariants(value);
}

// Assigns a converted value, refusing (and undoing) one that breaks its own ties: an
// object of an array's class may hold values that miss its dimensions.
template <class M>
bool tryAssignTied(M& field, pybind11::handle value)
{
    if constexpr (requires { checkInvariants(field); }) {
        M saved = field;
        if (!tryAssign(field, value)) return false;
        try {
            checkInvariants(std::as_const(field));
        } catch (...) {
            field = std::move(saved);
            throw;
        }
        return true;
    } else {
        return tryAssign(field, value);
    }
}

// Property write: the value converts, or a dict fills a record in place, or a TypeError.
template <class M>
void setField(M& field, pybind11::handle value)
{
    if (tryAssignTied(field, value)) return;
    if constexpr (traits::HasMemberTable<M>) {
        if (pybind11::isinstance<pybind11::dict>(value)) {
            memberValueFromDictionary<M>(field, pybind11::reinterpret_borrow<pybind11::dict>(value));
            return;
        }
    }
    throwCastError<M>(value);
}

template <class M>
pybind11::cpp_function fieldGetter(FieldRef<M> ref, std::string name)
{
    // The field itself, not a copy: a record comes back as a view that keeps its owner
    // alive; items of vectors, maps and optionals as views that find their item again.
    return pybind11::cpp_function([ref, name = std::move(name)](pybind11::handle self) -> pybind11::object {
        return views::fieldObject(self, ref.locate(self, ref), name);
    });
}

template <class M>
pybind11::cpp_function fieldSetter(FieldRef<M> ref)
{
    return pybind11::cpp_function(
        [ref](pybind11::handle self, pybind11::handle value) { setField<M>(ref.locate(self, ref), value); });
}

// One member of the dict form; the undo copy is taken before the item is converted.
// viaAccessor(item) offers the item to the row's setter function when the field type
// refused it: a nested list for an array member would otherwise pass through dict()
// and, as a list of pairs, be dropped without a word.
template <class M, class Accessor = std::nullptr_t>
void memberFromDictionary(const char* name, M& field, const pybind11::dict& dictionary, UndoList& undo,
                          Accessor viaAccessor = nullptr)
{
    OnScopeFailure report([name] { printDictionaryFailure(name, nameOf<M>()); });
    const pybind11::str key(name);
    if (!dictionary.contains(key)) return;
    pybind11::object item = dictionary[key];
    static_assert(std::is_copy_constructible_v<M> && std::is_copy_assignable_v<M>,
                  "dict assignment needs copyable members to undo a failed write");
    if constexpr (isLargeValue<M>) undo.emplace_back([&field, saved = std::make_shared<const M>(field)] { field = *saved; });
    else undo.emplace_back([&field, saved = M(field)] { field = saved; });
    if (tryAssign(field, item)) {
        checkTies(field); // undone with the member on failure
        return;
    }
    if constexpr (!std::is_null_pointer_v<Accessor>) {
        if (viaAccessor(item)) return;
    }
    // As dict(item) would: an item that is not dict-like ends here with Python's own error
    // (a ValueError for a string).
    const pybind11::dict nested(item);
    if constexpr (traits::HasMemberTable<M>) memberValueFromDictionary<M>(field, nested);
    else throwCastError<M>(item); // a dict for a member without members: nothing would take it
}

template <class T, class Class, class Row>
void bindProperty(Class& cls, const Row& row, pybind11::module_& module)
{
    using Stored = typename Row::StoredType;
    const std::string name = snakeCase(row.name);
    if constexpr (Row::hasAccessors) {
        using Get = typename Row::GetType;
        using Set = typename Row::SetType;
        bindNeeded<Stored, T>(module);
        auto getter = row.getter;
        auto setter = row.setter;
        auto member = row.pointer;
        cls.def_property(
            name.c_str(), [getter](const T& object) { return getter(object); },
            [setter, member](T& object, pybind11::handle value) {
                if (auto converted = tryConvert<std::decay_t<Set>>(value)) return setter(object, std::move(*converted));
                if constexpr (traits::HasMemberTable<Stored>) {
                    if (pybind11::isinstance<pybind11::dict>(value))
                        return memberValueFromDictionary<Stored>(object.*member,
                                                                 pybind11::reinterpret_borrow<pybind11::dict>(value));
                }
                throwCastError<Stored>(value);
            },
            row.doc);
    } else {
        bindNeeded<Stored, T>(module);
        const auto ref = fieldRef(row.pointer);
        addProperty(cls, name, fieldGetter<Stored>(ref, name), fieldSetter<Stored>(ref), row.doc);
    }
}

// The Python form of a waiting member function: it runs without the interpreter
// lock (arguments are converted before, the result after), and a StopRequest, its
// last parameter where it takes one, is made here instead of passed from Python: it takes the lock back for
// a moment each turn to run the signal handlers, and one that raises ends the wait.
template <class T, class R, class F, class... A, std::size_t... I>
auto waitingCall(F pointer, FunctionParams<A...>, std::index_sequence<I...>)
{
    using Args = std::tuple<A...>;
    if constexpr (sizeof...(I) < sizeof...(A)) {
        static_assert(std::is_same_v<std::decay_t<std::tuple_element_t<sizeof...(A) - 1, Args>>, StopRequest>,
                      "a waiting function takes its StopRequest last");
        return [pointer](T& self, std::tuple_element_t<I, Args>... args) -> R {
            const StopRequest stop([] {
                const InterpreterHeld held;
                return checkSignals();
            });
            const InterpreterReleased released;
            return (self.*pointer)(std::forward<std::tuple_element_t<I, Args>>(args)..., stop);
        };
    } else {
        return [pointer](T& self, A... args) -> R {
            const InterpreterReleased released;
            return (self.*pointer)(std::forward<A>(args)...);
        };
    }
}

template <class T>
pybind11::object toJson(pybind11::handle self)
{
    return pybind11::str(saveStateToJSON(pybind11::cast<const T&>(self)));
}

template <class T>
void fromJson(pybind11::handle self, const std::string& text)
{
    loadStateFromJSON(pybind11::cast<T&>(self), text);
}

template <class T, std::size_t I, class Class>
void bindMethod(Class& cls)
{
    constexpr const auto& row = std::get<I>(MetaFunctionHolder<T>::memberFuncs);
    using Row = std::decay_t<decltype(row)>;
    if constexpr (!std::is_null_pointer_v<std::decay_t<decltype(row.localForm)>>) {
        using Local = FunctionTraits<std::decay_t<decltype(row.localForm)>>;
        constexpr auto localPolicy = std::is_lvalue_reference_v<typename Local::Result>
                                         ? pybind11::return_value_policy::reference_internal
                                         : pybind11::return_value_policy::automatic;
        withArguments(row.parameters, [&](auto... arguments) {
            cls.def(snakeCase(row.name).c_str(), row.localForm, localPolicy, row.doc, arguments...);
        });
        return;
    }
    using R = typename Row::Result;
    // A reference result refers into its owner and keeps it alive; a value is copied.
    constexpr auto policy = std::is_lvalue_reference_v<R> || std::is_pointer_v<R>
                                ? pybind11::return_value_policy::reference_internal
                                : pybind11::return_value_policy::automatic;
    const std::string name = snakeCase(row.name);
    if constexpr (functionWaits<T, I>) {
        constexpr std::size_t arity = Row::Traits::arity;
        using Params = typename Row::Params;
        constexpr bool stops = takesStopRequest(Params{});
        withArguments(row.parameters, [&](auto... arguments) {
            cls.def(name.c_str(),
                    waitingCall<T, R>(row.pointer, Params{}, std::make_index_sequence<stops ? arity - 1 : arity>{}),
                    policy, row.doc, arguments...);
        });
    } else {
        // Not an operator: "__eq__" with an object of another type raises TypeError, as
        // its proxy does, instead of falling back to identity.
        withArguments(row.parameters,
                      [&](auto... arguments) { cls.def(name.c_str(), row.pointer, policy, row.doc, arguments...); });
    }
}

template <class T, class Class, class... A>
void addConstructor(Class& cls, const Constructor<A...>& row)
{
    withArguments(row.parameters, [&](auto... names) {
        if constexpr ((holdsCheckedEnumerations<std::remove_cvref_t<A>>() || ...)) {
            cls.def(pybind11::init([](A... arguments) {
                        (refuseUnnamedEnumerations(arguments), ...);
                        // As the binding library constructs: an aggregate is initialised from braces.
                        if constexpr (std::is_constructible_v<T, A...>) return new T(std::forward<A>(arguments)...);
                        else return new T{std::forward<A>(arguments)...};
                    }),
                    row.doc, names...);
        } else {
            cls.def(pybind11::init<A...>(), row.doc, names...);
        }
    });
}

// Whether T's constructors make one without arguments.
template <class T>
bool madeEmpty()
{
    bool made = false;
    forEach(MetaHolder<T>::constructors, [&](const auto& row) {
        if constexpr (std::is_same_v<std::decay_t<decltype(row)>, Constructor<>>) made = true;
    });
    return made;
}

template <class T, class... B>
void bindBases(pybind11::module_& module, BaseClasses<B...>)
{
    (bindNeeded<B, T>(module), ...);
}

template <class E>
void addEnum(pybind11::module_& module);

// pybind11 3 binds a scoped enumeration's == and != as overloads for its own type, None and
// anything else; they answer as pybind11 2's one function of two objects did (values of the same
// enumeration by their numbers, anything else unequal), which they are again, as Python shows them.
void compareEnumerationsAsBefore(pybind11::handle cls);
} // namespace detail

template <class T>
void validateTypeName()
{
    if (registeredName<T>().empty()) ::kestrum::python::detail::throwEmptyRegisteredName(typeName<T>());
}

template <class T, class... B>
auto bindClassHierarchy(pybind11::module_& scope, const std::string& className, BaseClasses<B...>)
{
    pybind11::class_<T, HolderOf<T>, B...> cls(scope, className.c_str(), pybind11::dynamic_attr(), "");
    detail::trackOnlyWithAttributes(cls);
    forEach(MetaHolder<T>::constructors, [&](const auto& row) { detail::addConstructor<T>(cls, row); });
    return cls;
}

template <class T>
void bindRecordClass(pybind11::module_& scope, const std::string& className, pybind11::module_& module)
{
    auto cls = bindClassHierarchy<T>(scope, className, typename MetaBaseHolder<T>::bases{});
    // A repeated row is the same field: one property. A name that stands twice in the
    // function table is served at both indices and bound once.
    forEach(MetaHolder<T>::members, [&](const auto& row) {
        using Row = std::decay_t<decltype(row)>;
        if constexpr (Row::access == property::PythonAccessSpecifier::ReadWrite && !Row::repeated)
            detail::bindProperty<T>(cls, row, module);
    });
    staticFor<0, getNumMemberFunctions<T>()>([&](auto index) {
        if constexpr (!functionNameRepeated<T, decltype(index)::value>) detail::bindMethod<T, decltype(index)::value>(cls);
    });
    if constexpr (traits::HasMemberTable<T>) {
        ::kestrum::python::detail::addMethod(cls, "to_json", &detail::toJson<T>,
                                             "The record's whole state as JSON text, keyed by its members' names.");
        ::kestrum::python::detail::addMethod(cls, "from_json", &detail::fromJson<T>,
                                             "Sets the record from JSON text as to_json gives it: all of it, or none "
                                             "of it where the text does not fit (RuntimeError).");
        std::vector<std::string> properties;
        forEach(MetaHolder<T>::members, [&](const auto& row) {
            using Row = std::decay_t<decltype(row)>;
            if constexpr (Row::access == property::PythonAccessSpecifier::ReadWrite && !Row::repeated)
                properties.push_back(snakeCase(row.name));
        });
        ::kestrum::python::detail::documentRecord(cls, properties, detail::madeEmpty<T>(), true);
    } else if constexpr (std::is_empty_v<T> && requires { MetaHolder<T>::leftOut; }) {
        // A record of no members (an event that is all in its kind).
        ::kestrum::python::detail::documentRecord(cls, {}, detail::madeEmpty<T>(), false);
    }
}

template <class T>
void bindClass(pybind11::module_& module)
{
    auto [scope, className] = bindingDetails(registeredName<T>(), module);
    if constexpr (traits::IsStdVariant<T>::value) {
        // Values of a variant cross as their alternatives' classes; the variant's own
        // class only names it, and makes one holding its first alternative.
        pybind11::class_<T> cls(scope, className.c_str(), "");
        cls.def(pybind11::init<>());
    } else {
        bindRecordClass<T>(scope, className, module);
    }
}

namespace detail {
template <class T>
struct TemplateArguments {
    using type = std::tuple<>;
};
template <template <class...> class N, class... A>
struct TemplateArguments<N<A...>> {
    using type = std::tuple<A...>;
};

// The registered arguments of a template instance (the event a node carries, the
// alternatives of a variant), bound before it.
template <class T, class... A>
void bindTemplateArguments(pybind11::module_& module, std::tuple<A...>*)
{
    (bindNeeded<A, T>(module), ...);
}
} // namespace detail

template <class T>
void addType(pybind11::module_& module)
{
    if constexpr (std::is_enum_v<T>) {
        detail::addEnum<T>(module);
    } else {
        detail::bindTemplateArguments<T>(module, static_cast<typename detail::TemplateArguments<T>::type*>(nullptr));
        if (detail::isBound<T>()) return;
        validateTypeName<T>();
        detail::bindBases<T>(module, typename MetaBaseHolder<T>::bases{});
        bindClass<T>(module);
    }
    // A class bound once the module is made (one a proxy needs) is not in the module's rewrite.
    if (const auto* bound = pybind11::detail::get_type_info(typeid(T)))
        ::kestrum::python::detail::keepSignatureSpellings(reinterpret_cast<PyObject*>(bound->type));
}

template <class E>
void detail::addEnum(pybind11::module_& module)
{
    if (isBound<E>()) return;
    validateTypeName<E>();
    auto [scope, className] = bindingDetails(registeredName<E>(), module);
    pybind11::enum_<E> cls(scope, className.c_str());
    for (const auto& [value, name] : enumnames::enumEntries<E>()) cls.value(std::string(name).c_str(), value);
    if constexpr (!std::is_convertible_v<E, std::underlying_type_t<E>>) compareEnumerationsAsBefore(cls);
}

// Fills object from the keys of dictionary that name its members: all or nothing.
template <class T>
void memberValueFromDictionary(T& object, const pybind11::dict& dictionary)
{
    detail::UndoList undo;
    OnScopeFailure restore([&undo] {
        for (auto& action : undo) action();
    });
    forEach(MetaHolder<T>::members, [&](const auto& row) {
        using Row = std::decay_t<decltype(row)>;
        if constexpr (Row::repeated) {
            // The field's first row took the key.
        } else if constexpr (Row::hasAccessors && traits::HasMemberTable<typename Row::StoredType>) {
            // Erased, so the member loop is instantiated per field type, not per row.
            const std::function<bool(pybind11::handle)> viaAccessor = [&object, &row](pybind11::handle item) {
                auto converted = detail::tryConvert<std::decay_t<typename Row::SetType>>(item);
                if (converted) row.setter(object, std::move(*converted));
                return converted.has_value();
            };
            detail::memberFromDictionary(row.name, row.ref(object), dictionary, undo, viaAccessor);
        } else {
            detail::memberFromDictionary(row.name, row.ref(object), dictionary, undo);
        }
    });
    // Members filled one by one may disagree with each other (an array's values and its
    // dimensions): a type that ties them states it with checkInvariants, found by
    // argument-dependent lookup, and a value that breaks it is undone like a bad member.
    if constexpr (requires { checkInvariants(std::as_const(object)); }) checkInvariants(std::as_const(object));
}

namespace detail {
// A registered type of a function's signature gets its class before the function, so
// the signature names the class. Containers are not looked into.
template <class T>
void bindSignatureType(pybind11::module_& module)
{
    if constexpr (traits::IsRegistered<T>) addType<T>(module);
}

// The instances named by an alias that a signature's types hold, as the binding library
// writes them for classes not bound yet (the demangled name), with their aliases.
template <class T>
void collectAliasSpellings(AliasSpellings& out)
{
    kestrum::detail::forEachNamedAsItsType<T>([&]<class A>() {
        out.emplace_back(pybind11::detail::clean_type_id(typeid(A).name()), registeredName<A>());
    });
}
} // namespace detail

// A bound function's docstring, given before its parameter names (KESTRUM_FUNCTION_DOC).
struct FunctionDoc {
    const char* text;
};

// The parameter names of a bound function, checked as a reflection table's are, and its docstring.
template <std::size_t N>
struct FunctionSignature {
    std::array<const char*, N> parameters;
    const char* doc = "";
};

template <class... Names>
constexpr FunctionSignature<sizeof...(Names)> parameterNames(Names... names)
{
    return {::kestrum::detail::checkedParameterNames(std::array<const char*, sizeof...(Names)>{names...}), ""};
}

template <class... Names>
constexpr FunctionSignature<sizeof...(Names)> parameterNames(FunctionDoc doc, Names... names)
{
    return {::kestrum::detail::checkedParameterNames(std::array<const char*, sizeof...(Names)>{names...}), doc.text};
}

// Binds a free function under the place and name its registered name gives; the
// registered types of its result and parameters are bound first, in that order. Where
// its signature still names a class that is not bound yet, the binding library writes
// the compiler's text of it; an instance named by an alias is written as the alias.
// `signature` names its parameters, as Python shows them and takes them as keywords, and
// gives its docstring.
template <class R, class... A, std::size_t N>
void addFunction(pybind11::module_& module, R (*function)(A...), const std::string& registeredName,
                 const FunctionSignature<N>& signature)
{
    static_assert(N == sizeof...(A), "a bound function names each of its parameters: "
                                     "KESTRUM_BIND_FREE_FUNCTION(ns::f, &ns::f, \"first\", \"second\")");
    detail::bindSignatureType<std::remove_cvref_t<R>>(module);
    (detail::bindSignatureType<std::remove_cvref_t<A>>(module), ...);
    auto [scope, name] = bindingDetails(registeredName, module);
    const std::string pythonName = snakeCase(name);
    ::kestrum::python::detail::withArguments(signature.parameters, [&](auto... arguments) {
        scope.def(pythonName.c_str(), function, pybind11::return_value_policy::copy, signature.doc, arguments...);
    });
    detail::AliasSpellings spellings;
    detail::collectAliasSpellings<R>(spellings);
    (detail::collectAliasSpellings<A>(spellings), ...);
    if (!spellings.empty()) detail::respellSignature(scope.attr(pythonName.c_str()), spellings);
    ::kestrum::python::detail::keepSignatureSpellings(scope.attr(pythonName.c_str()));
}

} // namespace Local
} // namespace kestrum::python

// Accessors of the common member types, compiled once in Local.cpp.
#define KESTRUM_DETAIL_LOCAL_FIELDS(PREFIX, ...)                                                       \
    PREFIX template pybind11::cpp_function kestrum::python::Local::detail::fieldGetter<__VA_ARGS__>(  \
        kestrum::python::detail::FieldRef<__VA_ARGS__>, std::string);                                 \
    PREFIX template pybind11::cpp_function kestrum::python::Local::detail::fieldSetter<__VA_ARGS__>(  \
        kestrum::python::detail::FieldRef<__VA_ARGS__>);                                              \
    PREFIX template void kestrum::python::Local::detail::memberFromDictionary<__VA_ARGS__, std::nullptr_t>( \
        const char*, __VA_ARGS__&, const pybind11::dict&, kestrum::python::detail::UndoList&, std::nullptr_t);
#define KESTRUM_DETAIL_EXTERN_LOCAL_FIELDS(...) KESTRUM_DETAIL_LOCAL_FIELDS(extern, __VA_ARGS__)
KESTRUM_PYTHON_VALUE_TYPES(KESTRUM_DETAIL_EXTERN_LOCAL_FIELDS)

// One line per bound free function, filed under the quoted key form; NAME is a string
// literal, the qualified name that gives its key and its place. The names of its
// parameters follow, one per parameter (a count that differs does not compile), after its
// docstring where it has one:
//   KESTRUM_BIND_QUOTED_FREE_FUNCTION("ns::validate", &ns::validate,
//                                     KESTRUM_FUNCTION_DOC("Checks a configuration."), "configuration")
#define KESTRUM_FUNCTION_DOC(TEXT) ::kestrum::python::Local::FunctionDoc{TEXT}
#define KESTRUM_BIND_QUOTED_FREE_FUNCTION(NAME, FUNCTION, ...)                                        \
    KESTRUM_PYTHON_BINDING(::kestrum::python::quotedFreeFunctionKey(NAME), [](pybind11::module_& module) { \
        static constexpr auto parameters = ::kestrum::python::Local::parameterNames(__VA_ARGS__);     \
        ::kestrum::python::Local::addFunction(module, FUNCTION, NAME, parameters);                    \
    })

// The same under the bare key form; NAME is the qualified name as written.
#define KESTRUM_BIND_FREE_FUNCTION(NAME, FUNCTION, ...)                                               \
    KESTRUM_PYTHON_BINDING(std::string(::kestrum::python::freeFunctionKeyPrefix) + #NAME,            \
                           [](pybind11::module_& module) {                                            \
                               static constexpr auto parameters =                                     \
                                   ::kestrum::python::Local::parameterNames(__VA_ARGS__);             \
                               ::kestrum::python::Local::addFunction(module, FUNCTION, #NAME, parameters); \
                           })
