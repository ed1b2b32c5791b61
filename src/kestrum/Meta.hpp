#pragma once
// Reflection tables: the one declaration of a type's members, constructors and
// member functions. Serialization, Python classes, proxies and server-side
// invocation are all generated from these tables; indices into them are what
// crosses the wire.
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace kestrum {

namespace property {
enum class PythonAccessSpecifier : int { Hidden = 0, ReadWrite = 1 };
}

// One data member. Stored is the type as it lives in the object (and as it is
// serialized); Get/Set are the types exposed to Python when accessors convert.
template <class C, class Stored, class Get = Stored, class Set = Stored,
          property::PythonAccessSpecifier Access = property::PythonAccessSpecifier::ReadWrite>
struct Member {
    using Class = C;
    using StoredType = Stored;
    using GetType = Get;
    using SetType = Set;
    static constexpr property::PythonAccessSpecifier access = Access;
    static constexpr bool hasAccessors = !std::is_same_v<Get, Stored> || !std::is_same_v<Set, Stored>;

    const char* name;
    Stored C::*pointer;
    void (*setter)(C&, Set) = nullptr;
    Get (*getter)(const C&) = nullptr;
    const char* doc = "";

    constexpr Stored& ref(C& object) const { return object.*pointer; }
    constexpr const Stored& ref(const C& object) const { return object.*pointer; }
};

template <class... Args>
struct Constructor {
    template <class T>
    static T construct(Args... args) { return T(std::forward<Args>(args)...); }
};

// A parameter list as one type: its identity is the signature remote calls check.
template <class... Args>
struct FunctionParams {};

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

// One member function. A pointer to a virtual function keeps virtual dispatch.
template <class F>
struct MemberFunction {
    using Pointer = F;
    using Traits = FunctionTraits<F>;
    using Result = typename Traits::Result;
    using Params = typename Traits::Params;
    using ArgsTuple = typename Traits::ArgsTuple;

    const char* name;
    F pointer;
    const char* doc = "";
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

template <class F>
constexpr auto memberFunction(const char* name, F pointer)
{
    return MemberFunction<F>{name, pointer};
}

} // namespace kestrum

// Declares the member and constructor tables of TYPE, registered as NAME.
//   KESTRUM_MEMBERS(device::DeviceInfo, "device::DeviceInfo",
//       (KESTRUM_MEMBER(serial_number), KESTRUM_MEMBER(usb_bus_number)),
//       (kestrum::Constructor<>{}))
#define KESTRUM_UNPAREN(...) __VA_ARGS__
#define KESTRUM_MEMBERS(TYPE, NAME, MEMBERS, CONSTRUCTORS)                           \
    template <>                                                                      \
    struct kestrum::MetaHolder<TYPE> {                                               \
        using Self = TYPE;                                                           \
        static constexpr std::string_view name = NAME;                               \
        static constexpr auto members = std::make_tuple(KESTRUM_UNPAREN MEMBERS);    \
        static constexpr auto constructors = std::make_tuple(KESTRUM_UNPAREN CONSTRUCTORS); \
    }
#define KESTRUM_MEMBER(FIELD) ::kestrum::member(#FIELD, &Self::FIELD)
#define KESTRUM_HIDDEN_MEMBER(FIELD) ::kestrum::hiddenMember(#FIELD, &Self::FIELD)

// Declares the member-function table of TYPE.
#define KESTRUM_FUNCTIONS(TYPE, ...)                                                 \
    template <>                                                                      \
    struct kestrum::MetaFunctionHolder<TYPE> {                                       \
        using Self = TYPE;                                                           \
        static constexpr auto memberFuncs = std::make_tuple(__VA_ARGS__);            \
    }
#define KESTRUM_FUNCTION(FN) ::kestrum::memberFunction(#FN, &Self::FN)
#define KESTRUM_NAMED_FUNCTION(NAME, FN) ::kestrum::memberFunction(NAME, &Self::FN)

namespace kestrum {
std::string snakeCase(const std::string& text);
}

// Registered name of a class-template instance: TEMPLATE "_" ARG, the argument
// text either as written or snake-cased. The type comes last (it may hold commas).
#define KESTRUM_TEMPLATE_NAME(TEMPLATE, ARG, ...)                                    \
    template <>                                                                      \
    struct kestrum::RegisterImplementation<__VA_ARGS__> {                            \
        static std::string registerName() { return std::string(TEMPLATE "_") + ARG; } \
    }
#define KESTRUM_TEMPLATE_NAME_SNAKE(TEMPLATE, ARG, ...)                              \
    template <>                                                                      \
    struct kestrum::RegisterImplementation<__VA_ARGS__> {                            \
        static std::string registerName() { return std::string(TEMPLATE "_") + ::kestrum::snakeCase(ARG); } \
    }

// The same declarations for every instance of a class template; PARAMS is the
// template's parameter list ("class E"), TYPE the instance it names ("Node<E>").
#define KESTRUM_TEMPLATE_MEMBERS(PARAMS, TYPE, MEMBERS, CONSTRUCTORS)                \
    template <PARAMS>                                                                \
    struct kestrum::MetaHolder<TYPE> {                                               \
        using Self = TYPE;                                                           \
        static constexpr auto members = std::make_tuple(KESTRUM_UNPAREN MEMBERS);    \
        static constexpr auto constructors = std::make_tuple(KESTRUM_UNPAREN CONSTRUCTORS); \
    }
#define KESTRUM_TEMPLATE_FUNCTIONS(PARAMS, TYPE, ...)                                \
    template <PARAMS>                                                                \
    struct kestrum::MetaFunctionHolder<TYPE> {                                       \
        using Self = TYPE;                                                           \
        static constexpr auto memberFuncs = std::make_tuple(__VA_ARGS__);            \
    }
