#pragma once
// Bias currents on one linear scale: every (fine, coarse) pair of a corvex1 bias that
// reaches a current no lower pair reaches, in increasing order. Currents are whole
// numbers of 0.01 pA.
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace corvex1 {

class LinearBias {
public:
    // Per coarse value, the top of its range with its unit letter (p, n or u).
    static const std::vector<std::string> coarseUnits;

    // (fine, coarse, current) rows, built once per process on first use.
    static const std::vector<std::tuple<int, int, float>>& linearBiasInfo();

    // (top of the range, unit letter); std::invalid_argument for a coarse value outside 0 to 7.
    static std::pair<float, std::string> getMaxCurrent(int coarse);
    static float getCurrent(int fine, float maxCurrent, const std::string& unit);
    static void generateLinearBiasInformation();
    // (current, row): the pair's own row, or the first row not below its current.
    static std::pair<float, int> getLinearBiasInfo(int fine, int coarse);
    // The row nearest the current upwards (smallest not below) or downwards (largest
    // not above; row 0 below the first); std::invalid_argument for a current that is not a number.
    static int getLinearBiasIndex(float current, bool roundUp);
    static std::pair<int, int> getFineCoarseValues(float current, bool roundUp);
    // The current of a row, the row clamped to the table.
    static float getLinearBiasValue(int index);
    // The row of exactly this pair, or -1.
    static int getLinearBiasIndex(int fine, int coarse);
};

} // namespace corvex1
