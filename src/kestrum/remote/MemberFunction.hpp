#pragma once
// Proxy of one reflected method of a remote object. invoke<R, Args...>(args...) checks
// the caller's types against the declared ones, sends one Call with command call and
// waits for its answer until the method-call deadline. A method that hands out a
// reference to a property value it holds is not called: invoke<R>() gives a Member on
// the path extended by that method instead.
#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "kestrum/node/Invoker.hpp"
#include "kestrum/meta/Meta.hpp"
#include "kestrum/node/RemoteCall.hpp"
#include "kestrum/meta/TypeInfo.hpp"
#include "kestrum/remote/Deadlines.hpp"
#include "kestrum/remote/Element.hpp"
#include "kestrum/remote/Member.hpp"
#include "kestrum/remote/RPCFuture.hpp"

namespace kestrum::traits {
// A method result that refers to something the called object holds.
template <class R>
inline constexpr bool is_held_resource_v = std::is_lvalue_reference_v<R>;
// ... and that something is a property value, read and written as a whole.
template <class R>
inline constexpr bool held_resource_is_property_v = is_held_resource_v<R> && is_property_v<std::remove_cvref_t<R>>;
} // namespace kestrum::traits

namespace kestrum::remote {

// Member index of a whole value reached through a method.
inline constexpr std::uint64_t wholeValueIndex = std::numeric_limits<std::uint64_t>::max();

class MemberFunction : public Element {
public:
    MemberFunction(const Element& element, traits::TypeInfo returnInfo, traits::TypeInfo paramInfo,
                   std::uint64_t index)
        : Element(element), index_(index), returnInfo_(std::move(returnInfo)), paramInfo_(std::move(paramInfo))
    {
    }
    MemberFunction(ChannelHandle channel, StoreRef ref, traits::TypeInfo returnInfo, traits::TypeInfo paramInfo,
                   std::uint64_t index)
        : Element(std::move(channel), ref), index_(index), returnInfo_(std::move(returnInfo)),
          paramInfo_(std::move(paramInfo))
    {
    }

    // The remote call, R and Args exactly as the method declares them (qualifiers
    // included). The arguments are serialized straight from the parameters.
    template <class R, class... Args>
        requires(!traits::is_held_resource_v<R>)
    R invoke(Args... args) const
    {
        return invokeIn<R, Args...>(0, args...);
    }
    // The same, sent with the epoch in which its target was found: it goes out only while no loss
    // of the connection has come after it (Element::send).
    template <class R, class... Args>
        requires(!traits::is_held_resource_v<R>)
    R invokeIn(std::uint64_t epoch, Args... args) const
    {
        rtcheck<R, FunctionParams<Args...>>();
        auto bytes = call(serializeToBuffer(std::forward_as_tuple(args...)), epoch);
        if constexpr (std::is_void_v<R>) return;
        else return readAnswer<R>(bytes);
    }

    // The same, the result on the heap (a record too large for the caller's stack).
    template <class R, class... Args>
        requires(!traits::is_held_resource_v<R> && !std::is_void_v<R>)
    std::unique_ptr<R> invokeBoxed(Args... args) const
    {
        return invokeBoxedIn<R, Args...>(0, args...);
    }
    template <class R, class... Args>
        requires(!traits::is_held_resource_v<R> && !std::is_void_v<R>)
    std::unique_ptr<R> invokeBoxedIn(std::uint64_t epoch, Args... args) const
    {
        rtcheck<R, FunctionParams<Args...>>();
        auto bytes = call(serializeToBuffer(std::forward_as_tuple(args...)), epoch);
        return readBoxedAnswer<R>(bytes);
    }

    // invokeIn in two steps: the call is sent now, and its answer waited for by the caller
    // (PendingAnswer::take, then readAnswer<R>), on the thread it chooses.
    template <class R, class... Args>
        requires(!traits::is_held_resource_v<R>)
    PendingAnswer request(std::uint64_t epoch, Args... args) const
    {
        rtcheck<R, FunctionParams<Args...>>();
        return sendCall(serializeToBuffer(std::forward_as_tuple(args...)), epoch);
    }

    // Sends one call of this row with the arguments' bytes and waits for the answer
    // until the method-call deadline; the answer's bytes after the uuid. The types are
    // checked by the caller. The epoch as for invokeIn.
    std::stringstream call(Buffer arguments, std::uint64_t epoch = 0) const;
    // The same, the answer pending.
    PendingAnswer sendCall(Buffer arguments, std::uint64_t epoch = 0) const;

    // The property value that the method hands out, as a Member; nothing is sent.
    template <class R>
        requires traits::held_resource_is_property_v<R>
    Member invoke() const
    {
        rtcheck<R, FunctionParams<>>();
        return Member(Element(*this, index_, std::tuple<>{}), traits::getTypeInfo<std::remove_cvref_t<R>>(),
                      wholeValueIndex);
    }

    // Throws std::runtime_error unless R and Params are the declared result and parameters.
    template <class R, class Params>
    void rtcheck() const
    {
        checkTypes(traits::getTypeInfo<R>(), traits::getTypeInfo<Params>());
    }
    void checkTypes(const traits::TypeInfo& givenReturn, const traits::TypeInfo& givenParams) const;

    std::string operator()() const
    {
        std::ostringstream text;
        text << "kestrum::remote::MemberFunction{ return = " << returnInfo_() << ", param = " << paramInfo_()
             << ", id = " << index_ << ", ref = " << getReference()() << "}";
        return text.str();
    }

    std::uint64_t index() const { return index_; }
    const traits::TypeInfo& returnInfo() const { return returnInfo_; }
    const traits::TypeInfo& paramInfo() const { return paramInfo_; }

private:
    std::uint64_t index_;
    traits::TypeInfo returnInfo_;
    traits::TypeInfo paramInfo_;
};

} // namespace kestrum::remote
