/*
 * Pins down the binary wire form byte by byte and checks that damaged input is refused with an
 * exact message. Small helpers turn a value into bytes, bytes into a value, and a failed read into
 * its error text, so a test is mostly a table of hex and expected results. The same bytes are also
 * read through sources that differ in what they can tell the reader: a memory stream that knows
 * its length, a string stream, and a buffer that hands over one byte at a time. An allocator with
 * static counters shows what a read reserved, so those counters must be reset just before the read
 * being measured.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <map>
#include <set>
#include <streambuf>
#include <unordered_map>

#include "TestBytes.hpp"
#include "kestrum/wire/MessageSerialization.hpp"
#include "kestrum/wire/Serialization.hpp"

namespace archivetest {
// The gap between 1 and 7 matters: a reader that merely compared against the lowest and highest
// value would accept 2. The underlying type sets the wire size of 2 bytes.
enum class Gear : std::uint16_t { low = 0, high = 1, reverse = 7 };

// Always 6 bytes on the wire.
struct Fixed {
    // Members are written one after another without padding, so the wire size is 2 + 4 even where
    // sizeof is 8.
    std::uint16_t a = 0;
    std::uint32_t b = 0;
    bool operator==(const Fixed&) const = default;
};

// At least 8 + 4 + 2 bytes.
struct Named {
    // An empty string still costs its 8-byte count, which is where the 8 in the minimum comes
    // from.
    std::string name;
    std::uint32_t id = 0;
    Gear gear = Gear::low;
    bool operator==(const Named&) const = default;
};

// Records every allocation, so a test sees what a read asked for.
struct Allocations {
    // The counters sit outside the allocator template, so Counting of any element type adds to the
    // same two numbers, including types a container rebinds to.
    static inline std::size_t largest = 0;
    static inline std::size_t count = 0;
    static void reset() { largest = count = 0; }
};

// A stateless allocator that forwards to std::allocator. The converting constructor and the
// equality that holds for any pair of types are what the standard asks of an allocator that
// containers may rebind, and they let memory from one copy be freed by another.
template <class T>
struct Counting {
    using value_type = T;
    Counting() = default;
    template <class U>
    Counting(const Counting<U>&)
    {
    }
    T* allocate(std::size_t n)
    {
        // Recorded in bytes, not elements, and before the real allocation, so a request that then
        // throws has still been seen.
        Allocations::largest = std::max(Allocations::largest, n * sizeof(T));
        ++Allocations::count;
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) { std::allocator<T>().deallocate(p, n); }
    template <class U>
    bool operator==(const Counting<U>&) const
    {
        return true;
    }
};
} // namespace archivetest

// The macros stand at global scope, after the namespace is closed, and therefore take qualified
// names.
KESTRUM_MEMBERS(archivetest::Fixed, "archivetest::Fixed", (KESTRUM_MEMBER(a), KESTRUM_MEMBER(b)), ());
// The order listed here is the order on the wire: name, id, gear. The hand-written bytes and
// offsets in the tests below depend on it.
KESTRUM_MEMBERS(archivetest::Named, "archivetest::Named",
                (KESTRUM_MEMBER(name), KESTRUM_MEMBER(id), KESTRUM_MEMBER(gear)), ());

using namespace kestrum;
using archivetest::Allocations;
using archivetest::Counting;
using archivetest::Gear;

namespace {
template <class T>
Bytes write(const T& value)
{
    return serializeToBuffer(value);
}

// Reads one element from the front and does not look at what follows it, so leftover bytes go
// unnoticed here.
template <class T>
T read(const Bytes& bytes)
{
    ByteInputStream in(bytes);
    return deserializeElement<T>(in);
}

// Catches the archive's own exception type only. A std::bad_alloc or std::length_error from a wild
// count would escape and fail the test, which keeps such a failure from passing as a refusal.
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

// Serves its bytes one at a time and cannot tell how many are left (no seeking).
class Trickle : public std::streambuf {
public:
    explicit Trickle(Bytes bytes) : bytes_(std::move(bytes)) {}
    // The copy takes the bytes but starts again at the first one with an empty get area. Copied
    // stream pointers would still point at the other object's current_.
    Trickle(const Trickle& other) : std::streambuf(), bytes_(other.bytes_) {}

protected:
    // Called when the one-character get area is used up. Each call exposes the next byte, so a
    // block read has to come back here for every byte.
    int_type underflow() override
    {
        if (at_ == bytes_.size()) return traits_type::eof();
        // The byte is kept in a member because the get area points at it after this function
        // returns.
        current_ = static_cast<char>(bytes_[at_++]);
        setg(&current_, &current_, &current_ + 1);
        // to_int_type keeps a 0xFF byte apart from the end marker: it becomes 255, while eof is -1
        // in common libraries.
        return traits_type::to_int_type(current_);
    }

private:
    Bytes bytes_;
    std::size_t at_ = 0;
    char current_ = 0;
};

// Takes the buffer by value because reading uses it up, and the caller may need its own copy
// again. The stream is declared after it and so is destroyed first.
template <class T>
std::string readErrorFrom(Trickle source)
{
    std::istream in(&source);
    try {
        deserializeElement<T>(in);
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
    // Numbers are little-endian, and strings and containers start with an 8-byte element count.
    // The optional's flag is the reverse of what one may expect: 01 means empty, 00 means a value
    // follows. A variant writes a 4-byte index, so index 2 with an empty string takes 4 + 8 = 12
    // bytes.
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
    // The expected text goes through hexBytes and hexText as well, so its spacing and letter case
    // cannot cause a mismatch.
    for (const auto& c : cases) EXPECT_EQ(hexText(c.actual), hexText(hexBytes(c.expected))) << c.what;

    // A std::array has its length in its type and writes no count: 4 bools take 4 bytes, and 256
    // numbers of 4 bytes take 1024, not 1032.
    EXPECT_EQ(write(std::array<bool, 4>{true, false, true, true}).size(), 4u);
    EXPECT_EQ(write(std::array<std::uint32_t, 256>{}).size(), 1024u);
    EXPECT_EQ(write(std::array<std::uint32_t, 64>{}).size(), 256u);
}

TEST(BinaryArchive, RoundTripsEveryKind)
{
    using Complex = std::tuple<std::map<std::string, std::vector<std::int64_t>>, std::optional<V4>,
                               std::array<std::string, 2>, std::set<std::int32_t>, std::vector<bool>, float, char>;
    // Includes an empty key with an empty vector, negative numbers and a variant holding its
    // second alternative, so zero counts and sign bytes are covered inside nested forms.
    const Complex value{{{"a", {1, -2, 3}}, {"", {}}}, V4{2.5}, {"x", "yz"}, {-1, 7}, {true, false, true}, 1.5f, 'q'};
    EXPECT_EQ(read<Complex>(write(value)), value);
}

TEST(BinaryArchive, ArchivesCompose)
{
    // Two archives in turn must leave the same bytes as one archive given both values, so an
    // archive may add no header or trailer of its own.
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
    // Two separate reads share the stream. If the first took more than its 4 bytes, the second
    // would not find its string.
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
    // Reversal applies to the element count too: 1 is written as seven zero bytes and then 01. The
    // number 0x01020304 comes out as 01 02 03 04 instead of 04 03 02 01.
    EXPECT_EQ(hexText(Bytes(text.begin(), text.end())),
              hexText(hexBytes("01 02 03 04 00 00 00 00 00 00 00 01 01 02")));
    // The reader must be given the same order, since the bytes carry no mark of it. Taking str()
    // above copied the text and left the read position at the start.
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
    // The full form is 8 + 400 bytes. Cutting it to 108 leaves the count at 100 but only 25 whole
    // elements behind it.
    hundred.resize(8 + 100);
    // A stream that knows its length refuses the count before reading; one that cannot
    // tell reads, and names the whole block's byte count, not an element count.
    EXPECT_EQ(readError<std::vector<std::uint32_t>>(hundred),
              "Invalid size 100 in input stream: elements of at least 4 bytes, only 100 bytes left");
    EXPECT_EQ(readErrorFrom<std::vector<std::uint32_t>>(Trickle(hundred)),
              "Failed to read 400 bytes from input stream! Read 100");
}

TEST(BinaryArchive, ArithmeticVectorsReadAlikeFromEverySource)
{
    // Longer than the reader's bounce buffer, so the streamed paths take several rounds.
    std::vector<std::uint32_t> u32(5001);
    // The values jump from one element to the next, so a block that is repeated, skipped or put in
    // the wrong place shows up in the comparison.
    for (std::size_t i = 0; i < u32.size(); ++i) u32[i] = static_cast<std::uint32_t>(i * 2654435761u);
    std::vector<double> f64(2100);
    for (std::size_t i = 0; i < f64.size(); ++i) f64[i] = 0.5 * static_cast<double>(i) - 7;
    const std::vector<std::int16_t> i16{-3, 0, 32767, -32768, 5};

    // Takes one vector through five sources and expects the same value from each. decay_t strips
    // the const and the reference, so that V can be declared empty and read into.
    const auto check = [](const auto& expected, const char* what) {
        using V = std::decay_t<decltype(expected)>;
        const Bytes bytes = write(expected);
        EXPECT_EQ(read<V>(bytes), expected) << what << ": in memory";
        Bytes shifted{0xAA};  // the block starts at an odd address
        shifted.insert(shifted.end(), bytes.begin(), bytes.end());
        ByteInputStream in(shifted);
        // Taking the marker byte first leaves the stream at offset 1, with the count there and the
        // elements from offset 9.
        EXPECT_EQ(deserializeElement<std::uint8_t>(in), 0xAA);
        EXPECT_EQ(deserializeElement<V>(in), expected) << what << ": unaligned";
        std::stringstream text(std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(deserializeElement<V>(text), expected) << what << ": string stream";
        Trickle trickle(bytes);
        std::istream trickled(&trickle);
        EXPECT_EQ(deserializeElement<V>(trickled), expected) << what << ": one byte at a time";
        // The reversed form needs its own write, as the bytes above are in the default order.
        std::stringstream reversed;
        cereal::ComposableOutput(reversed, cereal::ByteOrder::reversed)(expected);
        V back;
        cereal::ComposableInput(reversed, cereal::ByteOrder::reversed)(back);
        EXPECT_EQ(back, expected) << what << ": reversed byte order";
    };
    check(u32, "uint32");
    check(f64, "double");
    check(i16, "int16");
    // A count of zero with nothing behind it must be accepted, not taken for a short read.
    check(std::vector<std::uint8_t>{}, "empty");
}

// Records and bool vectors move through the vector writer and the in-memory reader
// without the stream buffer's calls; every other buffer gives and takes the same bytes.
TEST(BinaryArchive, RecordsAndBoolVectorsAgreeOverEveryBuffer)
{
    using Mixed = std::tuple<std::vector<archivetest::Named>, std::vector<bool>, std::array<archivetest::Fixed, 3>,
                             std::vector<std::vector<bool>>>;
    std::vector<bool> bools(10'001); // more than two of the writer's and reader's blocks
    // True at each third index, since 7 leaves remainder 1 when divided by 3. The block length of
    // 4096 seen in the last check is no multiple of 3, so a block read twice or out of place
    // breaks the pattern.
    for (std::size_t i = 0; i < bools.size(); ++i) bools[i] = (i * 7) % 3 == 0;
    const Mixed value{{{"first", 1, Gear::high}, {std::string(300, 'z'), 0xFFFFFFFF, Gear::reverse}},
                      bools,
                      {archivetest::Fixed{1, 2}, {3, 4}, {0xFFFF, 0}},
                      {{}, {true}, {false, true, true}}};

    const Bytes bytes = write(value);
    std::stringstream streamed;
    cereal::ComposableOutput{streamed}(value);
    const std::string streamedText = streamed.str();
    EXPECT_EQ(bytes, Bytes(streamedText.begin(), streamedText.end()));
    // One byte per bool, behind the u64 count, at its place after the records.
    const std::size_t boolsAt = 8 + (8 + 5 + 4 + 2) + (8 + 300 + 4 + 2);
    // The records take 8 + 19 + 314 bytes, which puts the count at offset 341. 10001 is 0x2711,
    // hence 11 27, and the first three bools are true, false, false.
    EXPECT_EQ(hexText(Bytes(bytes.begin() + boolsAt, bytes.begin() + boolsAt + 11)),
              hexText(hexBytes("11 27 00 00 00 00 00 00 01 00 00")));

    // Appending must keep what the buffer already holds and write the same bytes behind it. The
    // extra byte then serves the unaligned read below.
    Bytes appended{0x5A};
    appendArgsToBuffer(appended, value);
    EXPECT_EQ(Bytes(appended.begin() + 1, appended.end()), bytes);

    EXPECT_EQ(read<Mixed>(bytes), value) << "in memory";
    ByteInputStream shifted(appended);
    EXPECT_EQ(deserializeElement<std::uint8_t>(shifted), 0x5A);
    EXPECT_EQ(deserializeElement<Mixed>(shifted), value) << "unaligned";
    std::stringstream text(std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(deserializeElement<Mixed>(text), value) << "string stream";
    Trickle trickle(bytes);
    std::istream trickled(&trickle);
    EXPECT_EQ(deserializeElement<Mixed>(trickled), value) << "one byte at a time";
    std::stringstream reversed;
    cereal::ComposableOutput(reversed, cereal::ByteOrder::reversed)(value);
    Mixed back;
    cereal::ComposableInput(reversed, cereal::ByteOrder::reversed)(back);
    EXPECT_EQ(back, value) << "reversed byte order";

    // A bad byte deep in a later block, and a cut inside the bools, are refused from any buffer.
    Bytes bad = bytes;
    // Index 9000 lies past the first two blocks of 4096, so the check has to run on each block and
    // not just on the first.
    bad[boolsAt + 8 + 9000] = 2;
    EXPECT_EQ(readError<Mixed>(bad), "Invalid bool value 2 in input stream");
    EXPECT_EQ(readErrorFrom<Mixed>(Trickle(bad)), "Invalid bool value 2 in input stream");
    Bytes cut(bytes.begin(), bytes.begin() + boolsAt + 8 + 5000);
    // In memory the count of 10001 is compared with the 5000 bytes left before any bool is read.
    EXPECT_EQ(readError<Mixed>(cut), "Invalid size 10001 in input stream: only 5000 bytes left");
    // Without a known length the first 4096 bytes are read whole, and the second block gets the
    // remaining 5000 - 4096 = 904.
    EXPECT_EQ(readErrorFrom<Mixed>(Trickle(cut)), "Failed to read 4096 bytes from input stream! Read 904");
}

// The vector stream writes ahead into the vector's storage; flushed or closed, the vector
// holds exactly what the stream and the archives wrote, in order.
TEST(BinaryArchive, VectorStreamsHoldExactlyTheBytesWritten)
{
    // The two bytes already present must survive, because the stream appends to the vector.
    std::vector<std::uint8_t> out{0x01, 0x02};
    const std::size_t block = 70'000; // more than the room the stream takes at once
    {
        // The inner scope ends the stream before the vector is checked. While the stream is open,
        // the vector's size can be trusted only right after a flush.
        VectorOutputStream stream(out);
        stream.put('A');
        cereal::ComposableOutput{stream}(std::uint16_t{0x0304});
        stream.write("xyz", 3);
        cereal::ComposableOutput{stream}(std::vector<std::uint8_t>(block, 0xEE));
        stream.flush();
        EXPECT_EQ(out.size(), 2 + 1 + 2 + 3 + 8 + block);
        // Writing goes on after the flush, so a flush must leave the stream usable, and this last
        // byte reaches the vector when the stream is closed.
        stream.put('B');
    }
    ASSERT_EQ(out.size(), 2 + 1 + 2 + 3 + 8 + block + 1);
    // Two old bytes, 'A', 0x0304 in little-endian, "xyz", then the count: 70000 is 0x11170, hence
    // 70 11 01.
    EXPECT_EQ(hexText(Bytes(out.begin(), out.begin() + 16)),
              hexText(hexBytes("01 02 41 04 03 78 79 7A 70 11 01 00 00 00 00 00")));
    EXPECT_EQ(std::count(out.begin() + 16, out.end() - 1, 0xEE), static_cast<std::ptrdiff_t>(block));
    EXPECT_EQ(out.back(), 'B');
}

// Writers take their memory from this count once; it is the exact byte count of every
// standard form and record.
TEST(BinaryArchive, SizeHintsCountTheBytesWritten)
{
    // Compares the predicted size with the length actually written, so a change to one side
    // without the other fails here.
    const auto check = [](const auto& value, const char* what) {
        EXPECT_EQ(wire::sizeOf(value), write(value).size()) << what;
    };
    check(std::uint16_t{7}, "number");
    check(Gear::reverse, "enumeration");
    check(archivetest::Fixed{1, 2}, "fixed record");
    // 8 + 3 + 4 + 2 = 17 bytes: the string's count and text, the id and the enumeration.
    check(archivetest::Named{"abc", 4, Gear::high}, "record with a string");
    check(std::vector<bool>(13, true), "bools");
    check(std::vector<archivetest::Named>{{"a", 1, Gear::low}, {"", 2, Gear::high}}, "records");
    check(std::array<std::string, 2>{"x", "yz"}, "array of strings");
    // 8 for the map's count, 9 + 8 + 16 for the first entry and 8 + 8 for the empty one make 57.
    check(std::map<std::string, std::vector<double>>{{"k", {1, 2}}, {"", {}}}, "map");
    check(std::set<std::int32_t>{-1, 7}, "set");
    check(std::optional<std::string>{"opt"}, "optional");
    // One byte, the flag alone.
    check(std::optional<std::string>{}, "empty optional");
    check(V4{std::string("var")}, "variant");
    check(std::tuple<std::string, std::pair<int, std::string>>{"t", {1, "p"}}, "tuple");
}

TEST(BinaryArchive, BadVariantIndexes)
{
    // V4 has four alternatives, so 4 is the first index past the end.
    EXPECT_EQ(readError<V4>(hexBytes("04 00 00 00")), "Invalid 'index' selector when deserializing std::variant");
    // With all bits set, the signed 32-bit index is -1. It is refused too, but with another
    // message than an index that is too large.
    EXPECT_EQ(readError<V4>(hexBytes("FF FF FF FF")), "Error traversing variant during load");
}

TEST(BinaryArchive, LyingCountsFailBeforeAllocating)
{
    // A count of 2^40 elements in a 16-byte stream.
    const Bytes lying = hexBytes("00 00 00 00 00 01 00 00 01 02 03 04 05 06 07 08");
    // Only 8 bytes follow the count, enough for one number of the 2^40 announced.
    EXPECT_NE(readError<std::vector<std::uint64_t>>(lying).find("Invalid size 1099511627776"), std::string::npos);
    EXPECT_NE(readError<std::string>(lying).find("Invalid size"), std::string::npos);
    EXPECT_NE(readError<std::vector<std::string>>(lying).find("Invalid size"), std::string::npos);
    // The map goes by an alias because the comma in its template arguments would split the macro's
    // arguments.
    EXPECT_NE(readError<IntMap>(lying).find("Invalid size"), std::string::npos);
    // The outer count of 1 is plausible, as 8 bytes are left and an empty inner vector needs just
    // that. The inner count of 2^64 - 1 then has nothing behind it, so the check must be repeated
    // at each level.
    const Bytes nested = hexBytes("01 00 00 00 00 00 00 00 FF FF FF FF FF FF FF FF");
    EXPECT_NE(readError<std::vector<std::vector<char>>>(nested).find("Invalid size"), std::string::npos);
}

TEST(BinaryArchive, CountsAreCheckedAgainstTheLeastSizeOfTheirElements)
{
    // 64 elements announced, 64 bytes behind the count: enough for one-byte elements
    // only. Each container refuses before it allocates or reads an element.
    Bytes bytes = hexBytes("40 00 00 00 00 00 00 00");
    // Only the added bytes take the value 0x01; the count in front stays 64.
    bytes.resize(8 + 64, 0x01);
    struct Case {
        const char* what;
        int least;
        std::string error;
    };
    // The least size is what the smallest possible element takes on the wire, not its sizeof. A
    // variant needs 4 for the index and 1 for its smallest alternative, so 5; the unordered_map
    // needs a 2-byte key and an empty string's 8, so 10. Even at 2 bytes each, 64 elements would
    // need 128.
    const Case cases[] = {
        {"vector<uint32_t>", 4, readError<std::vector<std::uint32_t>>(bytes)},
        {"vector<double>", 8, readError<std::vector<double>>(bytes)},
        {"vector of an enumeration over 16 bits", 2, readError<std::vector<Gear>>(bytes)},
        {"vector of a fixed record", 6, readError<std::vector<archivetest::Fixed>>(bytes)},
        {"vector<array<uint16_t, 4>>", 8, readError<std::vector<std::array<std::uint16_t, 4>>>(bytes)},
        {"vector<pair<uint32_t, uint64_t>>", 12, readError<std::vector<std::pair<std::uint32_t, std::uint64_t>>>(bytes)},
        {"vector<variant<uint8_t, uint64_t>>", 5, readError<std::vector<std::variant<std::uint8_t, std::uint64_t>>>(bytes)},
        {"vector<string>", 8, readError<std::vector<std::string>>(bytes)},
        {"vector<vector<uint8_t>>", 8, readError<std::vector<std::vector<std::uint8_t>>>(bytes)},
        {"vector of a record with a string", 14, readError<std::vector<archivetest::Named>>(bytes)},
        {"map<uint32_t, double>", 12, readError<std::map<std::uint32_t, double>>(bytes)},
        {"unordered_map<uint16_t, string>", 10, readError<std::unordered_map<std::uint16_t, std::string>>(bytes)},
        {"set<uint64_t>", 8, readError<std::set<std::uint64_t>>(bytes)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error, "Invalid size 64 in input stream: elements of at least " + std::to_string(c.least) +
                               " bytes, only 64 bytes left")
            << c.what;

    // One-byte elements still take a count as large as the bytes left.
    EXPECT_EQ(read<std::vector<std::uint8_t>>(bytes), Bytes(64, 0x01));
    EXPECT_EQ(read<std::string>(bytes), std::string(64, '\x01'));
}

TEST(BinaryArchive, RefusedCountsAllocateNothingAndVariableElementsGrowAsRead)
{
    // The counters are static and keep what earlier reads added.
    Allocations::reset();
    // Two 8-byte numbers announced, ten bytes sent.
    using Wide = std::vector<std::uint64_t, Counting<std::uint64_t>>;
    // Ten bytes would cover the first number, but two need 16, so the vector is refused as a
    // whole.
    EXPECT_NE(readError<Wide>(hexBytes("02 00 00 00 00 00 00 00  01 02 03 04 05 06 07 08 09 0A")), "no error");
    EXPECT_EQ(Allocations::count, 0u);

    // 100,000 strings announced, one long string sent: the count passes (each string
    // could be 8 bytes), but only what arrives is held.
    using Strings = std::vector<std::string, Counting<std::string>>;
    Bytes lying = write(std::vector<std::string>{std::string(800'000, 'a')});
    // The count was 1, so its upper bytes are zero already and three bytes make it 0x186A0.
    // 100,000 strings of at least 8 bytes need 800,000, and 800,008 are left, so the check lets it
    // through.
    lying[0] = 0xA0, lying[1] = 0x86, lying[2] = 0x01; // 100000
    Allocations::reset();
    // The first string uses up the input, and the second finds no byte of its count.
    EXPECT_EQ(readError<Strings>(lying), "Failed to read 8 bytes from input stream! Read 0");
    // Only the vector's own storage is counted: the characters of the long string come from
    // std::string's default allocator.
    EXPECT_LE(Allocations::largest, wire::firstReservationBytes);
    // Keeps the limit above meaningful: it fails if the first reservation grows to cover the whole
    // announced count.
    EXPECT_LT(Allocations::largest, 100'000 * sizeof(std::string));

    // Truthful counts read back whole, with one allocation for a block of numbers.
    const std::vector<std::string> names{"a", std::string(100, 'b'), ""};
    // The two vectors differ in allocator type and so have no common ==; the elements are compared
    // instead.
    EXPECT_TRUE(std::ranges::equal(read<Strings>(write(names)), names));
    Allocations::reset();
    const auto numbers = read<std::vector<std::uint32_t, Counting<std::uint32_t>>>(write(std::vector<std::uint32_t>(3000, 9)));
    EXPECT_EQ(numbers.size(), 3000u);
    // The source vector uses the default allocator and is not counted, so the single allocation is
    // the 12,000 bytes of the result.
    EXPECT_EQ(Allocations::count, 1u);
}

TEST(BinaryArchive, EnumerationValuesMustNameAnEnumerator)
{
    // Gear has 0, 1 and 7.
    struct Case {
        const char* what;
        std::string error;
    };
    // Takes the path of call arguments instead of a single element: 05 fills the first parameter
    // and 09 00 is left for the Gear.
    auto arguments = [](const Bytes& bytes) -> std::string {
        ByteInputStream in(bytes);
        try {
            messages::deserializeArguments(FunctionParams<std::uint8_t, Gear>{}, in);
        } catch (const cereal::Exception& e) {
            return e.what();
        }
        return "no error";
    };
    const std::string nine = "value 9 names no enumerator of archivetest::Gear";
    // Each input is well formed up to the bad value. In the vector a valid 7 comes first, the
    // optional's 00 says a value follows, and the record has an empty name and id 1 in front. The
    // message is the same wherever the value sits.
    const Case cases[] = {
        {"alone", readError<Gear>(hexBytes("09 00"))},
        {"in a vector", readError<std::vector<Gear>>(hexBytes("02 00 00 00 00 00 00 00  07 00 09 00"))},
        {"optional", readError<std::optional<Gear>>(hexBytes("00 09 00"))},
        {"map key", readError<std::map<Gear, std::uint8_t>>(hexBytes("01 00 00 00 00 00 00 00  09 00 05"))},
        {"record member", readError<archivetest::Named>(hexBytes("00 00 00 00 00 00 00 00  01 00 00 00  09 00"))},
        {"call argument", arguments(hexBytes("05 09 00"))},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error, nine) << c.what;

    // 2 lies between the enumerators 1 and 7, so a test of the range alone would miss it.
    EXPECT_EQ(readError<Gear>(hexBytes("02 00")), "value 2 names no enumerator of archivetest::Gear");
    EXPECT_EQ(read<Gear>(hexBytes("07 00")), Gear::reverse); // values need not be contiguous
    EXPECT_EQ(read<std::vector<Gear>>(hexBytes("02 00 00 00 00 00 00 00  01 00 00 00")),
              (std::vector<Gear>{Gear::high, Gear::low}));
    // An enumeration without enumerators is an integer type of its own.
    EXPECT_EQ(read<std::byte>(hexBytes("C3")), std::byte{0xC3});
    // The node's commands are checked where they are used, so an unknown one can be answered.
    EXPECT_EQ(static_cast<std::uint32_t>(read<StoreCommand>(hexBytes("A0 0F 00 00"))), 4000u);
}

TEST(BinaryArchive, BoolBytesOtherThanZeroOrOneAreRefused)
{
    EXPECT_EQ(readError<bool>(hexBytes("02")), "Invalid bool value 2 in input stream");
    // The bad byte comes last, so each element is checked. It is reported as 255, an unsigned
    // value.
    EXPECT_EQ(readError<Bools3>(hexBytes("01 00 FF")), "Invalid bool value 255 in input stream");
    EXPECT_EQ(readError<std::vector<bool>>(hexBytes("01 00 00 00 00 00 00 00 05")),
              "Invalid bool value 5 in input stream");
    // The optional's flag is held to the same rule, and it is refused before the missing int is
    // asked for.
    EXPECT_EQ(readError<std::optional<int>>(hexBytes("07")), "Invalid bool value 7 in input stream");
    EXPECT_EQ(read<Bools2>(hexBytes("01 00")), (Bools2{true, false}));
}
