#pragma once
// Filter nodes on events with coordinates (camera events): crop to a region of interest (moved to the
// origin), keep one event in N, and divide the coordinates by two coefficients.
// Each pass merges everything waiting into one batch and always forwards it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "graph/Drain.hpp"
#include "iris/FilterInterface.hpp"
#include "kestrum/Meta.hpp"

namespace graph::nodes {

template <class E>
using SameTypeFilter = iris::FilterInterface<std::shared_ptr<std::vector<E>>, std::shared_ptr<std::vector<E>>>;

namespace detail {

// Throws when the region is empty or inverted (first column or row not before the last).
void validateROIVertices(std::int32_t xtl, std::int32_t ytl, std::int32_t xbr, std::int32_t ybr);

// Throws unless a coefficient can divide a 16-bit coordinate into a 32-bit
// integer: finite and at least 2^-15 (zero, negative and NaN are refused).
void validateRescalingCoefficients(double first, double second);

} // namespace detail

// (a / c, b / d), such as (source width / target width, source height / target height).
// Throws for a zero divisor.
std::pair<double, double> rescalingCoefficient(double a, double b, double c, double d);

template <class E>
class EventCropNode : public SameTypeFilter<E> {
public:
    using Batch = std::shared_ptr<std::vector<E>>;

    void setROI(std::int32_t xtl, std::int32_t ytl, std::int32_t xbr, std::int32_t ybr)
    {
        detail::validateROIVertices(xtl, ytl, xbr, ybr);
        std::lock_guard guard(mutex);
        region = Region{xtl, ytl, xbr, ybr};
    }

    void reset()
    {
        std::lock_guard guard(mutex);
        region = Region{};
    }

    void apply() override
    {
        std::lock_guard guard(mutex);
        auto out = std::make_shared<std::vector<E>>();
        const Region r = region;
        // On 16 bits, as the coordinates are.
        const auto dx = static_cast<std::uint16_t>(r.xtl);
        const auto dy = static_cast<std::uint16_t>(r.ytl);
        detail::drainOrWait(*this->inputChannel, [&](const Batch& batch) {
            // Counted first so the output is allocated once, at its size: a
            // batch of a million events must not grow by doubling.
            std::size_t kept = 0;
            for (const auto& event : *batch) kept += r.contains(event) ? 1 : 0;
            // Every event is written and only the kept ones advance the end: no
            // branch to mispredict on scattered events. One spare slot takes the
            // writes past the last kept event.
            const std::size_t base = out->size();
            out->resize(base + kept + 1);
            E* next = out->data() + base;
            for (const auto& event : *batch) {
                E moved = event;
                moved.x = static_cast<std::uint16_t>(event.x - dx);
                moved.y = static_cast<std::uint16_t>(event.y - dy);
                *next = moved;
                next += r.contains(event) ? 1 : 0;
            }
            out->resize(base + kept);
        });
        this->forwardResult(std::move(out));
    }

private:
    // The kept rectangle, edges included; the default keeps everything and moves nothing.
    struct Region {
        std::int32_t xtl = 0;
        std::int32_t ytl = 0;
        std::int32_t xbr = std::numeric_limits<std::int32_t>::max();
        std::int32_t ybr = std::numeric_limits<std::int32_t>::max();

        bool contains(const E& e) const
        {
            const std::int32_t x = e.x;
            const std::int32_t y = e.y;
            return (xtl <= x) & (x <= xbr) & (ytl <= y) & (y <= ybr);
        }
    };

    std::mutex mutex;
    Region region;
};

template <class E>
class EventDecimateNode : public SameTypeFilter<E> {
public:
    using Batch = std::shared_ptr<std::vector<E>>;

    // Keeps one event in M / L (integer quotient), starting with the next one.
    void setDecimationFraction(std::uint64_t m, std::uint64_t l)
    {
        if (m == 0 || l == 0) throw std::runtime_error("Neither values in setDecimationFunction can be zero!");
        if (m < l) {
            throw std::runtime_error("The number of points where the decimation is performed (M = " + std::to_string(m) +
                                     ") is smaller than the number of points that are being selected!(L = " +
                                     std::to_string(l) + ").\n");
        }
        counter.exchange(0);
        factor.exchange(m / l);
    }

    void reset()
    {
        counter.exchange(0);
        factor.exchange(1);
    }

    // No lock: a new fraction may take effect within a pass.
    void apply() override
    {
        auto out = std::make_shared<std::vector<E>>();
        detail::drainOrWait(*this->inputChannel, [&](const Batch& batch) {
            for (const auto& event : *batch) {
                const auto n = factor.load();
                if (counter.fetch_add(1) % n == 0) out->push_back(event);
            }
        });
        this->forwardResult(std::move(out));
    }

private:
    std::atomic<std::uint64_t> counter{0};
    std::atomic<std::uint64_t> factor{1}; // never 0: the setter refuses zeros and M < L
};

template <class E>
class EventRescaleNode : public SameTypeFilter<E> {
public:
    using Batch = std::shared_ptr<std::vector<E>>;

    // The first coefficient divides y, the second divides x.
    void setRescalingCoefficients(double first, double second)
    {
        detail::validateRescalingCoefficients(first, second);
        std::lock_guard guard(mutex);
        firstCoefficient = first;
        secondCoefficient = second;
    }

    void reset()
    {
        std::lock_guard guard(mutex);
        firstCoefficient = 1.0;
        secondCoefficient = 1.0;
    }

    void apply() override
    {
        std::lock_guard guard(mutex);
        auto out = std::make_shared<std::vector<E>>();
        detail::drainOrWait(*this->inputChannel, [&](const Batch& batch) {
            out->reserve(out->size() + batch->size());
            for (const auto& event : *batch) {
                E scaled = event;
                scaled.x = static_cast<std::uint16_t>(static_cast<std::int32_t>(event.x / secondCoefficient));
                scaled.y = static_cast<std::uint16_t>(static_cast<std::int32_t>(event.y / firstCoefficient));
                out->push_back(scaled);
            }
        });
        this->forwardResult(std::move(out));
    }

private:
    std::mutex mutex;
    double firstCoefficient = 1.0;
    double secondCoefficient = 1.0;
};

} // namespace graph::nodes
