// Compiled without floating-point contraction: the table's currents are pinned to
// single-precision products and quotients taken one at a time, in this order.
#include "corvex1/LinearBias.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace corvex1 {

namespace {

// Must match the number of entries in coarseUnits, which getMaxCurrent indexes after checking
// against this bound.
constexpr int CoarseValues = 8;
constexpr int FineValues = 256;

// Brings the units to one scale, 1000 apart from p to n to u, so currents of different coarse
// values compare directly: 15p becomes 1500 and 6.5n becomes 650000. Any unit other than n or u is
// scaled as p.
float unitScale(const std::string& unit)
{
    if (unit == "n") return 100000.0f;
    if (unit == "u") return 100000000.0f;
    return 100.0f;
}

// fine x max / 255 x scale, one single-precision step at a time.
float scaled(int fine, float maxCurrent, const std::string& unit)
{
    const float product = static_cast<float>(fine) * maxCurrent;
    const float quotient = product / 255.0f;
    return quotient * unitScale(unit);
}

bool approximatelyEqual(float x, float y)
{
    // The tolerance is absolute, about 1.2e-7. From 2 upwards neighbouring floats lie further
    // apart, so there it means plain equality; near 0 it lets a current of 1e-8 match the row for
    // 0.
    return std::fabs(x - y) <= std::numeric_limits<float>::epsilon();
}

void checkCurrent(float current)
{
    // NaN fails every comparison in the searches, which would then return their fallback row as if
    // it were a match. Infinities pass and end at the first or last row.
    if (std::isnan(current)) throw std::invalid_argument("LinearBias: a bias current must be a number");
}

std::vector<std::tuple<int, int, float>> buildTable()
{
    std::vector<std::tuple<int, int, float>> table;
    table.reserve(CoarseValues * FineValues);
    // Lies below every current, so the 0 of fine 0, coarse 0 is kept as row 0.
    float last = -1.0f;
    for (int coarse = 0; coarse < CoarseValues; ++coarse) {
        const auto [max, unit] = LinearBias::getMaxCurrent(coarse);
        for (int fine = 0; fine < FineValues; ++fine) {
            const float current = std::round(scaled(fine, max, unit));
            // Keeps the currents strictly rising, which both searches rely on, by dropping pairs
            // that overlap a lower coarse range. Coarse 0 ends at 1500 in row 255; for coarse 1,
            // fine 36 gives 1482 and is dropped, while fine 37 gives 1524 and becomes row 256.
            if (current > last) {
                table.emplace_back(fine, coarse, current);
                last = current;
            }
        }
    }
    return table;
}

// Smallest row not below the current; the last row when every row is below it.
int firstNotBelow(const std::vector<std::tuple<int, int, float>>& table, float current)
{
    for (std::size_t i = 0; i < table.size(); ++i) {
        const float value = std::get<2>(table[i]);
        if (value > current || approximatelyEqual(value, current)) return static_cast<int>(i);
    }
    return static_cast<int>(table.size()) - 1;
}

// Largest row not above the current; row 0 when every row is above it.
int lastNotAbove(const std::vector<std::tuple<int, int, float>>& table, float current)
{
    // The test decrements after comparing, so the unsigned index reaches 0 without wrapping.
    for (std::size_t i = table.size(); i-- > 0;) {
        const float value = std::get<2>(table[i]);
        if (value < current || approximatelyEqual(value, current)) return static_cast<int>(i);
    }
    return 0;
}

} // namespace

// Each text is a number followed by exactly one unit letter, the form getMaxCurrent splits; its
// position is the coarse value.
const std::vector<std::string> LinearBias::coarseUnits = {"15p", "105p", "820p", "6.5n", "50n", "0.4u", "3.2u", "24u"};

const std::vector<std::tuple<int, int, float>>& LinearBias::linearBiasInfo()
{
    // Built once; callers arriving during the build wait for it.
    static const std::vector<std::tuple<int, int, float>> table = buildTable();
    return table;
}

void LinearBias::generateLinearBiasInformation() { linearBiasInfo(); }

std::pair<float, std::string> LinearBias::getMaxCurrent(int coarse)
{
    if (coarse < 0 || coarse >= CoarseValues)
        throw std::invalid_argument("LinearBias: coarse value " + std::to_string(coarse) + " is not within 0 to 7");
    const std::string& text = coarseUnits[static_cast<std::size_t>(coarse)];
    float value = 0.0f;
    std::from_chars(text.data(), text.data() + text.size() - 1, value);
    return {value, text.substr(text.size() - 1)};
}

float LinearBias::getCurrent(int fine, float maxCurrent, const std::string& unit)
{
    return scaled(fine, maxCurrent, unit);
}

// A pair kept in the table returns its own row. A dropped pair returns the first row not below its
// unrounded current: fine 36, coarse 1 is about 1482.35, which passes row 252 (1482) and yields
// 1488 at index 253.
std::pair<float, int> LinearBias::getLinearBiasInfo(int fine, int coarse)
{
    const auto [max, unit] = getMaxCurrent(coarse);
    const auto& table = linearBiasInfo();
    const int exact = getLinearBiasIndex(fine, coarse);
    if (exact >= 0) return {std::get<2>(table[static_cast<std::size_t>(exact)]), exact};
    const int index = firstNotBelow(table, scaled(fine, max, unit));
    return {std::get<2>(table[static_cast<std::size_t>(index)]), index};
}

int LinearBias::getLinearBiasIndex(float current, bool roundUp)
{
    checkCurrent(current);
    const auto& table = linearBiasInfo();
    return roundUp ? firstNotBelow(table, current) : lastNotAbove(table, current);
}

// The searches always return a valid row, so currents beyond either end give the end pairs. A
// current of 1510 gives fine 37, coarse 1 rounded up and fine 255, coarse 0 rounded down.
std::pair<int, int> LinearBias::getFineCoarseValues(float current, bool roundUp)
{
    const auto& row = linearBiasInfo()[static_cast<std::size_t>(getLinearBiasIndex(current, roundUp))];
    return {std::get<0>(row), std::get<1>(row)};
}

float LinearBias::getLinearBiasValue(int index)
{
    const auto& table = linearBiasInfo();
    const int last = static_cast<int>(table.size()) - 1;
    // An index outside the table is moved to the nearest end instead of being refused.
    const int clamped = index < 0 ? 0 : (index > last ? last : index);
    return std::get<2>(table[static_cast<std::size_t>(clamped)]);
}

int LinearBias::getLinearBiasIndex(int fine, int coarse)
{
    const auto& table = linearBiasInfo();
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (std::get<0>(table[i]) == fine && std::get<1>(table[i]) == coarse) return static_cast<int>(i);
    }
    // Means the pair has no row, either dropped as an overlap or out of range; getLinearBiasInfo
    // then falls back to a search by current.
    return -1;
}

} // namespace corvex1
