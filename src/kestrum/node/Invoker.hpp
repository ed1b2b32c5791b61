#pragma once
// Server-side invocation: applies one message (Header and payload stream) to an
// object of a reflected type. Every table here is generated from the type's
// reflection tables: one invoker and one hop step per row of
// MetaFunctionHolder<T>::memberFuncs, one reader and one writer per row of
// MetaHolder<T>::members. Nothing is written per served type.
//
//   call     (index = function row): read the arguments, then caller id and uuid; run the
//            member function; answer uuid + result. A row that returns a reference is not run
//            and is answered with the uuid alone.
//   internal (index = accessor row): read the accessor's arguments and the next Header, run
//            the accessor and apply the next Header to the object it returns a reference to.
//   get/set  (index = member row) on a class; on a property value (a serializable type
//            without tables, reached through an accessor) the whole value is read or written.
// Anything else (an unknown command, an index past a table, a payload too short, a
// member function that throws) throws; the dispatcher answers the caller with an error.
#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "kestrum/wire/ByteStream.hpp"
#include "kestrum/node/InvokerDeclaration.hpp"
#include "kestrum/wire/LargeValue.hpp"
#include "kestrum/wire/MessageSerialization.hpp"
#include "kestrum/wire/Messages.hpp"
#include "kestrum/meta/Meta.hpp"
#include "kestrum/wire/Serialization.hpp"
#include "kestrum/node/StopRequest.hpp"
#include "kestrum/meta/TypeName.hpp"

namespace kestrum {

// A member function invoked for a call threw: the caller and uuid are known, so the
// dispatcher answers with the text of the original exception.
class InvocationError : public std::runtime_error {
public:
    InvocationError(std::uint64_t caller, std::string uuidText, const std::string& what)
        : std::runtime_error(what), caller(caller), uuid(std::move(uuidText))
    {
    }
    std::uint64_t caller;
    std::string uuid;
};

namespace traits {
template <class T>
inline constexpr bool hasReflectionTables = getNumMembers<T>() + getNumMemberFunctions<T>() > 0;

template <class T>
inline constexpr bool isBinarySerializable =
    cereal::traits::is_output_serializable<T, cereal::ComposablePortableBinaryOutputArchive>::value &&
    cereal::traits::is_input_serializable<T, cereal::ComposablePortableBinaryInputArchive>::value;

// Served as one whole value (get and set at the end of hops): enumerations, numbers,
// strings, containers such as std::vector<double>. Specialise to change a type's form.
template <class T>
struct is_property : std::bool_constant<!hasReflectionTables<T> && isBinarySerializable<T>> {};
template <class T>
inline constexpr bool is_property_v = is_property<T>::value;
} // namespace traits

// Calls a member function with the values of an argument tuple: a parameter taken by
// reference binds to the tuple's element, one taken by value receives it moved.
template <class F, class T, class Tuple>
decltype(auto) invokeMember(F pointer, T& object, Tuple& args)
{
    return [&]<class... P, std::size_t... I>(FunctionParams<P...>, std::index_sequence<I...>) -> decltype(auto) {
        return (object.*pointer)(std::forward<P>(std::get<I>(args))...);
    }(typename FunctionTraits<F>::Params{}, std::make_index_sequence<FunctionTraits<F>::arity>{});
}

namespace invoker {

// Longest chain of hops one message may take.
inline constexpr std::size_t maxHopDepth = 64;

// Sets that a replace function refused in this process (KESTRUM_ACCESSOR_WITH_REPLACE).
// A set has no answer, so this count and the dispatcher's log are where they show.
std::uint64_t refusedSets() noexcept;

namespace detail {
template <class T>
using FunctionTable = std::decay_t<decltype(MetaFunctionHolder<T>::memberFuncs)>;
template <class T>
using MemberTable = std::decay_t<decltype(MetaHolder<T>::members)>;

template <class T, std::size_t I>
std::string rowText()
{
    return "row " + std::to_string(I) + " (\"" + std::get<I>(MetaFunctionHolder<T>::memberFuncs).name + "\") of " +
           nameOf<T>();
}

// Counts a set that a replace function refused (refusedSets()).
void countRefusedSet() noexcept;

inline void answer(MessageChannel& channel, std::uint64_t caller, Buffer payload)
{
    channel.push(messages::Message(std::in_place_type<messages::Response>, makeResponse(caller, std::move(payload))));
}

// call: entry I of the invoker table.
template <class T, std::size_t I>
void callRow(T& object, MessageChannel& channel, std::istream& in, std::size_t)
{
    constexpr const auto& row = std::get<I>(MetaFunctionHolder<T>::memberFuncs);
    using Row = std::decay_t<decltype(row)>;
    using R = typename Row::Result;
    static_assert(!takesStopRequest(typename Row::Params{}),
                  "a waiting function that takes a StopRequest is reached from Python locally, never served");
    // Arguments and result may be whole chip records: they live where Scratch puts them.
    Scratch<typename Row::ArgsTuple> args;
    deserializeInto(in, *args);
    auto [caller, uuidText] = messages::deserializeDestinationAndUUID(in);
    Buffer payload;
    if constexpr (std::is_reference_v<R>) {
        payload = serializeToBuffer(uuidText);
    } else {
        try {
            if constexpr (std::is_void_v<R>) {
                invokeMember(row.pointer, object, *args);
                payload = serializeToBuffer(uuidText);
            } else {
                auto result = Scratch<R>::fromResult([&]() -> R { return invokeMember(row.pointer, object, *args); });
                payload = serializeToBuffer(uuidText, *result);
            }
        } catch (const std::exception& e) {
            throw InvocationError(caller, uuidText, e.what());
        } catch (...) {
            throw InvocationError(caller, uuidText, rowText<T, I>() + " threw an exception that is not a std::exception");
        }
    }
    answer(channel, caller, std::move(payload));
}

// internal: one hop through row I.
template <class T, std::size_t I>
void hopRow(T& object, MessageChannel& channel, std::istream& in, std::size_t depth)
{
    constexpr const auto& row = std::get<I>(MetaFunctionHolder<T>::memberFuncs);
    using Row = std::decay_t<decltype(row)>;
    using R = typename Row::Result;
    if constexpr (std::is_lvalue_reference_v<R>) {
        using U = std::remove_cvref_t<R>;
        Scratch<typename Row::ArgsTuple> args;
        deserializeInto(in, *args);
        const auto next = deserializeElement<messages::Header>(in);
        // A value reached through a const accessor is still written in place by a set.
        U& target = const_cast<U&>(invokeMember(row.pointer, object, *args));
        if constexpr (Row::hasReplace) {
            if (next.command == StoreCommand::set) {
                Scratch<U> value;
                deserializeInto(in, *value);
                try {
                    (object.*row.replace)(std::move(*value));
                } catch (const std::exception& e) {
                    // A set has no answer: the refusal is counted here and logged by the dispatcher.
                    countRefusedSet();
                    throw std::runtime_error("Set through " + rowText<T, I>() + " refused: " + e.what());
                }
                return;
            }
        }
        apply(channel, target, next, in, depth + 1);
    } else {
        throw std::runtime_error("Cannot hop through " + rowText<T, I>() + ": it does not return a reference");
    }
}

// get of member I: answered with uuid + the member's value.
template <class T, std::size_t I>
void getMember(T& object, MessageChannel& channel, std::istream& in, std::size_t)
{
    constexpr const auto& member = std::get<I>(MetaHolder<T>::members);
    auto [caller, uuidText] = messages::deserializeDestinationAndUUID(in);
    answer(channel, caller, serializeToBuffer(uuidText, member.ref(object)));
}

// set of member I: the whole value is read before the member changes.
template <class T, std::size_t I>
void setMember(T& object, MessageChannel&, std::istream& in, std::size_t)
{
    constexpr const auto& member = std::get<I>(MetaHolder<T>::members);
    using Stored = typename std::decay_t<decltype(member)>::StoredType;
    Scratch<Stored> value;
    deserializeInto(in, *value);
    member.ref(object) = std::move(*value);
}

template <class T>
using Step = void (*)(T&, MessageChannel&, std::istream&, std::size_t);
} // namespace detail

// The invoker tables of a served type, generated once from its reflection tables.
template <class T>
struct MethodInvokerHolder {
    using Invoker = detail::Step<T>;
    static constexpr std::size_t functionCount = std::tuple_size_v<detail::FunctionTable<T>>;
    static constexpr std::size_t memberCount = std::tuple_size_v<detail::MemberTable<T>>;

    template <std::size_t... I>
    static constexpr std::array<Invoker, sizeof...(I)> calls(std::index_sequence<I...>)
    {
        return {&detail::callRow<T, I>...};
    }
    template <std::size_t... I>
    static constexpr std::array<Invoker, sizeof...(I)> hops(std::index_sequence<I...>)
    {
        return {&detail::hopRow<T, I>...};
    }
    template <std::size_t... I>
    static constexpr std::array<Invoker, sizeof...(I)> getters(std::index_sequence<I...>)
    {
        return {&detail::getMember<T, I>...};
    }
    template <std::size_t... I>
    static constexpr std::array<Invoker, sizeof...(I)> setters(std::index_sequence<I...>)
    {
        return {&detail::setMember<T, I>...};
    }

    // Entry i serves function row i (call).
    static constexpr std::array<Invoker, functionCount> MethodInvokerHolders =
        calls(std::make_index_sequence<functionCount>{});
    // Entry i hops through function row i (internal).
    static constexpr std::array<Invoker, functionCount> hopSteps = hops(std::make_index_sequence<functionCount>{});
    // Entry i reads or writes member row i (get, set).
    static constexpr std::array<Invoker, memberCount> memberGetters = getters(std::make_index_sequence<memberCount>{});
    static constexpr std::array<Invoker, memberCount> memberSetters = setters(std::make_index_sequence<memberCount>{});
};

namespace detail {
// Hops followed when looking for a waiting function below an accessor row. A message that
// hops deeper than this (up to maxHopDepth) is taken as waiting: the search stays small at
// compile time, and nothing it does not look into runs on the dispatcher.
inline constexpr std::size_t waitSearchDepth = 4;

template <class T, std::size_t Depth>
constexpr bool anyRowWaits();

// Whether function row I of T is declared waiting or leads (by reference) to an object
// that has such a row within the remaining depth, or to one past the depth that has rows.
template <class T, std::size_t I, std::size_t Depth>
constexpr bool rowMayWait()
{
    constexpr const auto& row = std::get<I>(MetaFunctionHolder<T>::memberFuncs);
    using R = typename std::decay_t<decltype(row)>::Result;
    if (row.waits) return true;
    if constexpr (std::is_lvalue_reference_v<R>) {
        using U = std::remove_cvref_t<R>;
        if constexpr (traits::is_property_v<U>) return false;
        else if constexpr (Depth < waitSearchDepth) return anyRowWaits<U, Depth + 1>();
        else return std::tuple_size_v<FunctionTable<U>> > 0;
    } else {
        return false;
    }
}

template <class T, std::size_t Depth>
constexpr bool anyRowWaits()
{
    if constexpr (traits::is_property_v<T>) {
        return false;
    } else {
        return []<std::size_t... I>(std::index_sequence<I...>) {
            return (rowMayWait<T, I, Depth>() || ...);
        }(std::make_index_sequence<std::tuple_size_v<FunctionTable<T>>>{});
    }
}

template <class T, std::size_t... I>
constexpr std::array<bool, sizeof...(I)> callWaits(std::index_sequence<I...>)
{
    return {std::get<I>(MetaFunctionHolder<T>::memberFuncs).waits...};
}

template <class T, std::size_t Depth>
bool messageMayWait(const messages::Header& header, std::istream& in);

// A hop through row I of T, the rest of the message in `in`: whether the hop or what the
// message goes on to do below it runs a waiting function. The hop's arguments are read
// only to reach the next Header; the accessor is not run.
template <class T, std::size_t I, std::size_t Depth>
bool hopMayWait(std::istream& in)
{
    constexpr const auto& row = std::get<I>(MetaFunctionHolder<T>::memberFuncs);
    using Row = std::decay_t<decltype(row)>;
    if constexpr (row.waits) {
        return true;
    } else if constexpr (!std::is_lvalue_reference_v<typename Row::Result> || !rowMayWait<T, I, Depth>()) {
        return false;
    } else {
        Scratch<typename Row::ArgsTuple> args;
        deserializeInto(in, *args);
        const auto next = deserializeElement<messages::Header>(in);
        if constexpr (Row::hasReplace) {
            if (next.command == StoreCommand::set) return false;
        }
        // Deeper than the search: what runs there is not looked into.
        if constexpr (Depth >= waitSearchDepth)
            return next.command == StoreCommand::call || next.command == StoreCommand::internal;
        else return messageMayWait<std::remove_cvref_t<typename Row::Result>, Depth + 1>(next, in);
    }
}

template <class T, std::size_t Depth>
bool messageMayWait(const messages::Header& header, std::istream& in)
{
    if constexpr (traits::is_property_v<T>) {
        return false;
    } else {
        constexpr std::size_t rows = std::tuple_size_v<FunctionTable<T>>;
        if constexpr (rows == 0) {
            return false;
        } else {
            static constexpr auto calls = callWaits<T>(std::make_index_sequence<rows>{});
            static constexpr auto hops = []<std::size_t... I>(std::index_sequence<I...>) {
                return std::array<bool (*)(std::istream&), rows>{&hopMayWait<T, I, Depth>...};
            }(std::make_index_sequence<rows>{});
            if (header.index >= rows) return false;
            if (header.command == StoreCommand::call) return calls[header.index];
            if (header.command == StoreCommand::internal) return hops[header.index](in);
            return false;
        }
    }
}
} // namespace detail

// Whether the message (its Header and payload) may run a function declared waiting: a call
// of such a row, or a chain of hops through accessors that passes through one or ends in
// one. Hops are followed by the types their rows declare, as far as the search depth; a
// call or hop below that depth counts as waiting. Gets and sets never wait. A message that
// cannot be read says no: it fails where it runs.
template <class T>
bool mayWait(const messages::Header& header, const Buffer& payload)
{
    if constexpr (traits::is_property_v<T> || std::tuple_size_v<detail::FunctionTable<T>> == 0) {
        return false;
    } else {
        try {
            ByteInputStream in(payload);
            return detail::messageMayWait<T, 1>(header, in);
        } catch (const std::exception&) {
            return false;
        }
    }
}

namespace detail {
[[noreturn]] void throwUnknownCommand(std::uint32_t command);
[[noreturn]] void throwCommandNotServed(StoreCommand command, const std::string& what);
[[noreturn]] void throwIndexOutOfRange(StoreCommand command, std::uint64_t index, std::size_t rows,
                                       const std::string& type);
[[noreturn]] void throwTooDeep();
} // namespace detail

template <class T>
void apply(MessageChannel& channel, T& object, const messages::Header& header, std::istream& in, std::size_t depth)
{
    if (depth > maxHopDepth) detail::throwTooDeep();
    const auto raw = static_cast<std::uint32_t>(header.command);
    if (!isStoreCommand(raw)) detail::throwUnknownCommand(raw);

    if constexpr (traits::is_property_v<T>) {
        switch (header.command) {
        case StoreCommand::get: {
            auto [caller, uuidText] = messages::deserializeDestinationAndUUID(in);
            detail::answer(channel, caller, serializeToBuffer(uuidText, object));
            return;
        }
        case StoreCommand::set: {
            Scratch<T> value;
            deserializeInto(in, *value);
            object = std::move(*value);
            return;
        }
        default: detail::throwCommandNotServed(header.command, "a property value of type " + nameOf<T>());
        }
    } else {
        using Tables = MethodInvokerHolder<T>;
        const auto check = [&](std::size_t rows) {
            if (header.index >= rows) detail::throwIndexOutOfRange(header.command, header.index, rows, nameOf<T>());
            return static_cast<std::size_t>(header.index);
        };
        switch (header.command) {
        case StoreCommand::call: Tables::MethodInvokerHolders[check(Tables::functionCount)](object, channel, in, depth); return;
        case StoreCommand::internal: Tables::hopSteps[check(Tables::functionCount)](object, channel, in, depth); return;
        case StoreCommand::get: Tables::memberGetters[check(Tables::memberCount)](object, channel, in, depth); return;
        case StoreCommand::set: Tables::memberSetters[check(Tables::memberCount)](object, channel, in, depth); return;
        default: detail::throwCommandNotServed(header.command, "an object of type " + nameOf<T>());
        }
    }
}

} // namespace invoker
} // namespace kestrum
