#pragma once
// Filter nodes on camera events: crop to a region of interest (moved to the
// origin), keep one event in N, and divide the coordinates by two coefficients.
// Each pass merges everything waiting into one batch and always forwards it.
// The templates need only x and y members, so chips' DVS events fit them too.
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "graph/BatchKernels.hpp"
#include "graph/BatchPool.hpp"
#include "iris/FilterInterface.hpp"
#include "kestrum/meta/Meta.hpp"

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

    // Never waits: with nothing waiting it sends one empty batch.
    void apply() override
    {
        std::lock_guard guard(mutex);
        const std::size_t total = detail::takeWaiting(*this->inputChannel, waiting_);
        auto out = outputs_.take();
        out->reserve(total);
        const Region r = region;
        // x - xtl wraps modulo 2^32, so one unsigned comparison tests both bounds
        // (xbr - xtl never reaches 2^32).
        const auto left = static_cast<std::uint32_t>(r.xtl);
        const auto top = static_cast<std::uint32_t>(r.ytl);
        const auto width = static_cast<std::uint32_t>(r.xbr) - left;
        const auto height = static_cast<std::uint32_t>(r.ybr) - top;
        const auto keep = [=](const E& e) {
            return (static_cast<std::uint32_t>(e.x) - left <= width) & (static_cast<std::uint32_t>(e.y) - top <= height);
        };
        // On the coordinates' own width: the low bits of the origin, modulo 2^16 for camera events.
        const auto move = [=](const E& e) {
            E moved = detail::rawCopy(e);
            moved.x = static_cast<decltype(e.x)>(e.x - static_cast<decltype(e.x)>(left));
            moved.y = static_cast<decltype(e.y)>(e.y - static_cast<decltype(e.y)>(top));
            return moved;
        };
        for (const auto& batch : waiting_) {
            detail::appendSelected(*out, batch->data(), batch->data() + batch->size(), keep, move);
        }
        waiting_.clear();
        this->forwardResult(std::move(out));
    }

private:
    // The kept rectangle, edges included; the default keeps everything and moves nothing.
    struct Region {
        std::int32_t xtl = 0;
        std::int32_t ytl = 0;
        std::int32_t xbr = std::numeric_limits<std::int32_t>::max();
        std::int32_t ybr = std::numeric_limits<std::int32_t>::max();
    };

    iris::NodeMutex mutex;
    Region region;
    std::vector<Batch> waiting_;
    BatchPool<E> outputs_;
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
        std::lock_guard guard(settingMutex);
        setting = Setting{m / l, true};
    }

    void reset()
    {
        std::lock_guard guard(settingMutex);
        setting = Setting{1, true};
    }

    // A new fraction takes effect at the next pass. Never waits.
    void apply() override
    {
        {
            std::lock_guard guard(settingMutex);
            factor = setting.factor;
            if (setting.restart) phase = 0;
            setting.restart = false;
        }
        const std::size_t total = detail::takeWaiting(*this->inputChannel, waiting_);
        auto out = outputs_.take();
        // At most one more per batch than the whole pass's quotient.
        out->reserve(total / factor + waiting_.size());
        const auto same = [](const E& e) { return e; };
        for (const auto& batch : waiting_) {
            const std::size_t n = batch->size();
            const std::uint64_t first = phase == 0 ? 0 : factor - phase;
            if (first < n) {
                detail::appendStrided(*out, batch->data() + first, batch->data() + n, factor, same);
            }
            phase = (phase + n % factor) % factor;
        }
        waiting_.clear();
        this->forwardResult(std::move(out));
    }

private:
    struct Setting {
        std::uint64_t factor = 1; // never 0: the setter refuses zeros and M < L
        bool restart = false;
    };

    iris::NodeMutex settingMutex;
    Setting setting;
    // Touched by apply() only. phase: the count of the stream so far, modulo the
    // factor; the next event passes when it is 0.
    std::uint64_t factor = 1;
    std::uint64_t phase = 0;
    std::vector<Batch> waiting_;
    BatchPool<E> outputs_;
};

template <class E>
class EventRescaleNode : public SameTypeFilter<E> {
public:
    using Batch = std::shared_ptr<std::vector<E>>;

    // The first coefficient divides y, the second divides x.
    void setRescalingCoefficients(double first, double second)
    {
        detail::validateRescalingCoefficients(first, second);
        const detail::CoordinateDivider forY(first);
        const detail::CoordinateDivider forX(second);
        std::lock_guard guard(mutex);
        yDivider = forY;
        xDivider = forX;
    }

    void reset()
    {
        std::lock_guard guard(mutex);
        yDivider = detail::CoordinateDivider{};
        xDivider = detail::CoordinateDivider{};
    }

    // Never waits: with nothing waiting it sends one empty batch.
    void apply() override
    {
        std::lock_guard guard(mutex);
        const std::size_t total = detail::takeWaiting(*this->inputChannel, waiting_);
        auto out = outputs_.take();
        out->reserve(total);
        using X = std::remove_cvref_t<decltype(std::declval<E>().x)>;
        using Y = std::remove_cvref_t<decltype(std::declval<E>().y)>;
        if constexpr (std::is_unsigned_v<X> && sizeof(X) <= 2 && std::is_unsigned_v<Y> && sizeof(Y) <= 2) {
            // Every quotient a coordinate can have was made when the coefficient was set.
            const std::uint16_t* const xs = xDivider.lowBits().data();
            const std::uint16_t* const ys = yDivider.lowBits().data();
            const auto scale = [=](const E& e) {
                E scaled = detail::rawCopy(e);
                scaled.x = static_cast<X>(xs[e.x]);
                scaled.y = static_cast<Y>(ys[e.y]);
                return scaled;
            };
            for (const auto& batch : waiting_) {
                detail::appendMapped(*out, batch->data(), batch->data() + batch->size(), scale);
            }
        } else {
            // Both coordinates in one vector operation: the multiplication where
            // both reciprocals are proved, else the division itself for both.
            using Pair = double __attribute__((vector_size(16)));
            using Truncated = std::int32_t __attribute__((vector_size(8)));
            const auto scaleBy = [&](auto operation) {
                const auto scale = [=](const E& e) {
                    E scaled = detail::rawCopy(e);
                    const Truncated q = __builtin_convertvector(
                        operation(Pair{static_cast<double>(e.x), static_cast<double>(e.y)}), Truncated);
                    scaled.x = static_cast<X>(q[0]);
                    scaled.y = static_cast<Y>(q[1]);
                    return scaled;
                };
                for (const auto& batch : waiting_) {
                    detail::appendMapped(*out, batch->data(), batch->data() + batch->size(), scale);
                }
            };
            if (xDivider.multiplies() && yDivider.multiplies()) {
                const Pair by{xDivider.reciprocal(), yDivider.reciprocal()};
                scaleBy([by](Pair v) { return v * by; });
            } else {
                const Pair by{xDivider.divisor(), yDivider.divisor()};
                scaleBy([by](Pair v) { return v / by; });
            }
        }
        waiting_.clear();
        this->forwardResult(std::move(out));
    }

private:
    iris::NodeMutex mutex;
    detail::CoordinateDivider yDivider;
    detail::CoordinateDivider xDivider;
    std::vector<Batch> waiting_;
    BatchPool<E> outputs_;
};

} // namespace graph::nodes
