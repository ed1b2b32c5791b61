/*
 * Pins the byte layout that serializeToBuffer writes and that the stream readers take back. Values
 * lie end to end without tuple headers, numbers have their low byte first, and strings and vectors
 * follow an 8-byte element count. Readers consume one shared stream, so reads must come in the
 * order of the writes.
 */
#include <gtest/gtest.h>

#include "TestBytes.hpp"
#include "kestrum/wire/Serialization.hpp"

using namespace kestrum;

TEST(BufferSerialization, PayloadShapes)
{
    EXPECT_TRUE(serializeToBuffer().empty());
    EXPECT_TRUE(serializeToBuffer(std::tuple<>{}).empty());
    EXPECT_EQ(serializeToBuffer(std::forward_as_tuple(1u, 2u)), hexBytes("01 00 00 00 02 00 00 00"));
    // A reply: uuid then result.
    EXPECT_EQ(serializeToBuffer(std::string("ab"), true), hexBytes("02 00 00 00 00 00 00 00 61 62 01"));
    // The shut-down notice of node 5: empty uuid, then the node id.
    EXPECT_EQ(serializeToBuffer(std::string(), std::uint64_t{5}),
              hexBytes("00 00 00 00 00 00 00 00 05 00 00 00 00 00 00 00"));
    EXPECT_EQ(serializeToBuffer(std::string("ab")).size(), 10u);
    // The count takes 8 bytes, the 64 unsigned values 4 bytes each: 64 * 4 = 256.
    EXPECT_EQ(serializeToBuffer(std::vector<unsigned>(64)).size(), 8u + 256u);
}

TEST(BufferSerialization, SequentialReadsShareOneStream)
{
    const Bytes payload = serializeToBuffer(std::string("uuid-1"), 2.5);
    auto stream = sstreamFromBuffer(payload);
    EXPECT_EQ(deserializeElement<std::string>(stream), "uuid-1");
    EXPECT_EQ(deserializeElement<double>(stream), 2.5);
    EXPECT_EQ(payload, serializeToBuffer(std::string("uuid-1"), 2.5)); // source untouched
}

TEST(BufferSerialization, AppendKeepsWhatWasThere)
{
    Bytes buffer = hexBytes("AA BB CC");
    appendArgsToBuffer(buffer, std::uint16_t{0x0102}, std::string("z"));
    // The old three bytes stay in front; 0x0102 becomes 02 01, then the count 1 and 'z' (7A).
    EXPECT_EQ(buffer, hexBytes("AA BB CC 02 01 01 00 00 00 00 00 00 00 7A"));
}

TEST(BufferSerialization, ShortTupleReportsTheFailingElement)
{
    // Two elements use 8 of the 10 bytes, so the third finds only 2 of its 4.
    const Bytes ten(10, 0);
    ByteInputStream in(ten);
    try {
        deserializeElement<std::tuple<unsigned, unsigned, unsigned>>(in);
        FAIL();
    } catch (const cereal::Exception& e) {
        EXPECT_STREQ(e.what(), "Failed to read 4 bytes from input stream! Read 2");
    }
}

TEST(BufferSerialization, ExactReadRefusesTrailingBytes)
{
    // The low byte comes first, so 01 02 reads as 0x0201.
    EXPECT_EQ(deserializeExact<std::uint16_t>(hexBytes("01 02")), 0x0201);
    EXPECT_THROW(deserializeExact<std::uint16_t>(hexBytes("01 02 03")), cereal::Exception);
}
