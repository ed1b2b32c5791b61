// Byte layout of node messages, frames and payloads.
#include <gtest/gtest.h>

#include <limits>

#include "NodeTestSupport.hpp"
#include "TestBytes.hpp"
#include "kestrum/node/Dispatcher.hpp"
#include "kestrum/wire/MessageSerialization.hpp"
#include "kestrum/node/Store.hpp"
#include "kestrum/transport/ZMQTransport.hpp"

using namespace kestrum;
using namespace std::chrono_literals;

namespace {
Bytes ascii(const std::string& text) { return Bytes(text.begin(), text.end()); }
Bytes cat(std::initializer_list<Bytes> parts)
{
    // The parts are joined in list order with nothing between them, so an expected message can be
    // written field by field.
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes frameBytes(const zmq::message_t& frame)
{
    // The bytes are copied out, so the result stays valid after the frame is gone.
    const auto* p = static_cast<const std::uint8_t*>(frame.data());
    return Bytes(p, p + frame.size());
}
// The text of uuid{0, 0}, 36 characters long; as a serialized string it takes 44 bytes, an 8-byte
// length (24 hex) and the characters.
const std::string firstUuid = "00000000-0000-0000-0000-000000000000";
} // namespace

TEST(Wire, CommandNamesAndValues)
{
    EXPECT_EQ(storeCommandName(StoreCommand::connect), "connect");
    EXPECT_EQ(storeCommandName(StoreCommand::set), "set");
    EXPECT_EQ(storeCommandName(StoreCommand::connectToDirect), "connectToDirect");
    EXPECT_EQ(storeCommandName(StoreCommand::contentUpdate), "contentUpdate");
    EXPECT_EQ(storeCommandName(StoreCommand::storeClosed), "storeClosed");
    EXPECT_EQ(storeCommandName(StoreCommand::error), "error");
    // The numbers are pinned as well as the names because a command travels as its 4-byte value,
    // so renumbering would change the messages.
    EXPECT_EQ(static_cast<std::uint32_t>(StoreCommand::error), 11u);
    EXPECT_EQ(storeCommandName(StoreCommand::unobserve), "unobserve");
    EXPECT_EQ(static_cast<std::uint32_t>(StoreCommand::unobserve), 12u);
    // 13 is the first value after unobserve. A value without a command gives an empty name, not an
    // error.
    EXPECT_EQ(storeCommandName(static_cast<StoreCommand>(13)), "");
    EXPECT_EQ(storeCommandName(static_cast<StoreCommand>(0xffffffffu)), "");
}

TEST(Wire, UuidText)
{
    EXPECT_EQ((uuid{0, 0}.str()), firstUuid);
    // The second number fills the right half, padded with zeros to 16 hex digits.
    EXPECT_EQ((uuid{0, 255}.str()), "00000000-0000-0000-0000-0000000000ff");
    EXPECT_EQ((uuid{0, 65536}.str()), "00000000-0000-0000-0000-000000010000");
    // The first number supplies the groups of 8, 4 and 4 digits, the second those of 4 and 12,
    // both with the highest digit first, unlike the little-endian binary fields.
    EXPECT_EQ((uuid{0x0123456789abcdefull, 0xfedcba9876543210ull}.str()), "01234567-89ab-cdef-fedc-ba9876543210");
    EXPECT_EQ((uuid{~0ull, ~0ull}.str()).size(), 36u);
}

TEST(Wire, FrameOneIsTheDecimalId)
{
    EXPECT_EQ(messageHeader(0).to_string(), "0");
    EXPECT_EQ(messageHeader(12).to_string(), "12");
    EXPECT_EQ(messageHeader(std::numeric_limits<std::uint64_t>::max()).to_string(), "18446744073709551615");
}

TEST(Wire, HeaderIs36Bytes)
{
    const messages::Header header{1, 2, 3, StoreCommand::internal, 4};
    const Bytes bytes = serializeToBuffer(header);
    // Three 8-byte numbers, a 4-byte command and another 8-byte number make 36. The fields are
    // written one by one, so the padding a struct in memory may have after the command is not
    // sent.
    EXPECT_EQ(bytes.size(), messages::headerBytes);
    EXPECT_EQ(hexText(bytes), "01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00 "
                              "07 00 00 00 04 00 00 00 00 00 00 00");
    ByteInputStream in(bytes);
    EXPECT_EQ(deserializeElement<messages::Header>(in), header);

    Bytes appended{0xaa};
    appendArgsToBuffer(appended, header);
    // Appending keeps the byte already there: 1 + 36.
    EXPECT_EQ(appended.size(), 37u);
}

TEST(Wire, DefaultHeadersAndEmptySet)
{
    messages::Set set;
    EXPECT_EQ(set.header.storeId, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(set.header.command, StoreCommand::set);
    EXPECT_EQ(messages::Connect{}.header.command, StoreCommand::connect);
    EXPECT_EQ(messages::Call{}.header.command, StoreCommand::call);
    const Bytes body = frameBytes(messageBody(messages::Message(set)));
    // 4 bytes of variant index, 36 of header and 8 for the length of an empty buffer.
    ASSERT_EQ(body.size(), 48u);
    EXPECT_EQ(hexText(Bytes(body.begin(), body.begin() + 4)), "00 00 00 00");
    EXPECT_EQ(hexText(Bytes(body.end() - 8, body.end())), "00 00 00 00 00 00 00 00");
    // Bytes 0 to 3 are the index and 4 to 11 the header's first field, so storeId starts at byte
    // 12; its default has all bits set.
    EXPECT_EQ(hexText(Bytes(body.begin() + 12, body.begin() + 20)), "FF FF FF FF FF FF FF FF");
}

// Node 2 calls function 3 of object 0 in store 1 with one unsigned int 5, as its first call.
TEST(Wire, WorkedExampleCallFrame)
{
    MessageChannel channel;
    Store store(channel, 2);
    nodetest::RecordingForwarder forwarder;
    // The dispatcher is handed the channel, the forwarder and the store, so it is declared last
    // and destroyed before them.
    Dispatcher dispatcher(2, channel, forwarder, &store);

    messages::Call call;
    // The first field, routeId, starts at 0 here and must be 1, the destination store, in the
    // bytes sent.
    call.header = messages::Header{0, 1, 0, StoreCommand::call, 3};
    call.buffer = serializeToBuffer(std::uint32_t{5});
    call.replyCallback = [](std::stringstream&) {};
    channel.push(std::move(call));
    // The message has to reach the forwarder before it is taken; stopping here on failure also
    // keeps sent[0] from being read out of an empty list.
    ASSERT_TRUE(forwarder.waitFor(1));
    auto sent = forwarder.take();
    EXPECT_EQ(sent[0].first, 1u);
    EXPECT_EQ(messageHeader(sent[0].first).to_string(), "1");
    const Bytes body = frameBytes(messageBody(std::move(sent[0].second)));
    // In order: variant index 2, the 36-byte header, and the buffer length, hex 38 or 56. The
    // buffer holds the 4-byte argument and a 52-byte trailer: caller 2, text length 36 and the
    // uuid text. That makes 4 + 36 + 8 + 56 = 104 bytes. The uuid pairs the dispatcher's instance
    // number with 0 for its first call.
    const Bytes expected = cat({hexBytes("02 00 00 00"), hexBytes("01 00 00 00 00 00 00 00"),
                                hexBytes("01 00 00 00 00 00 00 00"), hexBytes("00 00 00 00 00 00 00 00"),
                                hexBytes("02 00 00 00"), hexBytes("03 00 00 00 00 00 00 00"),
                                hexBytes("38 00 00 00 00 00 00 00"), hexBytes("05 00 00 00"),
                                hexBytes("02 00 00 00 00 00 00 00"), hexBytes("24 00 00 00 00 00 00 00"),
                                ascii(uuid{dispatcher.instance(), 0}.str())});
    ASSERT_EQ(body.size(), 104u);
    EXPECT_EQ(hexText(body), hexText(expected));

    // Read back: routeId was set to the destination store by the forwarding dispatcher.
    const auto back = deserializeMessage(body.data(), body.size());
    const auto& c = std::get<messages::Call>(back);
    EXPECT_EQ(c.header, (messages::Header{1, 1, 0, StoreCommand::call, 3}));
    // The callback is not part of the bytes, so a call that was read back has none.
    EXPECT_FALSE(c.replyCallback);
    EXPECT_EQ(c.buffer.size(), 56u);
}

TEST(Wire, WorkedExampleVoidAnswer)
{
    const messages::Message answer = makeResponse(2, serializeToBuffer(firstUuid));
    const Bytes body = frameBytes(messageBody(answer));
    // Variant index 3, destination 2, a command whose value is also 3, and the buffer length, hex
    // 2C or 44. The buffer is only the uuid as a length and 36 characters, as a void call has no
    // result to add: 4 + 8 + 4 + 8 + 44 = 68.
    const Bytes expected = cat({hexBytes("03 00 00 00"), hexBytes("02 00 00 00 00 00 00 00"), hexBytes("03 00 00 00"),
                                hexBytes("2C 00 00 00 00 00 00 00"), hexBytes("24 00 00 00 00 00 00 00"),
                                ascii(firstUuid)});
    ASSERT_EQ(body.size(), 68u);
    EXPECT_EQ(hexText(body), hexText(expected));
}

TEST(Wire, ErrorAnswerLayout)
{
    const messages::Message answer = makeErrorResponse(7, firstUuid, "boom");
    const Bytes body = frameBytes(messageBody(answer));
    // The command is now hex 0B, the 11 of StoreCommand::error. The buffer length is hex 38: 8 +
    // 36 for the uuid and 8 + 4 for "boom".
    const Bytes expected = cat({hexBytes("03 00 00 00"), hexBytes("07 00 00 00 00 00 00 00"), hexBytes("0B 00 00 00"),
                                hexBytes("38 00 00 00 00 00 00 00"), hexBytes("24 00 00 00 00 00 00 00"),
                                ascii(firstUuid), hexBytes("04 00 00 00 00 00 00 00"), ascii("boom")});
    EXPECT_EQ(hexText(body), hexText(expected));
    // One byte 1 more where the board of the call's element stays silent: a reader of the two texts sees the same.
    const Bytes silent = frameBytes(messageBody(makeErrorResponse(7, firstUuid, "boom", true)));
    // The extra byte is counted in the buffer length, 39 in place of 38, and stands after both
    // texts, so their positions do not move.
    const Bytes withSilence = cat({hexBytes("03 00 00 00"), hexBytes("07 00 00 00 00 00 00 00"), hexBytes("0B 00 00 00"),
                                   hexBytes("39 00 00 00 00 00 00 00"), hexBytes("24 00 00 00 00 00 00 00"),
                                   ascii(firstUuid), hexBytes("04 00 00 00 00 00 00 00"), ascii("boom"), hexBytes("01")});
    EXPECT_EQ(hexText(silent), hexText(withSilence));
}

// What follows an error answer's text says the board stays silent only as one byte 1 and nothing more.
TEST(Wire, AnErrorAnswersRestSaysTheBoardStaysSilentOnlyAsOneByteOne)
{
    const std::vector<std::pair<std::string, bool>> rests = {
        {"", false}, {"01", true}, {"00", false}, {"02", false}, {"01 01", false}, {"01 00", false}, {"FF", false}};
    for (const auto& [rest, silent] : rests) {
        const Bytes bytes = hexBytes(rest);
        // Building the string from a byte range keeps zero bytes, which a C string would cut off;
        // the cases with 00 depend on it.
        std::stringstream stream(std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(saysBoardSilent(stream), silent) << "rest " << rest;
    }
}

TEST(Wire, NoticePayloads)
{
    // contentUpdate of element {1, 0} "device::DeviceController" named "DeviceController", status 0.
    const auto update =
        makeContentUpdate(5, ElementDescription{{1, 0}, "device::DeviceController", "DeviceController", ElementStatus::Added});
    EXPECT_EQ(update.command, StoreCommand::contentUpdate);
    EXPECT_EQ(update.destination, 5u);
    ASSERT_EQ(update.buffer.size(), 92u);
    // Eight zero bytes come first, then the 1 of the element's id, low byte first; the closed
    // notice below has the same zeros before its 9.
    EXPECT_EQ(hexText(Bytes(update.buffer.begin(), update.buffer.begin() + 16)),
              "00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00");
    // The status is the last field and takes 4 bytes.
    EXPECT_EQ(hexText(Bytes(update.buffer.end() - 4, update.buffer.end())), "00 00 00 00");

    EXPECT_TRUE(isElementStatus(ElementStatus::Unchanged));
    // A status read from bytes can hold a number that no enumerator has, such as 3; this check is
    // what tells them apart.
    EXPECT_FALSE(isElementStatus(static_cast<ElementStatus>(3)));

    const auto closed = makeStoreClosed(3, 9);
    EXPECT_EQ(closed.command, StoreCommand::storeClosed);
    EXPECT_EQ(hexText(closed.buffer), "00 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00");
}

TEST(Wire, CallerTrailerIs52Bytes)
{
    // 8 bytes of caller id, 8 of text length and 36 of text, the same ending as in the call frame
    // above.
    EXPECT_EQ(callerTrailer(2, firstUuid), cat({hexBytes("02 00 00 00 00 00 00 00 24 00 00 00 00 00 00 00"), ascii(firstUuid)}));
}

TEST(Wire, BadVariantIndexAndShortFrames)
{
    // Returns the error text, or "no error" when the read succeeds, so that both outcomes can be
    // compared as strings.
    auto readError = [](const Bytes& bytes) -> std::string {
        try {
            deserializeMessage(bytes.data(), bytes.size());
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no error";
    };
    EXPECT_EQ(readError(hexBytes("04 00 00 00")), "Invalid 'index' selector when deserializing std::variant");
    // As a signed index these bytes are -1, which is not too large like the 4 above, so the read
    // fails only once no alternative matches, with a different text.
    EXPECT_EQ(readError(hexBytes("FF FF FF FF")), "Error traversing variant during load");
    // After index 3 the destination takes eight bytes, which leaves two of the four that the
    // command needs.
    EXPECT_NE(readError(hexBytes("03 00 00 00 01 02 03 04 05 06 07 08 09 0A")).find("Failed to read"),
              std::string::npos);
    // A buffer length larger than the bytes that follow is refused before anything is allocated.
    EXPECT_NE(readError(cat({hexBytes("03 00 00 00 02 00 00 00 00 00 00 00 03 00 00 00"),
                             hexBytes("FF FF FF FF FF FF FF 7F 00")}))
                  .find("Invalid size"),
              std::string::npos);
    // Bytes after a whole message are ignored.
    Bytes good = serializeToBuffer(messages::Message(makeStoreClosed(1, 2)));
    good.push_back(0x55);
    EXPECT_EQ(readError(good), "no error");
}

TEST(Wire, SplitUuidAndResponse)
{
    const Bytes payload = serializeToBuffer(firstUuid, std::int32_t{-3});
    // The uuid text is taken off the front and the stream is left at the result, so the caller can
    // go on reading with the type it expects.
    auto [text, stream] = splitUUIDAndResponse(payload);
    EXPECT_EQ(text, firstUuid);
    EXPECT_EQ(deserializeElement<std::int32_t>(stream), -3);
}

TEST(Wire, PayloadReaders)
{
    // byte vector, int, caller id, uuid
    const Bytes payload = serializeToBuffer(Bytes{1, 2}, std::int32_t{7}, std::uint64_t{4}, firstUuid);
    ByteInputStream in(payload);
    // The parameter types say what to read, in order. A const Bytes& parameter comes back as a
    // Bytes value in the tuple, and the caller id and uuid are read after the last argument.
    auto [args, caller, text] = messages::deserializePayload(FunctionParams<const Bytes&, int>{}, in);
    EXPECT_EQ(std::get<0>(args), (Bytes{1, 2}));
    EXPECT_EQ(std::get<1>(args), 7);
    EXPECT_EQ(caller, 4u);
    EXPECT_EQ(text, firstUuid);

    const messages::Header next{1, 1, 0, StoreCommand::get, 2};
    const Bytes internal = serializeToBuffer(Bytes{9}, next);
    ByteInputStream in2(internal);
    // An internal payload ends with a header where the other ends with caller and uuid, so the two
    // need different readers.
    auto [args2, header] = messages::deserializeInternal(FunctionParams<const Bytes&>{}, in2);
    EXPECT_EQ(std::get<0>(args2), Bytes{9});
    EXPECT_EQ(header, next);

    // Six different values make arguments read in the wrong order show up.
    const Bytes six = serializeToBuffer(1u, 2u, 3u, 4u, 5u, 6u);
    ByteInputStream in3(six);
    EXPECT_EQ(messages::deserializeArguments(FunctionParams<unsigned, unsigned, unsigned, unsigned, unsigned, unsigned>{}, in3),
              std::make_tuple(1u, 2u, 3u, 4u, 5u, 6u));

    // Short payload: the archive's short-read error.
    const Bytes shortPayload = serializeToBuffer(std::uint64_t{4});
    ByteInputStream in4(shortPayload);
    EXPECT_THROW(messages::deserializeDestinationAndUUID(in4), cereal::Exception);
}

TEST(Wire, FindCallerTrailer)
{
    Bytes buffer = serializeToBuffer(std::uint32_t{5});
    appendArgsToBuffer(buffer, std::uint64_t{2}, firstUuid);
    // The trailer is found without being told the argument types: here it starts after 4 bytes of
    // argument.
    auto found = findCallerTrailer(buffer);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->caller, 2u);
    EXPECT_EQ(found->uuid, firstUuid);

    // The uuid text need not have 36 characters, and there may be no arguments before the trailer.
    Bytes other = serializeToBuffer(std::uint64_t{9}, std::string("abc-1"));
    found = findCallerTrailer(other);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->caller, 9u);
    EXPECT_EQ(found->uuid, "abc-1");

    // An empty buffer and one with just a 4-byte argument are too short to hold a trailer; the
    // answer is an empty result, not an exception.
    EXPECT_FALSE(findCallerTrailer(Bytes{}));
    EXPECT_FALSE(findCallerTrailer(serializeToBuffer(std::uint32_t{5})));
}

TEST(Wire, CopiedCallKeepsItsOwnCallback)
{
    int runs = 0;
    messages::Call call;
    call.replyCallback = [&runs](std::stringstream&) { ++runs; };
    // The copy must get a callback of its own while the original keeps its one. Both lambdas refer
    // to the same runs, so calling each once gives 2.
    messages::Call copy = call;
    std::stringstream s;
    copy.replyCallback(s);
    ASSERT_TRUE(call.replyCallback);
    call.replyCallback(s);
    EXPECT_EQ(runs, 2);
}
