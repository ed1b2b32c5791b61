#pragma once
// A filter node that turns every input batch into one output batch through a
// fixed function. Batch boundaries survive: n batches in give n batches out,
// empty ones included, in arrival order.
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "graph/Drain.hpp"
#include "iris/FilterInterface.hpp"

namespace graph::nodes {

template <class In, class Out>
class FunctionFilter : public iris::FilterInterface<In, Out> {
public:
    using Function = std::function<Out(const In&)>;

    explicit FunctionFilter(Function function) : function_(std::move(function))
    {
        if (!function_) throw std::invalid_argument("FunctionFilter needs a function");
    }

    // Never waits: with nothing in the channel, nothing is sent.
    void apply() override
    {
        std::vector<Out> results;
        detail::drainWaiting(*this->inputChannel, [&](const In& batch) { results.push_back(function_(batch)); });
        this->forwardResultsInBulk(std::move(results));
    }

private:
    const Function function_;
};

// A new node of type T in its default state, as the factory hands nodes out.
template <class T>
std::unique_ptr<iris::NodeInterface> defaultConstructibleFilter()
{
    return std::make_unique<T>();
}

} // namespace graph::nodes
