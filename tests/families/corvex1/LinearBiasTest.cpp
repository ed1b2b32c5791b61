/*
 * Checks the bias current table of LinearBias and the lookups over it, in both directions between
 * a current and its fine and coarse pair. The first test asks for the table from eight threads at
 * once; it exercises a concurrent first build only if nothing earlier in the process has asked for
 * the table. The next tests pin the row counts and chosen rows, then use such rows as the expected
 * answers for exact, rounded and clamped lookups. The last one covers the arguments that raise.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

#include "corvex1/LinearBias.hpp"

using corvex1::LinearBias;

// First: the table is built by the first of several threads that ask at once, the
// others wait and see it whole.
TEST(LinearBias, FirstCallsFromSeveralThreadsSeeOneWholeTable)
{
    std::vector<std::thread> threads;
    std::array<std::size_t, 8> sizes{};
    std::array<float, 8> tops{};
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run. Each thread writes only its own slots, so no lock is needed, and the joins come
        // before the first read.
        threads.emplace_back([&, i] {
            sizes[i] = LinearBias::linearBiasInfo().size();
            tops[i] = LinearBias::getLinearBiasValue(5000);
        });
    }
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_EQ(sizes[i], 1812u);
        EXPECT_EQ(tops[i], 2400000000.0f);
    }
}

TEST(LinearBias, TableSizeCountsAndTellingRows)
{
    const auto& table = LinearBias::linearBiasInfo();
    ASSERT_EQ(table.size(), 1812u);
    std::array<int, 8> perCoarse{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        ++perCoarse[static_cast<std::size_t>(std::get<1>(table[i]))];
        if (i > 0) EXPECT_GT(std::get<2>(table[i]), std::get<2>(table[i - 1])) << i;
    }
    // Running sums of these counts give the first row of the next coarse value: 256, then 256 +
    // 219 = 475, then 698, up to 1591, and 1812 in total.
    EXPECT_EQ(perCoarse, (std::array<int, 8>{256, 219, 223, 223, 222, 224, 224, 221}));
    // (index, fine, coarse, current)
    const std::vector<std::tuple<int, int, int, float>> rows{
        {0, 0, 0, 0.0f},           {1, 1, 0, 6.0f},           {5, 5, 0, 29.0f},
        {255, 255, 0, 1500.0f},    {256, 37, 1, 1524.0f},     {475, 33, 2, 10612.0f},
        {698, 33, 3, 84118.0f},    {921, 34, 4, 666667.0f},   {1143, 32, 5, 5019608.0f},
        {1367, 32, 6, 40156864.0f}, {1591, 35, 7, 329411776.0f}, {1811, 255, 7, 2400000000.0f}};
    for (const auto& [index, fine, coarse, current] : rows) {
        const auto& row = table[static_cast<std::size_t>(index)];
        EXPECT_EQ(row, std::make_tuple(fine, coarse, current)) << index;
    }
}

TEST(LinearBias, Lookups)
{
    using Info = std::pair<float, int>;
    EXPECT_EQ(LinearBias::getLinearBiasInfo(255, 0), (Info{1500.0f, 255}));
    EXPECT_EQ(LinearBias::getLinearBiasInfo(37, 1), (Info{1524.0f, 256}));
    EXPECT_EQ(LinearBias::getLinearBiasInfo(36, 1), (Info{1488.0f, 253}));
    EXPECT_EQ(LinearBias::getLinearBiasInfo(0, 3), (Info{0.0f, 0}));
    EXPECT_EQ(LinearBias::getLinearBiasInfo(10, 1), (Info{412.0f, 70}));
    // Fine 300 is past 255, yet the call answers with row 262, above the 1500 that ends coarse 0.
    EXPECT_EQ(LinearBias::getLinearBiasInfo(300, 0), (Info{1771.0f, 262}));

    EXPECT_EQ(LinearBias::getLinearBiasIndex(1500.0f, true), 255);
    EXPECT_EQ(LinearBias::getLinearBiasIndex(1510.0f, false), 255);
    // 1510 lies between row 255 at 1500 and row 256 at 1524, so the flag decides: true rounds up,
    // false rounds down.
    EXPECT_EQ(LinearBias::getLinearBiasIndex(1510.0f, true), 256);
    EXPECT_EQ(LinearBias::getLinearBiasIndex(3e9f, true), 1811);
    EXPECT_EQ(LinearBias::getLinearBiasIndex(0.0f, false), 0);
    EXPECT_EQ(LinearBias::getLinearBiasIndex(-5.0f, false), 0) << "below the first row";
    EXPECT_EQ(LinearBias::getLinearBiasIndex(-5.0f, true), 0);
    EXPECT_EQ(LinearBias::getFineCoarseValues(1524.0f, true), (std::pair<int, int>{37, 1}));
    EXPECT_EQ(LinearBias::getFineCoarseValues(1510.0f, false), (std::pair<int, int>{255, 0}));
    EXPECT_EQ(LinearBias::getFineCoarseValues(3e9f, true), (std::pair<int, int>{255, 7}));
    EXPECT_EQ(LinearBias::getLinearBiasValue(5000), 2400000000.0f);
    EXPECT_EQ(LinearBias::getLinearBiasValue(-3), 0.0f);
    EXPECT_EQ(LinearBias::getLinearBiasIndex(37, 1), 256);
    // Two integers pick the overload that wants an exact pair: 0, 1 has no row and gives -1, where
    // getLinearBiasInfo(0, 3) above settles for row 0.
    EXPECT_EQ(LinearBias::getLinearBiasIndex(0, 1), -1);

    EXPECT_EQ(LinearBias::getMaxCurrent(7), (std::pair<float, std::string>{24.0f, "u"}));
    EXPECT_EQ(LinearBias::getMaxCurrent(3), (std::pair<float, std::string>{6.5f, "n"}));
    // Table currents are hundredths of p: 24 u is 24,000,000 p, hence 2,400,000,000 at the full
    // fine value of 255.
    EXPECT_EQ(LinearBias::getCurrent(255, 24.0f, "u"), 2400000000.0f);
    EXPECT_EQ(LinearBias::getCurrent(255, 15.0f, "x"), 1500.0f) << "an unknown unit counts as p";
}

TEST(LinearBias, RefusesCoarseValuesOutsideTheRangesAndCurrentsThatAreNoNumber)
{
    // NaN compares false with every number, so it has no place in an ordered table.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const int coarse : {8, 255, -1}) {
        EXPECT_THROW(LinearBias::getMaxCurrent(coarse), std::invalid_argument) << coarse;
        EXPECT_THROW(LinearBias::getLinearBiasInfo(0, coarse), std::invalid_argument) << coarse;
    }
    EXPECT_THROW(LinearBias::getLinearBiasIndex(nan, true), std::invalid_argument);
    EXPECT_THROW(LinearBias::getLinearBiasIndex(nan, false), std::invalid_argument);
    EXPECT_THROW(LinearBias::getFineCoarseValues(nan, false), std::invalid_argument);
    EXPECT_EQ(LinearBias::getLinearBiasIndex(8, 0), 8) << "the pair form only looks the pair up";
}
