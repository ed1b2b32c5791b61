#pragma once
// Byte forms of the node messages and the payload readers of served calls.
// All integers little-endian; strings and byte vectors are a u64 count then the bytes.
//
// Frame 2 of a Set, Connect or Call: i32 alternative index (0, 1, 2), the 36-byte
// Header (u64 routeId, u64 storeId, u64 objId, u32 command, u64 index), u64 n, n bytes.
// Frame 2 of a Response: i32 3, u64 destination, u32 command, u64 n, n bytes.
#include <cstdint>
#include <istream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "kestrum/wire/Messages.hpp"
#include "kestrum/wire/Serialization.hpp"

namespace kestrum {

// Frame 2 bytes of a message.
inline Buffer messageBodyBytes(const messages::Message& message) { return serializeToBuffer(message); }

// Reads one message from frame 2; bytes left over behind it are ignored.
messages::Message deserializeMessage(const std::uint8_t* data, std::size_t size);

// The uuid text at the head of a Response buffer, and a stream positioned at the first result byte.
std::pair<std::string, std::stringstream> splitUUIDAndResponse(const Buffer& buffer);

// Caller node id and uuid text as a dispatcher appends them to a call (8 + 8 + length bytes).
Buffer callerTrailer(std::uint64_t caller, const std::string& uuidText);

struct CallerTrailer {
    std::uint64_t caller = 0;
    std::string uuid;
};

// The high half of a uuid text as uuid::str writes it (a dispatcher's instance); none for another text.
std::optional<std::uint64_t> uuidInstance(std::string_view text);

// Finds the caller id and uuid text at the end of a call's buffer without reading
// what comes before them, so that a call whose arguments cannot be read can still be
// answered. The uuid text must be 1 to 128 printable characters (a dispatcher's text
// is 36); nothing is found when the end of the buffer does not have that shape.
std::optional<CallerTrailer> findCallerTrailer(const Buffer& buffer);

// Answers and notices.
messages::Response makeResponse(std::uint64_t destination, Buffer payload);
// An error answer: the uuid text, the error text and, where `boardSilent`, one byte 1 that says
// the board the call's element drives stays silent (a peer that reads the two texts only never
// sees it).
messages::Response makeErrorResponse(std::uint64_t destination, const std::string& uuidText, const std::string& text,
                                     bool boardSilent = false);
// Whether the error answer's rest, after its text, says that the board stays silent.
bool saysBoardSilent(std::istream& rest);
messages::Response makeContentUpdate(std::uint64_t destination, const ElementDescription& description);
messages::Response makeStoreClosed(std::uint64_t destination, std::uint64_t storeId);

namespace messages {

template <class M>
Call Call::withInternalMessage(M&& inner) const
{
    static_assert(std::is_same_v<std::decay_t<M>, Call> || std::is_same_v<std::decay_t<M>, Set>,
                  "only a Set or a Call travels at the end of a path");
    Call out = *this;
    out.buffer.reserve(out.buffer.size() + headerBytes + inner.buffer.size());
    appendArgsToBuffer(out.buffer, inner.header);
    out.buffer.insert(out.buffer.end(), inner.buffer.begin(), inner.buffer.end());
    return out;
}

// u64 caller node id, then the uuid text.
std::pair<std::uint64_t, std::string> deserializeDestinationAndUUID(std::istream& stream);

// Argument values in parameter order (values, not references), then caller id and uuid text.
template <class... Args>
std::tuple<std::tuple<std::decay_t<Args>...>, std::uint64_t, std::string> deserializePayload(FunctionParams<Args...>,
                                                                                            std::istream& stream)
{
    auto args = deserializeElement<std::tuple<std::decay_t<Args>...>>(stream);
    auto [caller, uuidText] = deserializeDestinationAndUUID(stream);
    return {std::move(args), caller, std::move(uuidText)};
}

// An accessor's argument values, then the next hop's 36-byte Header.
template <class... Args>
std::tuple<std::tuple<std::decay_t<Args>...>, Header> deserializeInternal(FunctionParams<Args...>, std::istream& stream)
{
    auto args = deserializeElement<std::tuple<std::decay_t<Args>...>>(stream);
    auto next = deserializeElement<Header>(stream);
    return {std::move(args), next};
}

// Only the argument values.
template <class... Args>
std::tuple<std::decay_t<Args>...> deserializeArguments(FunctionParams<Args...>, std::istream& stream)
{
    return deserializeElement<std::tuple<std::decay_t<Args>...>>(stream);
}

} // namespace messages
} // namespace kestrum
