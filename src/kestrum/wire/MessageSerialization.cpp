/*
 * Turns node messages and the payloads of calls, answers and notices into bytes and back. A call's
 * buffer ends with what callerTrailer appends, which findCallerTrailer can recover from the end
 * alone and deserializeDestinationAndUUID reads in stream order. The response builders put a text
 * first, the uuid text in an error answer, so that splitUUIDAndResponse can take it off and leave
 * the stream at the rest.
 */
#include "kestrum/wire/MessageSerialization.hpp"

#include "enumnames/EnumNames.hpp"

namespace kestrum {

std::string_view storeCommandName(StoreCommand command)
{
    if (!isStoreCommand(command)) return {};
    return enumnames::enumName(command);
}

std::string uuid::str() const
{
    // 8-4-4-4-12 hexadecimal digits: high's 16 digits, then low's.
    static constexpr char digits[] = "0123456789abcdef";
    // The dashes are filled in beforehand, so the loops only step over their places. The high half
    // ends at 18, which is itself a dash, so the second loop skips before writing its first digit.
    std::string text(36, '-');
    std::size_t at = 0;
    const auto put = [&](std::uint64_t value, int shift) { text[at++] = digits[(value >> shift) & 0xf]; };
    for (int i = 15; i >= 0; --i) {
        if (at == 8 || at == 13) ++at;
        put(high, i * 4);
    }
    for (int i = 15; i >= 0; --i) {
        if (at == 18 || at == 23) ++at;
        put(low, i * 4);
    }
    return text;
}

messages::Message deserializeMessage(const std::uint8_t* data, std::size_t size)
{
    ByteInputStream stream(data, size);
    return deserializeElement<messages::Message>(stream);
}

std::pair<std::string, std::stringstream> splitUUIDAndResponse(const Buffer& buffer)
{
    std::stringstream stream = sstreamFromBuffer(buffer);
    std::string uuidText = deserializeElement<std::string>(stream);
    return {std::move(uuidText), std::move(stream)};
}

Buffer callerTrailer(std::uint64_t caller, const std::string& uuidText) { return serializeToBuffer(caller, uuidText); }

namespace {
std::uint64_t readU64(const std::uint8_t* p)
{
    // Builds from the last byte down, so the host's byte order does not matter: bytes 01 02
    // followed by six zeros give 0x0201, or 513.
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
    return value;
}

bool trailerWithLength(const Buffer& buffer, std::size_t length, CallerTrailer& out)
{
    // Must come first: it keeps the subtraction below from wrapping and both u64 reads inside the
    // buffer. For length 36 the trailer takes the last 52 bytes.
    if (length == 0 || buffer.size() < 16 + length) return false;
    const std::size_t textAt = buffer.size() - length;
    if (readU64(buffer.data() + textAt - 8) != length) return false;
    for (std::size_t i = textAt; i < buffer.size(); ++i)
        if (buffer[i] < 0x21 || buffer[i] > 0x7e) return false;
    // Written only once every check has passed, so a failed try leaves `out` untouched for the
    // next length.
    out.caller = readU64(buffer.data() + textAt - 16);
    out.uuid.assign(reinterpret_cast<const char*>(buffer.data() + textAt), length);
    return true;
}
} // namespace

std::optional<std::uint64_t> uuidInstance(std::string_view text)
{
    if (text.size() != 36) return std::nullopt;
    std::uint64_t high = 0;
    for (std::size_t at = 0; at < 18; ++at) {
        const char c = text[at];
        if (at == 8 || at == 13) {
            if (c != '-') return std::nullopt;
            continue;
        }
        // Lowercase only, as written.
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return std::nullopt;
        high = (high << 4) | static_cast<std::uint64_t>(digit);
    }
    return high;
}

std::optional<CallerTrailer> findCallerTrailer(const Buffer& buffer)
{
    CallerTrailer found;
    if (trailerWithLength(buffer, 36, found)) return found;
    // At most one length fits a real trailer. A longer guess takes the count's zero top byte for
    // text and is refused; a shorter one reads a text character as the top byte of its count,
    // giving a huge number.
    for (std::size_t length = 1; length <= 128; ++length)
        if (length != 36 && trailerWithLength(buffer, length, found)) return found;
    return std::nullopt;
}

messages::Response makeResponse(std::uint64_t destination, Buffer payload)
{
    return messages::Response{destination, StoreCommand::response, std::move(payload)};
}

messages::Response makeErrorResponse(std::uint64_t destination, const std::string& uuidText, const std::string& text,
                                     bool boardSilent)
{
    Buffer payload = serializeToBuffer(uuidText, text);
    if (boardSilent) payload.push_back(1);
    return messages::Response{destination, StoreCommand::error, std::move(payload)};
}

bool saysBoardSilent(std::istream& rest)
{
    // Exactly one byte 1: anything else a peer sent says nothing.
    const auto first = rest.get();
    // An empty rest yields end-of-file here, which is not 1 either, so an answer without the flag
    // reads as false.
    if (first != 1) return false;
    return rest.peek() == std::istream::traits_type::eof();
}

messages::Response makeContentUpdate(std::uint64_t destination, const ElementDescription& description)
{
    return messages::Response{destination, StoreCommand::contentUpdate,
                              serializeToBuffer(std::string(), std::vector<ElementDescription>{description})};
}

messages::Response makeStoreClosed(std::uint64_t destination, std::uint64_t storeId)
{
    return messages::Response{destination, StoreCommand::storeClosed, serializeToBuffer(std::string(), storeId)};
}

namespace messages {
std::pair<std::uint64_t, std::string> deserializeDestinationAndUUID(std::istream& stream)
{
    auto caller = deserializeElement<std::uint64_t>(stream);
    auto uuidText = deserializeElement<std::string>(stream);
    return {caller, std::move(uuidText)};
}
} // namespace messages

} // namespace kestrum
