#pragma once
// The requests a client sends, as messages: calls, member reads and writes, content
// reports. Proxies (kestrum/remote/) build theirs with these; tests use them to send
// requests no proxy would. Answers are awaited with kestrum::RPCFuture.
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kestrum/wire/MessageSerialization.hpp"
#include "kestrum/wire/Messages.hpp"
#include "kestrum/wire/StoreRef.hpp"

namespace kestrum {

// call of function row `row` of the object `ref`; the payload is the arguments' bytes in order.
template <class... Args>
messages::Call makeCall(const StoreRef& ref, std::uint64_t row, Args&&... args)
{
    messages::Call call;
    call.header = messages::Header{0, ref.storeId, ref.objId, StoreCommand::call, row};
    call.buffer = serializeToBuffer(std::forward<Args>(args)...);
    return call;
}

// get of member row `member` of the object `ref`.
inline messages::Call makeGet(const StoreRef& ref, std::uint64_t member)
{
    messages::Call call;
    call.header = messages::Header{0, ref.storeId, ref.objId, StoreCommand::get, member};
    return call;
}

// set of member row `member` of the object `ref`; never answered.
template <class V>
messages::Set makeSet(const StoreRef& ref, std::uint64_t member, const V& value)
{
    messages::Set set;
    set.header = messages::Header{0, ref.storeId, ref.objId, StoreCommand::set, member};
    set.buffer = serializeToBuffer(value);
    return set;
}

// The header index of a content request whose answer tells the store's identity (StoreIdentity)
// after the content. A node that does not know it reads no index of a report, and answers the
// content alone.
inline constexpr std::uint64_t reportWithIdentity = 1;

// Content request to a store; its caller becomes an observer of that store.
inline messages::Call makeReportCall(std::uint64_t storeId, bool withIdentity = false)
{
    messages::Call call;
    call.header = messages::Header{0, storeId, messages::noId, StoreCommand::report, withIdentity ? reportWithIdentity : 0};
    return call;
}

// Tells store `storeId` that node `observer` stops observing it (a Set: never answered).
inline messages::Set makeUnobserve(std::uint64_t storeId, std::uint64_t observer)
{
    messages::Set set;
    set.header = messages::Header{0, storeId, messages::noId, StoreCommand::unobserve, 0};
    set.buffer = serializeToBuffer(observer);
    return set;
}

// Payloads of the two notices.
inline std::vector<ElementDescription> readContentUpdate(std::stringstream& stream)
{
    return deserializeElement<std::vector<ElementDescription>>(stream);
}
inline std::uint64_t readStoreClosed(std::stringstream& stream) { return deserializeElement<std::uint64_t>(stream); }

// The identity that follows a content of `count` elements (an answer or an update), where the
// store told it; none where nothing follows (a store that does not know it) or what follows does
// not hold one identity per element.
inline std::optional<StoreIdentity> readStoreIdentity(std::stringstream& stream, std::size_t count)
{
    if (stream.peek() == std::char_traits<char>::eof()) return std::nullopt;
    try {
        auto identity = deserializeElement<StoreIdentity>(stream);
        if (identity.server != 0 && identity.elements.size() == count) return identity;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

} // namespace kestrum
