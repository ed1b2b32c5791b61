#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <set>
#include <sstream>
#include <string_view>

#include "util/Array.hpp"
#include "util/Validators.hpp"

using namespace std::string_literals;
using std::string_view;

namespace {
// One check's answer and the report it appended to.
struct Outcome {
    bool passed;
    std::string report;
};

Outcome run(const std::function<bool(std::ostream&)>& check)
{
    std::ostringstream report;
    report << "earlier line\n";
    const bool passed = check(report);
    const std::string text = report.str();
    EXPECT_EQ(text.rfind("earlier line\n", 0), 0u) << "a check must only append";
    return {passed, text.substr(13)};
}

struct Case {
    const char* what;
    std::function<bool(std::ostream&)> check;
    std::string line; // empty when the value passes
};

void expectLines(const std::vector<Case>& cases)
{
    for (const auto& c : cases) {
        const auto outcome = run(c.check);
        EXPECT_EQ(outcome.passed, c.line.empty()) << c.what;
        EXPECT_EQ(outcome.report, c.line) << c.what;
    }
}
} // namespace

TEST(Validators, RangeLines)
{
    using util::reportIfNotInRange;
    expectLines({
        {"u32 above", [](auto& r) { return reportIfNotInRange(17u, 1u, 16u, string_view("kernel size"), r); },
         "kernel size must be in [1,16]. Actual: 17\n"},
        {"u32 at minimum", [](auto& r) { return reportIfNotInRange(1u, 1u, 16u, string_view("k"), r); }, ""},
        {"u32 at maximum", [](auto& r) { return reportIfNotInRange(16u, 1u, 16u, string_view("k"), r); }, ""},
        {"u8 as a number", [](auto& r) { return reportIfNotInRange<std::uint8_t, std::uint8_t>(200, 0, 127, "threshold", r); },
         "threshold must be in [0,127]. Actual: 200\n"},
        {"u8 against i32", [](auto& r) { return reportIfNotInRange<std::uint8_t, int>(65, 0, 64, "x", r); },
         "x must be in [0,64]. Actual: 65\n"},
        {"u8 below i32 minimum", [](auto& r) { return reportIfNotInRange<std::uint8_t, int>(0, 1, 2, "x", r); },
         "x must be in [1,2]. Actual: 0\n"},
        {"u8 in a range with a negative end", [](auto& r) { return reportIfNotInRange<std::uint8_t, int>(0, -1, 2, "x", r); }, ""},
        {"i16 below", [](auto& r) { return reportIfNotInRange<std::int16_t, std::int16_t>(-5, -4, 4, "bias", r); },
         "bias must be in [-4,4]. Actual: -5\n"},
        {"i32 negative",
         [](auto& r) { return reportIfNotInRange(-2147483647 - 1, -10, 10, string_view("hop"), r); },
         "hop must be in [-10,10]. Actual: -2147483648\n"},
        {"u16 against u64", [](auto& r) { return reportIfNotInRange<std::uint16_t, std::uint64_t>(65535, 0, 1023, "n", r); },
         "n must be in [0,1023]. Actual: 65535\n"},
        {"u64 against i32", [](auto& r) { return reportIfNotInRange<std::uint64_t, int>(5000000000ull, 0, 100, "rate", r); },
         "rate must be in [0,100]. Actual: 5000000000\n"},
        {"u64 against u64",
         [](auto& r) { return reportIfNotInRange<std::uint64_t, std::uint64_t>(~0ull, 0, ~0ull - 1, "t", r); },
         "t must be in [0,18446744073709551614]. Actual: 18446744073709551615\n"},
        {"name view not zero-terminated",
         [](auto& r) { return reportIfNotInRange(3, 0, 2, string_view("abcdef", 3), r); },
         "abc must be in [0,2]. Actual: 3\n"},
    });
}

TEST(Validators, AllowedValueAndEqualityLines)
{
    using util::reportIfNotEqual;
    using util::reportIfNotInArray;
    expectLines({
        {"u8 of four",
         [](auto& r) { return reportIfNotInArray<std::uint8_t, 4>(3, {1, 2, 4, 8}, string_view("pooling"), r); },
         "pooling must be in {1, 2, 4, 8}. Actual: 3\n"},
        {"u8 of four, last", [](auto& r) { return reportIfNotInArray<std::uint8_t, 4>(8, {1, 2, 4, 8}, "p", r); }, ""},
        {"characters", [](auto& r) { return reportIfNotInArray<char, 2>('X', {'P', 'N'}, "type", r); },
         "type must be in {P, N}. Actual: X\n"},
        {"u32 of four", [](auto& r) { return reportIfNotInArray<std::uint32_t, 4>(7, {0, 1, 2, 3}, "mode", r); },
         "mode must be in {0, 1, 2, 3}. Actual: 7\n"},
        {"u8 of eleven",
         [](auto& r) {
             return reportIfNotInArray<std::uint8_t, 11>(200, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "f", r);
         },
         "f must be in {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}. Actual: 200\n"},
        {"i64 equal", [](auto& r) { return reportIfNotEqual<std::int64_t>(-3, -3, "w", r); }, ""},
        {"i64 unequal", [](auto& r) { return reportIfNotEqual<std::int64_t>(-3, 5, "input features", r); },
         "input features must be 5. Actual: -3\n"},
        {"character", [](auto& r) { return reportIfNotEqual('a', 'P', string_view("kind"), r); },
         "kind must be P. Actual: a\n"},
    });
}

TEST(Validators, DimensionLines)
{
    using namespace util::tensor;
    using util::reportIfDimensionNotMatch;
    expectLines({
        {"rank 1", [](auto& r) { return reportIfDimensionNotMatch(Array1Int16(7), std::array<Extents, 1>{8}, "biases", r); },
         "biases must have dimension [8]\n"},
        {"rank 1 bool", [](auto& r) { return reportIfDimensionNotMatch(Array1Bool(8), std::array<Extents, 1>{8}, "b", r); }, ""},
        {"rank 3",
         [](auto& r) { return reportIfDimensionNotMatch(Array3Int16(2, 3, 5), std::array<Extents, 3>{2, 3, 4}, "neurons", r); },
         "neurons must have dimensions [2][3][4]\n"},
        {"rank 2 first extent",
         [](auto& r) { return reportIfDimensionNotMatch(Array2Int8(1, 4), std::array<Extents, 2>{2, 4}, "weights", r); },
         "weights must have dimensions [2][4]\n"},
        {"rank 4 match",
         [](auto& r) { return reportIfDimensionNotMatch(Array4Bool(1, 2, 3, 4), std::array<Extents, 4>{1, 2, 3, 4}, "k", r); },
         ""},
        {"default array", [](auto& r) { return reportIfDimensionNotMatch(Array4Int8(), std::array<Extents, 4>{1, 1, 1, 1}, "w", r); },
         "w must have dimensions [1][1][1][1]\n"},
    });
}

TEST(Validators, NameFunctionsAreCalledOnlyWhenNeeded)
{
    int calls = 0;
    auto name = [&] {
        ++calls;
        return std::string("param");
    };
    std::ostringstream report;
    const util::CookieMap<4> map(1);

    struct Case {
        const char* what;
        std::function<bool()> check;
        bool passes;
        int calls;
    };
    const Case cases[] = {
        {"range passes", [&] { return util::reportIfNotInRange(1u, 0u, 2u, name, report); }, true, 0},
        {"range fails", [&] { return util::reportIfNotInRange(3u, 0u, 2u, name, report); }, false, 1},
        {"allowed passes", [&] { return util::reportIfNotInArray<char, 2>('P', {'P', 'N'}, name, report); }, true, 0},
        {"allowed fails", [&] { return util::reportIfNotInArray<char, 2>('X', {'P', 'N'}, name, report); }, false, 1},
        {"equality passes", [&] { return util::reportIfNotEqual<std::int64_t>(4, 4, name, report); }, true, 0},
        {"equality fails", [&] { return util::reportIfNotEqual<std::int64_t>(4, 5, name, report); }, false, 1},
        {"cookie passes", [&] { return util::reportIfCookieMismatch(map[2], map, 2, name, report); }, true, 0},
        {"cookie fails", [&] { return util::reportIfCookieMismatch(map[2], map, 1, name, report); }, false, 1},
    };
    for (const auto& c : cases) {
        calls = 0;
        EXPECT_EQ(c.check(), c.passes) << c.what;
        EXPECT_EQ(calls, c.calls) << c.what;
    }
    EXPECT_EQ(report.str(), "param must be in [0,2]. Actual: 3\nparam must be in {P, N}. Actual: X\nparam must be 5. Actual: 4\n"
                            "param is invalid.\n");
}

TEST(Validators, CookieMaps)
{
    const util::CookieMap<384> a(42), b(42), c(43);
    std::set<std::uint64_t> distinct;
    bool sameAsOtherSeed = true;
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i], b[i]);
        EXPECT_LT(a[i], 1ull << 63);
        distinct.insert(a[i]);
        sameAsOtherSeed = sameAsOtherSeed && a[i] == c[i];
    }
    EXPECT_EQ(distinct.size(), 384u);
    EXPECT_FALSE(sameAsOtherSeed);
    EXPECT_THROW(a[384], std::out_of_range);

    // The default map is seeded with the time in whole seconds.
    const auto before = static_cast<std::uint64_t>(std::time(nullptr));
    const util::CookieMap<4> now;
    const auto after = static_cast<std::uint64_t>(std::time(nullptr));
    EXPECT_TRUE(now[0] == util::CookieMap<4>(before)[0] || now[0] == util::CookieMap<4>(after)[0]);

    const util::CookieMap<4> cores(7);
    auto name = [] { return "core"; };
    expectLines({
        {"own cookie", [&](auto& r) { return util::reportIfCookieMismatch(cores[3], cores, 3, name, r); }, ""},
        {"cookie of another index", [&](auto& r) { return util::reportIfCookieMismatch(cores[0], cores, 3, name, r); },
         "core is invalid.\n"},
        {"index past the map", [&](auto& r) { return util::reportIfCookieMismatch(cores[0], cores, 4, name, r); },
         "core is invalid.\n"},
        {"largest index", [&](auto& r) { return util::reportIfCookieMismatch(cores[0], cores, 0xFFFFFFFFu, name, r); },
         "core is invalid.\n"},
        {"another process's cookie",
         [&](auto& r) { return util::reportIfCookieMismatch(util::CookieMap<4>(8)[1], cores, 1, name, r); },
         "core is invalid.\n"},
    });
}
