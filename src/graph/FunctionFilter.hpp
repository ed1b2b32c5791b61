#pragma once
// A filter node that turns every input batch into one output batch through a
// fixed function. Batch boundaries survive: n batches in give n batches out,
// empty ones included, in arrival order.
#include <functional>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "graph/BatchPool.hpp"
#include "graph/Drain.hpp"
#include "iris/FilterInterface.hpp"

namespace graph::nodes {

namespace detail {
template <class T>
struct PooledBatch : std::false_type {
    using Events = void;
};
template <class E>
struct PooledBatch<std::shared_ptr<std::vector<E>>> : std::true_type {
    using Events = std::vector<E>;
};
} // namespace detail

template <class In, class Out>
class FunctionFilter : public iris::FilterInterface<In, Out> {
public:
    using Function = std::function<Out(const In&)>;
    // For batch outputs: appends the converted events to an empty batch whose memory
    // the node uses again once every receiver has let go of it.
    using Fill = std::function<void(const In&, typename detail::PooledBatch<Out>::Events&)>;

    explicit FunctionFilter(Function function) : function_(std::move(function))
    {
        if (!function_) throw std::invalid_argument("FunctionFilter needs a function");
    }

    template <class F>
        requires(detail::PooledBatch<Out>::value && std::is_constructible_v<Fill, F> &&
                 !std::is_constructible_v<Function, F>)
    explicit FunctionFilter(F fill)
    {
        Fill f(std::move(fill));
        if (!f) throw std::invalid_argument("FunctionFilter needs a function");
        function_ = [f = std::move(f), pool = BatchPool<typename Out::element_type::value_type>()](const In& in) {
            auto out = pool.take();
            f(in, *out);
            return out;
        };
    }

    // Never waits: with nothing in the channel, nothing is sent.
    void apply() override
    {
        std::vector<Out> results;
        detail::drainWaiting(*this->inputChannel, [&](const In& batch) { results.push_back(function_(batch)); });
        this->forwardResultsInBulk(std::move(results));
    }

private:
    Function function_;
};

// A new node of type T in its default state, as the factory hands nodes out.
template <class T>
std::unique_ptr<iris::NodeInterface> defaultConstructibleFilter()
{
    return std::make_unique<T>();
}

} // namespace graph::nodes
