/*
 * Pins the binary and JSON forms of the tensor arrays and the messages given when a read is
 * refused. Small builders supply arrays with known contents; tests write them, compare the result,
 * then read them back or feed in broken input. The binary form is extents, strides, a value count
 * and then the values, with eight little-endian bytes for each number ahead of the values. Arrays
 * are tried alone and inside a record, because a member changes how JSON errors name their key.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "ArchiveErrors.hpp"
#include "TestBytes.hpp"
#include "kestrum/wire/JsonState.hpp"
#include "util/Array.hpp"

using namespace util::tensor;
using kestrum::deserializeExact;
using kestrum::loadStateFromJSON;
using kestrum::saveStateToJSON;
using kestrum::serializeToBuffer;

namespace fixture {
struct Readout {
    std::uint8_t shift = 0;
    Array2Int8 weights;
};
// The all-or-nothing checks compare records through this, so both members must take part; leaving
// one out would hide a partly applied read.
inline bool operator==(const Readout& a, const Readout& b) { return a.shift == b.shift && a.weights == b.weights; }
} // namespace fixture

// Members are written in the order listed here, shift before weights. The literal bytes and JSON
// texts below depend on that order.
KESTRUM_MEMBERS(fixture::Readout, "fixture::Readout", (KESTRUM_MEMBER(shift), UTIL_ARRAY_MEMBER(weights)),
                (kestrum::Constructor<>{}));

namespace {
Array1Int16 int16Pair()
{
    // A single argument for rank 1 is the extent, not a fill value. It gives two zeros, and the
    // assignment below swaps in as many values, so the array stays consistent.
    Array1Int16 a(2);
    a.values = {-1, 2};
    return a;
}

Array4Int8 int8Extremes()
{
    // Four arguments for rank 4 are extents, giving strides (2, 2, 2, 1) and two values. Those
    // assigned are the ends of the signed 8-bit range, bytes 80 and 7F.
    Array4Int8 a(1, 1, 1, 2);
    a.values = {-128, 127};
    return a;
}

Array1Bool bools()
{
    Array1Bool a(3);
    a.values = {true, false, true};
    return a;
}

const char* const int16PairBytes = "02 00 00 00 00 00 00 00  01 00 00 00 00 00 00 00  02 00 00 00 00 00 00 00  FF FF 02 00";
} // namespace

TEST(ArrayArchive, BinaryLayouts)
{
    struct Case {
        const char* what;
        Bytes actual;
        std::string expected;
    };
    // The reads further down pick these entries by index with a fixed type, so a new case belongs
    // at the end.
    const Case cases[] = {
        {"int16 rank 1", serializeToBuffer(int16Pair()), int16PairBytes},
        {"bool rank 1", serializeToBuffer(bools()),
         "03 00 00 00 00 00 00 00  01 00 00 00 00 00 00 00  03 00 00 00 00 00 00 00  01 00 01"},
        {"int8 rank 4",
         serializeToBuffer(int8Extremes()),
         "01 00 00 00 00 00 00 00  01 00 00 00 00 00 00 00  01 00 00 00 00 00 00 00  02 00 00 00 00 00 00 00"
         " 02 00 00 00 00 00 00 00  02 00 00 00 00 00 00 00  02 00 00 00 00 00 00 00  01 00 00 00 00 00 00 00"
         " 02 00 00 00 00 00 00 00  80 7F"},
        // No elements: a count of 0 and nothing after it.
        {"default", serializeToBuffer(Array2Int8()), hexText(Bytes(40, 0))},
    };
    for (const auto& c : cases) EXPECT_EQ(hexText(c.actual), hexText(hexBytes(c.expected))) << c.what;
    EXPECT_EQ(cases[2].actual.size(), 74u);

    EXPECT_EQ(deserializeExact<Array1Int16>(cases[0].actual), int16Pair());
    EXPECT_EQ(deserializeExact<Array1Bool>(cases[1].actual), bools());
    EXPECT_EQ(deserializeExact<Array4Int8>(cases[2].actual), int8Extremes());
    // A default array has strides (0, 0), while one built with extents (0, 0) has (0, 1). The
    // reader must accept the former too, or default arrays could not be read back.
    EXPECT_EQ(deserializeExact<Array2Int8>(cases[3].actual), Array2Int8());

    // Inside a record the array follows the members before it.
    fixture::Readout readout{5, Array2Int8(1, 1, 1)};
    // Three arguments for rank 2 are a fill value and two extents, so the array holds a single 1.
    // The record is 1 + 40 + 1 = 42 bytes, without padding after shift.
    const Bytes record = serializeToBuffer(readout);
    EXPECT_EQ(hexText(record), hexText(hexBytes("05  01 00 00 00 00 00 00 00  01 00 00 00 00 00 00 00"
                                                "  01 00 00 00 00 00 00 00  01 00 00 00 00 00 00 00"
                                                "  01 00 00 00 00 00 00 00  01")));
    EXPECT_EQ(deserializeExact<fixture::Readout>(record), readout);
}

TEST(ArrayArchive, BinaryReadsRefuseBadOrInconsistentArrays)
{
    const std::string dims1 = "02 00 00 00 00 00 00 00  01 00 00 00 00 00 00 00 ";
    const std::string dims2x3 = "02 00 00 00 00 00 00 00  03 00 00 00 00 00 00 00 ";
    struct Case {
        const char* what;
        std::string error;
    };
    // The count is weighed against the bytes left: 2 elements of 2 bytes need 4, and the short
    // case has 3. Three values for two has its 6 bytes present, so it passes that check and is
    // refused by the comparison with the dimensions.
    const std::pair<Case, std::string> int16Cases[] = {
        {{"short", "Invalid size 2 in input stream: elements of at least 2 bytes, only 3 bytes left"},
         dims1 + "02 00 00 00 00 00 00 00 FF FF 02"},
        {{"no count", "Failed to read 8 bytes from input stream! Read 0"}, dims1},
        {{"lying count", "Invalid size 1099511627776 in input stream: elements of at least 2 bytes, only 4 bytes left"},
         dims1 + "00 00 00 00 00 01 00 00  FF FF 02 00"},
        {{"three values for two", "Array dimensions (2) need 2 values, found 3."},
         dims1 + "03 00 00 00 00 00 00 00  FF FF 02 00 03 00"},
        {{"offset 2", "Array offsets (2) are not the row-major strides (1) of its dimensions (2)."},
         "02 00 00 00 00 00 00 00  02 00 00 00 00 00 00 00  02 00 00 00 00 00 00 00  FF FF 02 00"},
    };
    for (const auto& [c, bytes] : int16Cases) EXPECT_EQ(binaryError<Array1Int16>(hexBytes(bytes)), c.error) << c.what;

    // Extents (2, 3) need strides (3, 1), so (1, 2) is refused though six values are there. In the
    // second case 2^32 times 0 agrees with the count of 0 and the strides fit; the size limit
    // alone refuses it.
    const std::pair<Case, std::string> int8Cases[] = {
        {{"transposed offsets", "Array offsets (1, 2) are not the row-major strides (3, 1) of its dimensions (2, 3)."},
         dims2x3 + "01 00 00 00 00 00 00 00  02 00 00 00 00 00 00 00  06 00 00 00 00 00 00 00  01 02 03 04 05 06"},
        {{"huge extent, no values", "Array dimensions (4294967296, 0) are too large: the element count must fit 32 bits."},
         "00 00 00 00 01 00 00 00  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  01 00 00 00 00 00 00 00"
         "  00 00 00 00 00 00 00 00"},
    };
    for (const auto& [c, bytes] : int8Cases) EXPECT_EQ(binaryError<Array2Int8>(hexBytes(bytes)), c.error) << c.what;

    // Bool bytes other than 0 and 1 are refused, as everywhere in the archive.
    EXPECT_EQ(binaryError<Array1Bool>(hexBytes("03 00 00 00 00 00 00 00  01 00 00 00 00 00 00 00"
                                               "  03 00 00 00 00 00 00 00  01 00 07")),
              "Invalid bool value 7 in input stream");

    // A record holding an inconsistent array is refused as a whole.
    EXPECT_EQ(binaryError<fixture::Readout>(hexBytes("05 01 00 00 00 00 00 00 00  01 00 00 00 00 00 00 00"
                                                     "  01 00 00 00 00 00 00 00  01 00 00 00 00 00 00 00"
                                                     "  00 00 00 00 00 00 00 00")),
              "Array dimensions (1, 1) need 1 values, found 0.");
}

TEST(ArrayArchive, JsonLayouts)
{
    struct Case {
        const char* what;
        std::string actual;
        std::string expected;
    };
    // Extents and strides are objects with numbered keys, values a plain list. int8 elements
    // appear as numbers rather than characters. The empty case is default-built, hence its zero
    // strides.
    const Case cases[] = {
        {"int16 rank 1", saveStateToJSON(int16Pair()),
         R"({"value0":{"dimensions":{"value0":2},"offsets":{"value0":1},"values":[-1,2]}})"},
        {"int8 fill", saveStateToJSON(Array2Int8(1, 2, 3)),
         R"({"value0":{"dimensions":{"value0":2,"value1":3},"offsets":{"value0":3,"value1":1},"values":[1,1,1,1,1,1]}})"},
        {"int8 extremes", saveStateToJSON(int8Extremes()),
         R"({"value0":{"dimensions":{"value0":1,"value1":1,"value2":1,"value3":2},"offsets":{"value0":2,"value1":2,"value2":2,"value3":1},"values":[-128,127]}})"},
        {"bool", saveStateToJSON(bools()),
         R"({"value0":{"dimensions":{"value0":3},"offsets":{"value0":1},"values":[true,false,true]}})"},
        {"empty", saveStateToJSON(Array3Bool()),
         R"({"value0":{"dimensions":{"value0":0,"value1":0,"value2":0},"offsets":{"value0":0,"value1":0,"value2":0},"values":[]}})"},
    };
    for (const auto& c : cases) EXPECT_EQ(compact(c.actual), c.expected) << c.what;

    EXPECT_EQ(compact(saveStateToJSON(fixture::Readout{7, Array2Int8(-1, 1, 1)})),
              R"({"value0":{"shift":7,"weights":{"dimensions":{"value0":1,"value1":1},"offsets":{"value0":1,"value1":1},"values":[-1]}}})");
}

TEST(ArrayArchive, JsonReadsTakeEntriesByPositionAndKeysByName)
{
    const Array2Int8 original(4, 2, 3);
    Array2Int8 back;
    loadStateFromJSON(back, saveStateToJSON(original));
    EXPECT_EQ(back, original);

    // The target starts with one true element, so the read has to clear old values and extents as
    // well as set new ones.
    Array3Bool empty(true, 1, 1, 1);
    loadStateFromJSON(empty, saveStateToJSON(Array3Bool()));
    EXPECT_EQ(empty, Array3Bool());

    const Array1Int16 expected = int16Pair();
    // The first text changes the outer key and the member order; the second renames the entries
    // and adds a surplus extent and an unknown member, both ignored; the third gives extents and
    // strides as lists.
    const std::string texts[] = {
        R"({"x": {"values": [-1, 2], "offsets": {"value0": 1}, "dimensions": {"value0": 2}}})",
        R"({"value0": {"dimensions": {"a": 2, "b": 99}, "offsets": {"z": 1}, "values": [-1, 2], "other": 5}})",
        R"({"value0": {"dimensions": [2], "offsets": [1], "values": [-1, 2]}})",
    };
    for (const auto& text : texts) {
        Array1Int16 read;
        loadStateFromJSON(read, text);
        EXPECT_EQ(read, expected) << text;
    }
}

TEST(ArrayArchive, JsonReadsAreCheckedAndAllOrNothing)
{
    // Each array text is read alone and as the member "weights" of a record;
    // errors from inside a member name it, the record's path in front.
    struct Case {
        std::string array;
        std::string error;
    };
    const std::string shape = R"("dimensions": {"a": 1, "b": 2}, "offsets": {"a": 2, "b": 1})";
    // Errors are given as beginnings, which is why the offsets case can stop after the key. In the
    // last case 65536 * 65536 = 2^32, one more than 32 bits can hold.
    const Case cases[] = {
        {"{" + shape + R"(, "values": [200, 1]})", "JSON key 'values': value 200 is out of range [-128, 127] for signed char"},
        {"{" + shape + R"(, "values": [true, 1]})", "JSON key 'values': expected an integer in [-128, 127] for signed char"},
        {"{" + shape + "}", "JSON Parsing failed - provided NVP (values) not found"},
        {R"({"dimensions": {"a": 1, "b": 2}, "offsets": {"a": 2}, "values": [1, 2]})", "JSON key 'offsets': "},
        {R"({"dimensions": {"a": 1, "b": -2}, "offsets": {"a": 2, "b": 1}, "values": [1, 2]})",
         "JSON key 'dimensions': expected an integer in [0, 18446744073709551615]"},
        {"{" + shape + R"(, "values": [1, 2, 3]})", "Array dimensions (1, 2) need 2 values, found 3."},
        {R"({"dimensions": [1, 2], "offsets": [1, 1], "values": [1, 2]})",
         "Array offsets (1, 1) are not the row-major strides (2, 1) of its dimensions (1, 2)."},
        {R"({"dimensions": [65536, 65536], "offsets": [65536, 1], "values": []})",
         "Array dimensions (65536, 65536) are too large: the element count must fit 32 bits."},
    };
    for (const auto& c : cases) {
        // The 9 appears in none of the texts, so finding it afterwards shows that the failed read
        // left the target alone.
        Array2Int8 array(9, 1, 1);
        const std::string alone = jsonError(array, "{\"v\": " + c.array + "}");
        EXPECT_EQ(alone.rfind(c.error, 0), 0u) << alone;
        EXPECT_EQ(array, Array2Int8(9, 1, 1));

        fixture::Readout record{3, Array2Int8(9, 1, 1)};
        // The text sets shift to 4 ahead of the broken array. The record must still hold 3
        // afterwards, so a member that was read successfully is not kept when a later one fails.
        const std::string inRecord = jsonError(record, "{\"r\": {\"shift\": 4, \"weights\": " + c.array + "}}");
        // A missing key keeps the archive's text, which names the key, at any depth.
        const std::string expected = c.error.rfind("JSON key '", 0) == 0 ? "JSON key 'weights." + c.error.substr(10)
                                     : c.error.rfind("JSON Parsing failed", 0) == 0 ? c.error
                                                                                     : "JSON key 'weights': " + c.error;
        // The prefix up to the opening quote is 10 characters long, so substr(10) keeps the inner
        // key and 'values' is expected as 'weights.values'. Errors without a key, such as a wrong
        // value count, get the member's key in front.
        EXPECT_EQ(inRecord.rfind(expected, 0), 0u) << inRecord;
        EXPECT_EQ(record, (fixture::Readout{3, Array2Int8(9, 1, 1)}));
    }

    Array1Bool flags;
    EXPECT_EQ(jsonError(flags, R"({"v": {"dimensions": [1], "offsets": [1], "values": [1]}})").rfind("JSON key 'values'", 0),
              0u);

    // An array written as a JSON array (its values alone, or nothing) is a value of the
    // wrong kind, named by its key; not a text whose keys are all missing.
    for (const std::string text : {"[[1, 2]]", "[]"}) {
        Array2Int8 array(9, 1, 1);
        const std::string alone = jsonError(array, "{\"v\": " + text + "}");
        EXPECT_EQ(alone.rfind("JSON value of ", 0), 0u) << alone;
        EXPECT_NE(alone.find(": expected a JSON object"), std::string::npos) << alone;
        fixture::Readout record{3, Array2Int8(9, 1, 1)};
        // Inside a record the message is just the key and the reason, so it is compared whole;
        // read alone, it opens with a description of the value.
        EXPECT_EQ(jsonError(record, "{\"r\": {\"shift\": 4, \"weights\": " + text + "}}"),
                  "JSON key 'weights': expected a JSON object");
        EXPECT_EQ(record, (fixture::Readout{3, Array2Int8(9, 1, 1)}));
    }
}

// Extents returned by remote calls, and the single numbers passed to them.
TEST(ArrayArchive, FixedSizeArraysAndPlainValues)
{
    using Extents4 = std::array<std::uint64_t, 4>;
    using Extents1 = std::array<std::uint64_t, 1>;
    using Extents3 = std::array<std::uint64_t, 3>;
    struct Case {
        const char* what;
        Bytes actual;
        const char* expected;
    };
    // A std::array has its size in its type, so no count is written: four extents are exactly 32
    // bytes. A tuple adds nothing around its member; 1.8 is the IEEE double 3FFCCCCCCCCCCCCD, low
    // byte first.
    const Case cases[] = {
        {"extents of 4", serializeToBuffer(Extents4{16, 2, 3, 3}),
         "10 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00"},
        {"i64 argument", serializeToBuffer(std::tuple<std::int64_t>{-1}), "FF FF FF FF FF FF FF FF"},
        {"double argument", serializeToBuffer(std::tuple<double>{1.8}), "CD CC CC CC CC CC FC 3F"},
        {"no arguments", serializeToBuffer(std::tuple<>{}), ""},
    };
    // Unlike the array layouts above, the expected text is compared as it stands, so it must use
    // hexText's own spacing and upper case.
    for (const auto& c : cases) EXPECT_EQ(hexText(c.actual), c.expected) << c.what;

    EXPECT_EQ(deserializeExact<Extents1>(hexBytes("05 00 00 00 00 00 00 00")), Extents1{5});
    EXPECT_EQ(deserializeExact<Extents3>(serializeToBuffer(Extents3{16, 32, 30})), (Extents3{16, 32, 30}));
    EXPECT_EQ(binaryError<Extents3>(hexBytes("10 00 00 00 00 00 00 00 20 00 00 00 00 00 00 00")),
              "Failed to read 24 bytes from input stream! Read 16");

    EXPECT_EQ(compact(saveStateToJSON(Extents3{16, 32, 30})), R"({"value0":{"value0":16,"value1":32,"value2":30}})");
    Extents3 read{};
    loadStateFromJSON(read, R"({"r": [1, 2, 3, 4]})");
    EXPECT_EQ(read, (Extents3{1, 2, 3}));
    // Two entries are too few for three. The 7 and 8 were available, yet the target keeps 1, 2, 3,
    // so a failed read stores nothing.
    EXPECT_EQ(jsonError(read, R"({"r": {"a": 7, "b": 8}})"), "No more objects in input");
    EXPECT_EQ(read, (Extents3{1, 2, 3}));
}
