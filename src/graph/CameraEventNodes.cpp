/*
 * Checks the settings of the crop and rescale nodes and prepares the division that rescaling
 * applies to each event. Setters validate first, so a refused value throws before any node state
 * changes. A CoordinateDivider does its costly work once, at construction: it tabulates the
 * quotient of each 16-bit coordinate and looks for a reciprocal that can stand in for the
 * division.
 */
#include "graph/CameraEventNodes.hpp"

#include <cmath>
#include <sstream>
#include <stdexcept>

namespace graph::nodes {

namespace detail {

// Strict on both axes although the crop keeps its edges, so the smallest region is 2 by 2: xtl =
// 0, xbr = 1 keeps columns 0 and 1.
void validateROIVertices(std::int32_t xtl, std::int32_t ytl, std::int32_t xbr, std::int32_t ybr)
{
    if (xtl >= xbr) {
        throw std::runtime_error("First column (xtl = " + std::to_string(xtl) +
                                 ") is greater (or equal) than last column (xbr = " + std::to_string(xbr) + ")\n");
    }
    if (ytl >= ybr) {
        throw std::runtime_error("First row (ytl = " + std::to_string(ytl) +
                                 ") is greater (or equal) than last row (ybr = " + std::to_string(ybr) + ")\n");
    }
}

void validateRescalingCoefficients(double first, double second)
{
    // 65535 / 2^-15 still fits a 32-bit integer; anything smaller would not.
    constexpr double smallest = 1.0 / 32768.0;
    for (const double c : {first, second}) {
        // NaN compares false with everything, so the range test alone would let it through.
        if (!std::isfinite(c) || c < smallest) {
            std::ostringstream text;
            text << "Rescaling coefficients must be finite and at least " << smallest << " (first = " << first
                 << ", second = " << second << ")";
            throw std::invalid_argument(text.str());
        }
    }
}

namespace {

// Quotients keep their low 16 bits: with divisor 0.5, 40000 gives 80000, stored as 14464.
std::shared_ptr<const CoordinateDivider::Table> quotientTable(double divisor)
{
    auto table = std::make_shared<CoordinateDivider::Table>(65536);
    for (std::uint32_t v = 0; v < 65536; ++v) {
        (*table)[v] = static_cast<std::uint16_t>(CoordinateDivider::divide(v, divisor));
    }
    return table;
}

} // namespace

CoordinateDivider::CoordinateDivider()
{
    // Built once and shared by every default divider, so a reset makes no new table.
    static const auto identity = quotientTable(1.0);
    lowBits_ = identity;
}

CoordinateDivider::CoordinateDivider(double divisor) : divisor_(divisor), reciprocal_(1.0 / divisor), multiplies_(false)
{
    // Only where every quotient fits 32 bits (the setter's range): elsewhere the
    // truncation itself would be undefined.
    if (!std::isfinite(divisor) || divisor < 1.0 / 32768.0) throw std::invalid_argument("CoordinateDivider: divisor out of range");
    lowBits_ = quotientTable(divisor);
    // The rounded reciprocal, or one of its neighbours, usually truncates like the
    // division for all 65536 inputs; each candidate is checked against every one.
    const double rounded = 1.0 / divisor;
    // For divisor 49, 49 * (1.0 / 49) falls just below 1 and truncates to 0, so the next double up
    // is tried. If no candidate passes, multiplies_ stays false and callers must divide.
    for (const double candidate : {rounded, std::nextafter(rounded, HUGE_VAL), std::nextafter(rounded, 0.0)}) {
        bool same = true;
        for (std::uint32_t v = 0; v <= 0xFFFF && same; ++v) {
            same = static_cast<std::int32_t>(static_cast<double>(v) * candidate) == divide(v, divisor);
        }
        if (same) {
            reciprocal_ = candidate;
            multiplies_ = true;
            return;
        }
    }
}

} // namespace detail

std::pair<double, double> rescalingCoefficient(double a, double b, double c, double d)
{
    if (c == 0.0 || d == 0.0) {
        std::ostringstream text;
        text << "rescalingCoefficient: cannot divide by zero (c = " << c << ", d = " << d << ")";
        throw std::invalid_argument(text.str());
    }
    // For example, (1280, 720, 640, 360) gives {2, 2}.
    return {a / c, b / d};
}

} // namespace graph::nodes
