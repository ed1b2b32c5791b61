/*
 * Checks the forms a Vec2 takes outside plain C++ use: text, the registered tables and names,
 * binary bytes and JSON. Tables of cases run the same checks over unsigned char, bool, int and
 * unsigned int elements. Written output is compared with literal text or bytes, and reads start
 * from such literals or from what the writer just produced. Bad input is compared by its whole
 * error text, and after a failed JSON read the target must still hold its earlier value.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "ArchiveErrors.hpp"
#include "TestBytes.hpp"
#include "kestrum/wire/JsonState.hpp"
#include "kestrum/meta/TypeInfo.hpp"
#include "util/Vec2.hpp"

using kestrum::deserializeExact;
using kestrum::loadStateFromJSON;
using kestrum::saveStateToJSON;
using kestrum::serializeToBuffer;
using util::Vec2;

TEST(Vec2, TextForm)
{
    struct Case {
        std::string actual;
        const char* expected;
    };
    // 65 and 66 must print as numbers, not as the characters A and B, which is what streaming an
    // unsigned char would give. Likewise bool prints as 1 and 0. The smallest int is written as
    // -2147483647 - 1 because 2147483648 does not fit an int before the minus sign applies.
    const Case cases[] = {
        {Vec2<std::uint8_t>().toString(), "(0,0)"},
        {Vec2<std::uint8_t>(65, 66).toString(), "(65,66)"},
        {Vec2<std::uint8_t>(200, 7).toString(), "(200,7)"},
        {Vec2<bool>(true, false).toString(), "(1,0)"},
        {Vec2<bool>().toString(), "(0,0)"},
        {Vec2<std::int32_t>(-1, 2).toString(), "(-1,2)"},
        {Vec2<std::int32_t>(-2147483647 - 1, 0).toString(), "(-2147483648,0)"},
        {Vec2<std::uint32_t>(4294967295u, 0).toString(), "(4294967295,0)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);

    // "__str__" is the text form.
    const auto& str = std::get<0>(kestrum::MetaFunctionHolder<Vec2<std::int32_t>>::memberFuncs);
    // The text function has to stay the first entry of memberFuncs, as it is fetched by position;
    // its pointer is a member function pointer, called on an object through .* below.
    EXPECT_STREQ(str.name, "__str__");
    EXPECT_EQ((Vec2<std::int32_t>(3, -4).*str.pointer)(), "(3,-4)");
}

TEST(Vec2, TablesNamesAndIdentities)
{
    using kestrum::MetaHolder;
    std::vector<std::string> names;
    // The lambda is instantiated once for each member's type, so the static_asserts in it are
    // checked at compile time for x and for y, while the names are collected at run time in table
    // order.
    kestrum::forEach(MetaHolder<Vec2<bool>>::members, [&](const auto& m) {
        names.push_back(m.name);
        static_assert(!std::decay_t<decltype(m)>::hasAccessors);
        static_assert(std::decay_t<decltype(m)>::access == kestrum::property::PythonAccessSpecifier::ReadWrite);
    });
    EXPECT_EQ(names, (std::vector<std::string>{"x", "y"}));
    static_assert(std::is_same_v<std::decay_t<decltype(MetaHolder<Vec2<std::uint8_t>>::constructors)>,
                                 std::tuple<kestrum::Constructor<>, kestrum::Constructor<std::uint8_t, std::uint8_t>>>);

    struct Case {
        std::string registered;
        kestrum::traits::TypeInfo info;
        const char* expectedRegistered;
        const char* expectedTypeName;
    };
    const Case cases[] = {
        {kestrum::registeredName<Vec2<std::uint8_t>>(), kestrum::traits::getTypeInfo<Vec2<std::uint8_t>>(),
         "Vec2_unsigned_char", "util::Vec2<unsigned char>"},
        {kestrum::registeredName<Vec2<bool>>(), kestrum::traits::getTypeInfo<Vec2<bool>>(), "Vec2_bool",
         "util::Vec2<bool>"},
        {kestrum::registeredName<Vec2<std::int32_t>>(), kestrum::traits::getTypeInfo<Vec2<std::int32_t>>(), "Vec2_int",
         "util::Vec2<int>"},
        {kestrum::registeredName<Vec2<std::uint32_t>>(), kestrum::traits::getTypeInfo<Vec2<std::uint32_t>>(),
         "Vec2_unsigned_int", "util::Vec2<unsigned int>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.registered, c.expectedRegistered);
        EXPECT_EQ(c.info.name, c.expectedTypeName);
        // The meta value is the same for all four element types, so it cannot tell one Vec2 from
        // another; the names differ. The comparison after the loop makes sure that int and
        // unsigned still count as different types.
        EXPECT_EQ(c.info.meta, 0x180100u);
    }
    EXPECT_FALSE(kestrum::traits::getTypeInfo<Vec2<int>>() == kestrum::traits::getTypeInfo<Vec2<unsigned>>());
}

TEST(Vec2, BinaryForm)
{
    struct Case {
        Bytes actual;
        const char* expected;
    };
    // x comes first, then y, each in its element's own width with no length or padding: 2 bytes
    // for unsigned char and bool, 8 for the 32-bit types, low byte first.
    const Case cases[] = {
        {serializeToBuffer(Vec2<std::uint8_t>(3, 255)), "03 FF"},
        {serializeToBuffer(Vec2<bool>(true, false)), "01 00"},
        {serializeToBuffer(Vec2<std::int32_t>(-1, 2)), "FF FF FF FF 02 00 00 00"},
        {serializeToBuffer(Vec2<std::uint32_t>(4294967295u, 1)), "FF FF FF FF 01 00 00 00"},
    };
    for (const auto& c : cases) EXPECT_EQ(hexText(c.actual), c.expected);

    EXPECT_EQ(deserializeExact<Vec2<bool>>(hexBytes("01 00")), Vec2<bool>(true, false));
    EXPECT_EQ(deserializeExact<Vec2<std::int32_t>>(hexBytes("FF FF FF FF 02 00 00 00")), Vec2<std::int32_t>(-1, 2));
    // x takes four of the five bytes, so y asks for 4 and finds 1.
    EXPECT_EQ(binaryError<Vec2<std::int32_t>>(hexBytes("FF FF FF FF 02")),
              "Failed to read 4 bytes from input stream! Read 1");
    // The first byte, 01, is a valid bool; the second must be 0 or 1, and 2 is refused instead of
    // being read as true.
    EXPECT_EQ(binaryError<Vec2<bool>>(hexBytes("01 02")), "Invalid bool value 2 in input stream");
}

TEST(Vec2, JsonForm)
{
    EXPECT_EQ(compact(saveStateToJSON(Vec2<std::uint8_t>(3, 4))), R"({"value0":{"x":3,"y":4}})");
    EXPECT_EQ(compact(saveStateToJSON(Vec2<bool>(false, true))), R"({"value0":{"x":false,"y":true}})");
    EXPECT_EQ(compact(saveStateToJSON(Vec2<std::int32_t>(-1, 2))), R"({"value0":{"x":-1,"y":2}})");

    Vec2<std::uint8_t> back;
    loadStateFromJSON(back, saveStateToJSON(Vec2<std::uint8_t>(3, 4)));
    EXPECT_EQ(back, Vec2<std::uint8_t>(3, 4));

    struct Read {
        const char* text;
        Vec2<std::uint8_t> expected;
    };
    // Fields are found by key, so their order does not matter and the extra z is ignored. The
    // outer key need not be value0 either: "other" loads just as well.
    const Read reads[] = {
        {R"({"value0": {"y": 2, "x": 1, "z": 9}})", {1, 2}},
        {R"({"other": {"x": 5, "y": 6}})", {5, 6}},
        {R"({"value0": {"x": 255, "y": 0}})", {255, 0}},
    };
    for (const auto& r : reads) {
        Vec2<std::uint8_t> v;
        loadStateFromJSON(v, r.text);
        EXPECT_EQ(v, r.expected) << r.text;
    }
}

TEST(Vec2, JsonReadsAreCheckedAndAllOrNothing)
{
    struct Case {
        const char* text;
        const char* error;
    };
    // The first entry fails on x; in the other three x is a valid 5 and the read fails only at y,
    // which is where a half-finished write could show.
    const Case bytes[] = {
        {R"({"value0": {"x": 300, "y": 1}})", "JSON key 'x': value 300 is out of range [0, 255] for unsigned char"},
        {R"({"value0": {"x": 5}})", "JSON Parsing failed - provided NVP (y) not found"},
        {R"({"value0": {"x": 5, "y": -1}})", "JSON key 'y': value -1 is out of range [0, 255] for unsigned char"},
        {R"({"value0": {"x": 5, "y": 1.5}})", "JSON key 'y': expected an integer in [0, 255] for unsigned char"},
    };
    for (const auto& c : bytes) {
        // Starting from 7 and 8, values that appear in no case, makes a change to either field
        // visible.
        Vec2<std::uint8_t> v(7, 8);
        EXPECT_EQ(jsonError(v, c.text), c.error);
        EXPECT_EQ(v, Vec2<std::uint8_t>(7, 8)) << c.text; // x is not left half-written
    }

    // 2147483648 is one more than the largest int, so it must be refused and not wrap to a
    // negative number.
    Vec2<std::int32_t> wide(1, 1);
    EXPECT_EQ(jsonError(wide, R"({"v": {"x": 2147483648, "y": 0}})"),
              "JSON key 'x': value 2147483648 is out of range [-2147483648, 2147483647] for int");
    // x is a valid true, but the number 1 is not taken for a bool in JSON, although the binary
    // form stores true as byte 1. flags must stay at its default, so x may not become true.
    Vec2<bool> flags;
    EXPECT_EQ(jsonError(flags, R"({"v": {"x": true, "y": 1}})"), "JSON key 'y': expected true or false");
    EXPECT_EQ(flags, Vec2<bool>());
}
