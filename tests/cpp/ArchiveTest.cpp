#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <set>

#include "TestBytes.hpp"
#include "kestrum/Serialization.hpp"

using namespace kestrum;

namespace {
template <class T>
Bytes write(const T& value)
{
    return serializeToBuffer(value);
}

template <class T>
T read(const Bytes& bytes)
{
    ByteInputStream in(bytes);
    return deserializeElement<T>(in);
}

template <class T>
std::string readError(const Bytes& bytes)
{
    try {
        read<T>(bytes);
    } catch (const cereal::Exception& e) {
        return e.what();
    }
    return "no error";
}

using V4 = std::variant<int, double, std::string, bool>;
using IntMap = std::map<int, int>;
using Bools3 = std::array<bool, 3>;
using Bools2 = std::array<bool, 2>;
} // namespace

TEST(BinaryArchive, ValueLayouts)
{
    struct Case {
        const char* what;
        Bytes actual;
        const char* expected;
    };
    const Case cases[] = {
        {"uint32", write(std::uint32_t{0x01020304}), "04 03 02 01"},
        {"double 1.0", write(1.0), "00 00 00 00 00 00 F0 3F"},
        {"bool true", write(true), "01"},
        {"int16 -2", write(std::int16_t{-2}), "FE FF"},
        {"empty string", write(std::string()), "00 00 00 00 00 00 00 00"},
        {"empty vector", write(std::vector<std::uint32_t>{}), "00 00 00 00 00 00 00 00"},
        {"abc", write(std::string("abc")), "03 00 00 00 00 00 00 00 61 62 63"},
        {"empty tuple", write(std::tuple<>{}), ""},
        {"tuple<u8,u16>", write(std::tuple<std::uint8_t, std::uint16_t>{1, 0x1234}), "01 34 12"},
        {"pair", write(std::pair<std::uint8_t, std::uint8_t>{7, 9}), "07 09"},
        {"empty optional", write(std::optional<std::uint16_t>{}), "01"},
        {"optional 0x1234", write(std::optional<std::uint16_t>{0x1234}), "00 34 12"},
        {"variant index 2", write(V4{std::string("")}), "02 00 00 00 00 00 00 00 00 00 00 00"},
        {"vector<bool>", write(std::vector<bool>{true, false}), "02 00 00 00 00 00 00 00 01 00"},
        {"vector<u16> counts elements", write(std::vector<std::uint16_t>{1, 2}), "02 00 00 00 00 00 00 00 01 00 02 00"},
        {"vector<string>", write(std::vector<std::string>{"a"}), "01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 61"},
        {"map", write(std::map<std::uint8_t, std::uint8_t>{{1, 2}, {3, 4}}), "02 00 00 00 00 00 00 00 01 02 03 04"},
        {"set", write(std::set<std::uint8_t>{5, 6}), "02 00 00 00 00 00 00 00 05 06"},
        {"enum over u8", write(std::byte{0x7f}), "7F"},
    };
    for (const auto& c : cases) EXPECT_EQ(hexText(c.actual), hexText(hexBytes(c.expected))) << c.what;

    EXPECT_EQ(write(std::array<bool, 4>{true, false, true, true}).size(), 4u);
    EXPECT_EQ(write(std::array<std::uint32_t, 256>{}).size(), 1024u);
    EXPECT_EQ(write(std::array<std::uint32_t, 64>{}).size(), 256u);
}

TEST(BinaryArchive, RoundTripsEveryKind)
{
    using Complex = std::tuple<std::map<std::string, std::vector<std::int64_t>>, std::optional<V4>,
                               std::array<std::string, 2>, std::set<std::int32_t>, std::vector<bool>, float, char>;
    const Complex value{{{"a", {1, -2, 3}}, {"", {}}}, V4{2.5}, {"x", "yz"}, {-1, 7}, {true, false, true}, 1.5f, 'q'};
    EXPECT_EQ(read<Complex>(write(value)), value);
}

TEST(BinaryArchive, ArchivesCompose)
{
    std::stringstream joined;
    {
        cereal::ComposableOutput a(joined);
        a(std::uint32_t{42});
    }
    {
        cereal::ComposableOutput b(joined);
        b(std::string("xy"));
    }
    EXPECT_EQ(joined.str(), [] {
        std::stringstream one;
        cereal::ComposableOutput ar(one);
        ar(std::uint32_t{42}, std::string("xy"));
        return one.str();
    }());
    EXPECT_EQ(deserializeElement<std::uint32_t>(joined), 42u);
    EXPECT_EQ(deserializeElement<std::string>(joined), "xy");
}

TEST(BinaryArchive, ReversedByteOrder)
{
    std::stringstream s;
    {
        cereal::ComposableOutput ar(s, cereal::ByteOrder::reversed);
        ar(std::uint32_t{0x01020304}, std::vector<std::uint16_t>{0x0102});
    }
    const std::string text = s.str();
    EXPECT_EQ(hexText(Bytes(text.begin(), text.end())),
              hexText(hexBytes("01 02 03 04 00 00 00 00 00 00 00 01 01 02")));
    cereal::ComposableInput in(s, cereal::ByteOrder::reversed);
    std::uint32_t v = 0;
    std::vector<std::uint16_t> w;
    in(v, w);
    EXPECT_EQ(v, 0x01020304u);
    EXPECT_EQ(w, std::vector<std::uint16_t>{0x0102});
}

TEST(BinaryArchive, ShortReadsNameRequestedAndReceivedBytes)
{
    EXPECT_EQ(readError<std::uint64_t>(hexBytes("01 02 03 04 05")),
              "Failed to read 8 bytes from input stream! Read 5");
    Bytes hundred = write(std::vector<std::uint32_t>(100, 7));
    hundred.resize(8 + 100);
    // The whole block's byte count, not an element count.
    EXPECT_EQ(readError<std::vector<std::uint32_t>>(hundred), "Failed to read 400 bytes from input stream! Read 100");
}

TEST(BinaryArchive, BadVariantIndexes)
{
    EXPECT_EQ(readError<V4>(hexBytes("04 00 00 00")), "Invalid 'index' selector when deserializing std::variant");
    EXPECT_EQ(readError<V4>(hexBytes("FF FF FF FF")), "Error traversing variant during load");
}

TEST(BinaryArchive, LyingCountsFailBeforeAllocating)
{
    // A count of 2^40 elements in a 16-byte stream.
    const Bytes lying = hexBytes("00 00 00 00 00 01 00 00 01 02 03 04 05 06 07 08");
    EXPECT_NE(readError<std::vector<std::uint64_t>>(lying).find("Invalid size 1099511627776"), std::string::npos);
    EXPECT_NE(readError<std::string>(lying).find("Invalid size"), std::string::npos);
    EXPECT_NE(readError<std::vector<std::string>>(lying).find("Invalid size"), std::string::npos);
    EXPECT_NE(readError<IntMap>(lying).find("Invalid size"), std::string::npos);
    const Bytes nested = hexBytes("01 00 00 00 00 00 00 00 FF FF FF FF FF FF FF FF");
    EXPECT_NE(readError<std::vector<std::vector<char>>>(nested).find("Invalid size"), std::string::npos);
}

TEST(BinaryArchive, BoolBytesOtherThanZeroOrOneAreRefused)
{
    EXPECT_EQ(readError<bool>(hexBytes("02")), "Invalid bool value 2 in input stream");
    EXPECT_EQ(readError<Bools3>(hexBytes("01 00 FF")), "Invalid bool value 255 in input stream");
    EXPECT_EQ(readError<std::vector<bool>>(hexBytes("01 00 00 00 00 00 00 00 05")),
              "Invalid bool value 5 in input stream");
    EXPECT_EQ(readError<std::optional<int>>(hexBytes("07")), "Invalid bool value 7 in input stream");
    EXPECT_EQ(read<Bools2>(hexBytes("01 00")), (Bools2{true, false}));
}
