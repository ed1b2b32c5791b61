#pragma once
// Reflection tables: the one declaration of a type's members, constructors and
// member functions. Serialization, Python classes, proxies and server-side
// invocation are all generated from these tables; indices into them are what
// crosses the wire.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "enumnames/EnumNames.hpp"
#include "kestrum/meta/FieldCount.hpp"
#include "kestrum/meta/TypeName.hpp"

namespace kestrum {

namespace property {
enum class PythonAccessSpecifier : int { Hidden = 0, ReadWrite = 1 };
}

// One data member. Stored is the type as it lives in the object (and as it is
// serialized); Get/Set are the types exposed to Python when accessors convert.
// A repeated row names a field that an earlier row names already: the stored forms
// hold the field once per row (a record whose format lists a field twice), Python and
// the completeness check see the field once.
template <class C, class Stored, class Get = Stored, class Set = Stored,
          property::PythonAccessSpecifier Access = property::PythonAccessSpecifier::ReadWrite,
          bool Repeated = false>
struct Member {
    using Class = C;
    using StoredType = Stored;
    using GetType = Get;
    using SetType = Set;
    static constexpr property::PythonAccessSpecifier access = Access;
    static constexpr bool hasAccessors = !std::is_same_v<Get, Stored> || !std::is_same_v<Set, Stored>;
    static constexpr bool repeated = Repeated;

    const char* name;
    Stored C::*pointer;
    void (*setter)(C&, Set) = nullptr;
    Get (*getter)(const C&) = nullptr;
    const char* doc = "";

    constexpr Stored& ref(C& object) const { return object.*pointer; }
    constexpr const Stored& ref(const C& object) const { return object.*pointer; }
};

class StopRequest;

namespace detail {
constexpr bool sameText(const char* a, const char* b)
{
    for (; *a != '\0' && *a == *b; ++a, ++b) {}
    return *a == *b;
}

// A table's parameter names must be what Python can take as keywords: one identifier
// each, no keyword, not "self", none twice. Checked while the table is
// constant-initialised: a bad name does not compile ("throw" is not a constant expression).
constexpr bool keywordName(const char* text)
{
    // Python's keywords, and the name of a method's instance.
    constexpr const char* refused[] = {
        "False", "None", "True", "and", "as", "assert", "async", "await", "break", "class", "continue", "def", "del",
        "elif", "else", "except", "finally", "for", "from", "global", "if", "import", "in", "is", "lambda",
        "nonlocal", "not", "or", "pass", "raise", "return", "try", "while", "with", "yield", "self"};
    for (const char* word : refused)
        if (sameText(word, text)) return true;
    return false;
}

constexpr bool identifierText(const char* text)
{
    if (text == nullptr || *text == '\0' || (*text >= '0' && *text <= '9') || keywordName(text)) return false;
    for (; *text != '\0'; ++text) {
        const char c = *text;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

template <std::size_t N>
constexpr std::array<const char*, N> checkedParameterNames(const std::array<const char*, N>& names)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (!identifierText(names[i])) throw "a parameter name is one Python identifier, no keyword and not self";
        for (std::size_t j = 0; j < i; ++j)
            if (sameText(names[i], names[j])) throw "a parameter name stands once in its row";
    }
    return names;
}
} // namespace detail

// One constructor row: its parameter types, and their names as Python shows them and
// takes them as keywords, one per type; documented(text) gives it its docstring:
//   kestrum::Constructor<std::string, int>{"serial_number", "bus"}
template <class... Args>
struct Constructor {
    std::array<const char*, sizeof...(Args)> parameters{};
    const char* doc = "";

    template <class... Names>
        requires(std::is_convertible_v<Names, const char*> && ...)
    constexpr Constructor(Names... names)
    {
        static_assert(sizeof...(Names) == sizeof...(Args),
                      "a constructor row names each of its parameters: kestrum::Constructor<A, B>{\"a\", \"b\"}");
        if constexpr (sizeof...(Names) == sizeof...(Args))
            parameters = detail::checkedParameterNames(std::array<const char*, sizeof...(Args)>{names...});
    }

    constexpr Constructor documented(const char* text) const
    {
        Constructor row = *this;
        row.doc = text;
        return row;
    }

    template <class T>
    static T construct(Args... args) { return T(std::forward<Args>(args)...); }
};

// A parameter list as one type: its identity is the signature remote calls check.
template <class... Args>
struct FunctionParams {};

namespace detail {
// How many parameters a caller passes: all but a StopRequest, which a waiting function
// takes last and its Python form makes itself.
template <class Params>
struct CallerArity;
template <class... A>
struct CallerArity<FunctionParams<A...>> {
    static constexpr bool stops = [] {
        if constexpr (sizeof...(A) == 0) return false;
        else return std::is_same_v<std::decay_t<std::tuple_element_t<sizeof...(A) - 1, std::tuple<A...>>>, StopRequest>;
    }();
    static constexpr std::size_t value = sizeof...(A) - (stops ? 1 : 0);
};
} // namespace detail

template <class F>
struct FunctionTraits;

#define KESTRUM_FUNCTION_TRAITS(CONST_Q, IS_CONST)                                   \
    template <class R, class C, class... Args>                                       \
    struct FunctionTraits<R (C::*)(Args...) CONST_Q> {                               \
        using Result = R;                                                            \
        using Class = C;                                                             \
        using Params = FunctionParams<Args...>;                                      \
        using ArgsTuple = std::tuple<std::decay_t<Args>...>;                         \
        static constexpr std::size_t arity = sizeof...(Args);                        \
        static constexpr bool isConst = IS_CONST;                                    \
    };                                                                               \
    template <class R, class C, class... Args>                                       \
    struct FunctionTraits<R (C::*)(Args...) CONST_Q noexcept>                        \
        : FunctionTraits<R (C::*)(Args...) CONST_Q> {};
KESTRUM_FUNCTION_TRAITS(, false)
KESTRUM_FUNCTION_TRAITS(const, true)
#undef KESTRUM_FUNCTION_TRAITS

// One member function. A pointer to a virtual function keeps virtual dispatch. A waiting
// function (KESTRUM_WAITING_FUNCTION) runs without the Python interpreter lock, and a node
// serves it off its dispatcher thread; see kestrum/node/StopRequest.hpp. A row with a local form
// (KESTRUM_FUNCTION_WITH_LOCAL_FORM) is served and proxied as `pointer` and bound to Python
// as `localForm`. An accessor row with a replace function (KESTRUM_ACCESSOR_WITH_REPLACE)
// hands a set of the value it leads to to `replace`, which may refuse it by throwing.
// `parameters` names the parameters a caller passes, as Python shows them and takes them
// as keywords (a proxy as its local class).
template <class F, class L = std::nullptr_t, class P = std::nullptr_t>
struct MemberFunction {
    using Pointer = F;
    using Traits = FunctionTraits<F>;
    using Result = typename Traits::Result;
    using Params = typename Traits::Params;
    using ArgsTuple = typename Traits::ArgsTuple;
    static constexpr bool hasReplace = !std::is_null_pointer_v<P>;
    static constexpr std::size_t parameterCount = detail::CallerArity<Params>::value;

    const char* name;
    F pointer;
    const char* doc = "";
    bool waits = false;
    L localForm = nullptr;
    P replace = nullptr;
    std::array<const char*, parameterCount> parameters{};

    // The same row with its docstring, as help() shows it locally and through proxies:
    //   KESTRUM_FUNCTION(start).documented("Starts the graph's thread.")
    constexpr MemberFunction documented(const char* text) const
    {
        MemberFunction row = *this;
        row.doc = text;
        return row;
    }
};

// Tables of a type. Specialise these (through the macros below) next to the type.
template <class T>
struct MetaHolder {
    static constexpr std::tuple<> members{};
    static constexpr std::tuple<> constructors{};
};

template <class T>
struct MetaFunctionHolder {
    static constexpr std::tuple<> memberFuncs{};
};

// Registered name of an instance of a class template; specialised per instance.
template <class T>
struct RegisterImplementation;

template <class T>
constexpr std::size_t getNumMembers()
{
    return std::tuple_size_v<std::decay_t<decltype(MetaHolder<T>::members)>>;
}

template <class T>
constexpr std::size_t getNumConstructors()
{
    return std::tuple_size_v<std::decay_t<decltype(MetaHolder<T>::constructors)>>;
}

template <class T>
constexpr std::size_t getNumMemberFunctions()
{
    return std::tuple_size_v<std::decay_t<decltype(MetaFunctionHolder<T>::memberFuncs)>>;
}

template <class T>
inline constexpr bool isReflected = getNumMembers<T>() != 0;

// Rows of the tables as types, and their texts as constants. Code that needs only
// names and signatures (proxies of objects another process serves) reads these, so
// it never refers to the member functions themselves, nor needs them linked in.
template <class T, std::size_t I>
using MemberRow = std::tuple_element_t<I, std::decay_t<decltype(MetaHolder<T>::members)>>;
template <class T, std::size_t I>
using FunctionRow = std::tuple_element_t<I, std::decay_t<decltype(MetaFunctionHolder<T>::memberFuncs)>>;
template <class T, std::size_t I>
inline constexpr const char* memberName = std::get<I>(MetaHolder<T>::members).name;
template <class T, std::size_t I>
inline constexpr const char* memberDoc = std::get<I>(MetaHolder<T>::members).doc;
template <class T, std::size_t I>
inline constexpr const char* functionName = std::get<I>(MetaFunctionHolder<T>::memberFuncs).name;
template <class T, std::size_t I>
inline constexpr const char* functionDoc = std::get<I>(MetaFunctionHolder<T>::memberFuncs).doc;
template <class T, std::size_t I>
inline constexpr bool functionWaits = std::get<I>(MetaFunctionHolder<T>::memberFuncs).waits;
template <class T, std::size_t I>
inline constexpr auto functionParameters = std::get<I>(MetaFunctionHolder<T>::memberFuncs).parameters;

namespace detail {
template <class T, std::size_t I, std::size_t... J>
constexpr bool nameBefore(std::index_sequence<J...>)
{
    return (sameText(functionName<T, J>, functionName<T, I>) || ...);
}
} // namespace detail

// True when an earlier row of T's function table has the same name: the row is served
// at its own index, and Python binds the name once, for the first row.
template <class T, std::size_t I>
inline constexpr bool functionNameRepeated = detail::nameBefore<T, I>(std::make_index_sequence<I>{});

namespace detail {
template <class Rows>
struct RepeatedRows;
template <class... Row>
struct RepeatedRows<std::tuple<Row...>> {
    static constexpr std::size_t value = (std::size_t{0} + ... + std::size_t{Row::repeated});
};
} // namespace detail

// Rows of T's member table that repeat an earlier row.
template <class T>
constexpr std::size_t getNumRepeatedMembers()
{
    return detail::RepeatedRows<std::decay_t<decltype(MetaHolder<T>::members)>>::value;
}

template <class Tuple, class F>
constexpr void forEach(Tuple&& tuple, F&& f)
{
    std::apply([&](auto&&... entry) { (f(entry), ...); }, std::forward<Tuple>(tuple));
}

// Calls f(entry, std::integral_constant<size_t, index>) for each entry.
template <class Tuple, class F>
constexpr void forEachIndexed(Tuple&& tuple, F&& f)
{
    constexpr std::size_t n = std::tuple_size_v<std::decay_t<Tuple>>;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (f(std::get<I>(tuple), std::integral_constant<std::size_t, I>{}), ...);
    }(std::make_index_sequence<n>{});
}

template <class T>
concept HasStaticRegisteredName = requires {
    { MetaHolder<T>::name } -> std::convertible_to<std::string_view>;
};

template <class T>
concept HasTemplateRegisteredName = requires {
    { RegisterImplementation<T>::registerName() } -> std::convertible_to<std::string>;
};

// The name a type is registered (and bound in Python) under.
template <class T>
std::string registeredName()
{
    if constexpr (HasTemplateRegisteredName<T>) return RegisterImplementation<T>::registerName();
    else if constexpr (HasStaticRegisteredName<T>) return std::string(MetaHolder<T>::name);
    else static_assert(sizeof(T) == 0, "type has no registered name");
}

// ---- Declaration helpers -------------------------------------------------------

template <class C, class Stored>
constexpr auto member(const char* name, Stored C::*pointer)
{
    return Member<C, Stored>{name, pointer};
}

template <class C, class Stored>
constexpr auto hiddenMember(const char* name, Stored C::*pointer)
{
    return Member<C, Stored, Stored, Stored, property::PythonAccessSpecifier::Hidden>{name, pointer};
}

// A member exposed to Python through converting accessors.
template <class Get, class Set, class C, class Stored>
constexpr auto memberWithAccessors(const char* name, Stored C::*pointer, void (*setter)(C&, Set),
                                   Get (*getter)(const C&))
{
    return Member<C, Stored, Get, Set>{name, pointer, setter, getter};
}

// The same row once more (KESTRUM_REPEATED_MEMBER).
template <class C, class Stored, class Get, class Set, property::PythonAccessSpecifier Access>
constexpr auto repeatedRow(const Member<C, Stored, Get, Set, Access, false>& row)
{
    return Member<C, Stored, Get, Set, Access, true>{row.name, row.pointer, row.setter, row.getter, row.doc};
}

namespace detail {
// The names of a row's parameters, checked against the function's: one per parameter a
// caller passes, in order.
template <class F, class... Names>
constexpr auto rowParameters(Names... names)
{
    constexpr std::size_t count = CallerArity<typename FunctionTraits<F>::Params>::value;
    static_assert((std::is_convertible_v<Names, const char*> && ...), "parameter names are texts");
    static_assert(sizeof...(Names) == count, "a function row names each parameter a caller passes, in order: "
                                             "KESTRUM_FUNCTION(setRate, \"channel\", \"hertz\")");
    if constexpr (sizeof...(Names) == count) return checkedParameterNames(std::array<const char*, count>{names...});
    else return std::array<const char*, count>{};
}
} // namespace detail

template <class F, class... Names>
constexpr auto memberFunction(const char* name, F pointer, Names... parameters)
{
    return MemberFunction<F>{name, pointer, "", false, nullptr, nullptr, detail::rowParameters<F>(parameters...)};
}

template <class F, class... Names>
constexpr auto waitingFunction(const char* name, F pointer, Names... parameters)
{
    return MemberFunction<F>{name, pointer, "", true, nullptr, nullptr, detail::rowParameters<F>(parameters...)};
}

template <class F, class L, class... Names>
constexpr auto functionWithLocalForm(const char* name, F pointer, L localForm, Names... parameters)
{
    static_assert(detail::CallerArity<typename FunctionTraits<L>::Params>::value ==
                      detail::CallerArity<typename FunctionTraits<F>::Params>::value,
                  "a local form takes the parameters its row names");
    return MemberFunction<F, L>{name, pointer, "", false, localForm, nullptr, detail::rowParameters<F>(parameters...)};
}

// An accessor that leads to a value (a table of rates, say) whose sets go through
// `replace`: a member function of the same class taking the value, which refuses a value
// it cannot take by throwing.
template <class F, class P, class... Names>
constexpr auto accessorWithReplace(const char* name, F pointer, P replace, Names... parameters)
{
    using Accessor = FunctionTraits<F>;
    using Replace = FunctionTraits<P>;
    using Value = std::remove_cvref_t<typename Accessor::Result>;
    static_assert(std::is_lvalue_reference_v<typename Accessor::Result>, "an accessor returns a reference");
    static_assert(std::is_same_v<typename Replace::ArgsTuple, std::tuple<Value>>,
                  "a replace function takes the value the accessor leads to");
    static_assert(std::is_base_of_v<typename Replace::Class, typename Accessor::Class>,
                  "a replace function is a member of the accessor's class");
    return MemberFunction<F, std::nullptr_t, P>{
        name, pointer, "", false, nullptr, replace, detail::rowParameters<F>(parameters...)};
}

// A data member deliberately left out of a member table.
template <class C, class Stored>
struct LeftOutMember {
    Stored C::*pointer;
};

template <class C, class Stored>
constexpr auto leftOut(Stored C::*pointer)
{
    return LeftOutMember<C, Stored>{pointer};
}

// An instance of a class template that a family registers under its own qualified name
// (KESTRUM_TAGGED_NAME): that name is how the family spells the type, so texts show it
// where the compiler's text would show the instance.
template <class T>
concept NamedAsItsType = requires { requires RegisterImplementation<T>::namesItsType; };

// The text with every whole occurrence of a type's name (one not inside a longer name)
// replaced, and with the compiler's spacing of closing brackets kept as it writes it.
void replaceWholeNames(std::string& text, std::string_view name, std::string_view replacement);

namespace detail {
// The types a type is made of: a class template's type arguments, the element of an
// array, what a pointer points to.
template <class T>
struct TypeArguments {
    using type = std::tuple<>;
};
template <template <class...> class C, class... A>
struct TypeArguments<C<A...>> {
    using type = std::tuple<A...>;
};
template <class T, std::size_t N>
struct TypeArguments<std::array<T, N>> {
    using type = std::tuple<T>;
};
template <class T>
struct TypeArguments<T*> {
    using type = std::tuple<T>;
};

// Calls f.template operator()<A>() for every instance named as its type that T is or
// holds, at any depth.
template <class T, class F>
void forEachNamedAsItsType(F&& f)
{
    using U = std::remove_cvref_t<T>;
    if constexpr (NamedAsItsType<U>) {
        f.template operator()<U>();
    } else {
        [&]<class... A>(std::tuple<A...>*) {
            (forEachNamedAsItsType<A>(f), ...);
        }(static_cast<typename TypeArguments<U>::type*>(nullptr));
    }
}
} // namespace detail

// The compiler's text of a type, with every instance named as its type shown by that
// name, alone or inside a container ("std::array<fam::Record, 9>", a pointer, a vector),
// as a plain record of that name would be.
template <class T>
std::string shownTypeText()
{
    if constexpr (NamedAsItsType<T>) {
        return registeredName<T>();
    } else {
        std::string text(typeName<T>());
        detail::forEachNamedAsItsType<T>(
            [&]<class A>() { replaceWholeNames(text, typeName<A>(), registeredName<A>()); });
        return text;
    }
}

// The name a type goes by: its registered name, or its text (shownTypeText) when it has none.
template <class T>
std::string nameOf()
{
    if constexpr (HasTemplateRegisteredName<T> || HasStaticRegisteredName<T>) return registeredName<T>();
    else return shownTypeText<T>();
}

std::string snakeCase(const std::string& text);

// The registered name of a class-template instance: PREFIX "_" and the snake_case
// form of its argument's name.
std::string templateInstanceName(const std::string& prefix, const std::string& argument);

namespace detail {
template <class T>
struct IsVariant : std::false_type {};
template <class... A>
struct IsVariant<std::variant<A...>> : std::true_type {};

// Rows and left-out members together must account for every data member of T.
template <class T, class Members, class LeftOut>
constexpr bool checkMemberCount()
{
    constexpr std::size_t rows =
        std::tuple_size_v<std::decay_t<Members>> - RepeatedRows<std::decay_t<Members>>::value;
    constexpr std::size_t left = std::tuple_size_v<std::decay_t<LeftOut>>;
    static_assert(rows > 0 || left == 0, "members left out of an empty table: declare the type with KESTRUM_METHODS");
    return hasFieldCount<T, rows == 0 ? 0 : rows + left>();
}
} // namespace detail

} // namespace kestrum

// ---- Declarations --------------------------------------------------------------
// One idiom per kind of type:
//   records             KESTRUM_MEMBERS (+ KESTRUM_FUNCTIONS, KESTRUM_BASES)
//   records that leave members out on purpose   KESTRUM_MEMBERS_EXCEPT
//   method-only types   KESTRUM_METHODS
//   enumerations        KESTRUM_ENUM (KESTRUM_ENUM_VALUES when the values are sparse)
//   variants            KESTRUM_VARIANT
//   class templates     KESTRUM_TEMPLATE (+ KESTRUM_TEMPLATE_BASES)
//   records shared by sibling chips, templates over a family's tag
//                       KESTRUM_TEMPLATE_MEMBERS (+ _EXCEPT, KESTRUM_TEMPLATE_FUNCTIONS) and
//                       KESTRUM_TAGGED_NAME; their enumerations KESTRUM_ENUM per family
// Graph nodes build on these (graph/NodeDeclarations.hpp).

// Declares the member and constructor tables of TYPE, registered as NAME.
//   KESTRUM_MEMBERS(device::DeviceInfo, "device::DeviceInfo",
//       (KESTRUM_MEMBER(serial_number), KESTRUM_MEMBER(usb_bus_number)),
//       (kestrum::Constructor<>{}))
// Every data member of TYPE must have its row: a member left out of the table
// would silently vanish from JSON, the binary form, Python and RPC, so the count
// is checked and a mismatch does not compile. Members left out on purpose are
// named with KESTRUM_MEMBERS_EXCEPT.
#define KESTRUM_UNPAREN(...) __VA_ARGS__
#define KESTRUM_MEMBERS(TYPE, NAME, MEMBERS, CONSTRUCTORS) KESTRUM_MEMBERS_EXCEPT(TYPE, NAME, MEMBERS, CONSTRUCTORS, ())
#define KESTRUM_MEMBER(FIELD) ::kestrum::member(#FIELD, &Self::FIELD)
#define KESTRUM_HIDDEN_MEMBER(FIELD) ::kestrum::hiddenMember(#FIELD, &Self::FIELD)
// A member reflected under another name than its field's (records of two families that
// share one field under two names): KESTRUM_NAMED_MEMBER("featureShift", feature_shift).
#define KESTRUM_NAMED_MEMBER(NAME, FIELD) ::kestrum::member(NAME, &Self::FIELD)
// A field that the record's stored forms hold once more, at this row: written twice,
// read twice (the later read wins), one Python property, counted once by the check.
#define KESTRUM_REPEATED_MEMBER(FIELD) ::kestrum::repeatedRow(KESTRUM_MEMBER(FIELD))

// The same, with the data members that are deliberately not reflected (state local
// to one process, callbacks) named in LEFT_OUT:
//   KESTRUM_MEMBERS_EXCEPT(device::OpenedDevice, "device::OpenedDevice",
//       (KESTRUM_MEMBER(device_info), KESTRUM_MEMBER(name)), (), (KESTRUM_LEFT_OUT(store_ref)))
#define KESTRUM_MEMBERS_EXCEPT(TYPE, NAME, MEMBERS, CONSTRUCTORS, LEFT_OUT)                   \
    template <>                                                                               \
    struct kestrum::MetaHolder<TYPE> {                                                        \
        using Self = TYPE;                                                                    \
        static constexpr std::string_view name = NAME;                                        \
        static constexpr auto members = std::make_tuple(KESTRUM_UNPAREN MEMBERS);             \
        static constexpr auto constructors = std::make_tuple(KESTRUM_UNPAREN CONSTRUCTORS);   \
        static constexpr auto leftOut = std::make_tuple(KESTRUM_UNPAREN LEFT_OUT);            \
        static_assert(::kestrum::detail::checkMemberCount<Self, decltype(members), decltype(leftOut)>());         \
    }
#define KESTRUM_LEFT_OUT(FIELD) ::kestrum::leftOut(&Self::FIELD)

// Declares the member-function table of TYPE.
#define KESTRUM_FUNCTIONS(TYPE, ...)                                                 \
    template <>                                                                      \
    struct kestrum::MetaFunctionHolder<TYPE> {                                       \
        using Self = TYPE;                                                           \
        static constexpr auto memberFuncs = std::make_tuple(__VA_ARGS__);            \
    }
// Each row names, after the function, the parameters a caller passes (a StopRequest aside),
// as Python shows them and takes them as keywords; a name count that differs from the
// function's does not compile:
//   KESTRUM_NAMED_WAITING_FUNCTION("open_device", openDevice, "device_info", "name")
#define KESTRUM_FUNCTION(FN, ...) ::kestrum::memberFunction(#FN, &Self::FN __VA_OPT__(, ) __VA_ARGS__)
#define KESTRUM_NAMED_FUNCTION(NAME, FN, ...) ::kestrum::memberFunction(NAME, &Self::FN __VA_OPT__(, ) __VA_ARGS__)
// A function that waits on a board (a delivery, a reply, a USB request), a file or a thread: see kestrum/node/StopRequest.hpp.
#define KESTRUM_WAITING_FUNCTION(FN, ...) ::kestrum::waitingFunction(#FN, &Self::FN __VA_OPT__(, ) __VA_ARGS__)
#define KESTRUM_NAMED_WAITING_FUNCTION(NAME, FN, ...)                                \
    ::kestrum::waitingFunction(NAME, &Self::FN __VA_OPT__(, ) __VA_ARGS__)
// An accessor whose value is replaced through REPLACE_FN when it is set (a table taken
// only whole, at its one valid length): KESTRUM_ACCESSOR_WITH_REPLACE(getRates, replaceRates).
#define KESTRUM_ACCESSOR_WITH_REPLACE(FN, REPLACE_FN, ...)                           \
    ::kestrum::accessorWithReplace(#FN, &Self::FN, &Self::REPLACE_FN __VA_OPT__(, ) __VA_ARGS__)
// A function that Python reaches in another form than remote callers: a reference
// into the object for proxies (one more hop), a shared holder for Python, say.
#define KESTRUM_FUNCTION_WITH_LOCAL_FORM(NAME, FN, LOCAL_FN, ...)                    \
    ::kestrum::functionWithLocalForm(NAME, &Self::FN, &Self::LOCAL_FN __VA_OPT__(, ) __VA_ARGS__)

// A type reached through its member functions only (its state is its own): name,
// constructors and functions in one declaration.
//   KESTRUM_METHODS(graph::EventFilterGraph, "graph::EventFilterGraph", (kestrum::Constructor<>{}),
//       KESTRUM_FUNCTION(start), KESTRUM_FUNCTION(stop))
#define KESTRUM_METHODS(TYPE, NAME, CONSTRUCTORS, ...)                                      \
    template <>                                                                             \
    struct kestrum::MetaHolder<TYPE> {                                                      \
        using Self = TYPE;                                                                  \
        static constexpr std::string_view name = NAME;                                      \
        static constexpr std::tuple<> members{};                                            \
        static constexpr auto constructors = std::make_tuple(KESTRUM_UNPAREN CONSTRUCTORS); \
    };                                                                                      \
    KESTRUM_FUNCTIONS(TYPE, __VA_ARGS__)

// A registered name for an enumeration (bound as a Python enum of its enumerators).
#define KESTRUM_ENUM(TYPE, NAME)                                                     \
    static_assert(std::is_enum_v<TYPE>, #TYPE " is not an enumeration");            \
    KESTRUM_DETAIL_NAMED(NAME, TYPE)

// The same for an enumeration whose values are sparse (0, 128, 256, 512, 1024): its
// values listed by name, in one line. Names, Python and the readers' checks use the list.
//   KESTRUM_ENUM_VALUES(chip::Dendrite, "chip::Dendrite", none, shunt, nmda, gaba, ampa);
#define KESTRUM_ENUM_VALUES(TYPE, NAME, ...)                                         \
    KESTRUM_ENUM(TYPE, NAME);                                                        \
    ENUMNAMES_VALUES(TYPE, __VA_ARGS__)

// A registered name for a std::variant of records; the type comes last (it holds commas).
#define KESTRUM_VARIANT(NAME, ...)                                                   \
    static_assert(::kestrum::detail::IsVariant<__VA_ARGS__>::value, "not a std::variant"); \
    KESTRUM_DETAIL_NAMED(NAME, __VA_ARGS__)

#define KESTRUM_DETAIL_NAMED(NAME, ...)                                              \
    template <>                                                                      \
    struct kestrum::MetaHolder<__VA_ARGS__> {                                        \
        static constexpr std::string_view name = NAME;                               \
        static constexpr std::tuple<> members{};                                     \
        static constexpr std::tuple<> constructors{};                                \
    }

// Registered name of one instance of a class template: TEMPLATE "_" ARG, the
// argument text either as written or snake-cased. The type comes last (it may hold commas).
#define KESTRUM_TEMPLATE_NAME(TEMPLATE, ARG, ...)                                    \
    template <>                                                                      \
    struct kestrum::RegisterImplementation<__VA_ARGS__> {                            \
        static std::string registerName() { return std::string(TEMPLATE "_") + ARG; } \
    }
#define KESTRUM_TEMPLATE_NAME_SNAKE(TEMPLATE, ARG, ...)                              \
    template <>                                                                      \
    struct kestrum::RegisterImplementation<__VA_ARGS__> {                            \
        static std::string registerName() { return ::kestrum::templateInstanceName(TEMPLATE, ARG); } \
    }

// Registered name of every instance of a class template over a family's tag: the
// family's own qualified name for it, NAMESPACE "::" NAME, both expressions over the
// template's parameters (a tag's texts). The type comes last (it may hold commas). The
// instance also goes by that name in type texts (shownTypeText), as a plain record would.
//   KESTRUM_TAGGED_NAME(class Tag, Tag::eventNamespace, "Spike", chip::x::event::Spike<Tag>);
#define KESTRUM_TAGGED_NAME(PARAMS, NAMESPACE, NAME, ...)                            \
    template <PARAMS>                                                                \
    struct kestrum::RegisterImplementation<__VA_ARGS__> {                            \
        static constexpr bool namesItsType = true;                                   \
        static std::string registerName() { return std::string(NAMESPACE) + "::" + NAME; } \
    }

// Every instance of a class template: PARAMS is the template's parameter list
// ("class E"), TYPE the instance it names ("Node<E>"). Each instance is registered
// as PREFIX "_" and the snake_case name of ARG (its registered name, or its type
// text when it has none): "Vec2_unsigned_char", "BufferSinkNode_camera::event::dvs_event".
//   KESTRUM_TEMPLATE(class T, util::Vec2<T>, "Vec2", T, (KESTRUM_MEMBER(x), KESTRUM_MEMBER(y)),
//       (kestrum::Constructor<>{}), KESTRUM_NAMED_FUNCTION("__str__", toString))
#define KESTRUM_TEMPLATE(PARAMS, TYPE, PREFIX, ARG, MEMBERS, CONSTRUCTORS, ...)      \
    KESTRUM_TEMPLATE_MEMBERS(PARAMS, TYPE, MEMBERS, CONSTRUCTORS);                   \
    KESTRUM_TEMPLATE_FUNCTIONS(PARAMS, TYPE, __VA_ARGS__);                           \
    template <PARAMS>                                                                \
    struct kestrum::RegisterImplementation<TYPE> {                                   \
        static std::string registerName()                                            \
        {                                                                            \
            return ::kestrum::templateInstanceName(PREFIX, ::kestrum::nameOf<ARG>()); \
        }                                                                            \
    }

// The tables alone for every instance of a class template (KESTRUM_TEMPLATE names them too).
#define KESTRUM_TEMPLATE_MEMBERS(PARAMS, TYPE, MEMBERS, CONSTRUCTORS)                \
    KESTRUM_TEMPLATE_MEMBERS_EXCEPT(PARAMS, TYPE, MEMBERS, CONSTRUCTORS, ())
// The same with members left out on purpose, as KESTRUM_MEMBERS_EXCEPT. PARAMS may
// constrain the parameters ("Concept T"): two such tables give the instances that differ
// in their rows their own tables.
#define KESTRUM_TEMPLATE_MEMBERS_EXCEPT(PARAMS, TYPE, MEMBERS, CONSTRUCTORS, LEFT_OUT) \
    template <PARAMS>                                                                \
    struct kestrum::MetaHolder<TYPE> {                                               \
        using Self = TYPE;                                                           \
        static constexpr auto members = std::make_tuple(KESTRUM_UNPAREN MEMBERS);    \
        static constexpr auto constructors = std::make_tuple(KESTRUM_UNPAREN CONSTRUCTORS); \
        static constexpr auto leftOut = std::make_tuple(KESTRUM_UNPAREN LEFT_OUT);   \
        static_assert(::kestrum::detail::checkMemberCount<Self, decltype(members), decltype(leftOut)>()); \
    }
#define KESTRUM_TEMPLATE_FUNCTIONS(PARAMS, TYPE, ...)                                \
    template <PARAMS>                                                                \
    struct kestrum::MetaFunctionHolder<TYPE> {                                       \
        using Self = TYPE;                                                           \
        static constexpr auto memberFuncs = std::make_tuple(__VA_ARGS__);            \
    }
