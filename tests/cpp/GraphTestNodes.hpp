#pragma once
// Small nodes for the graph tests, on a small event record of their own.
#include <any>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "iris/FilterInterface.hpp"

namespace graphtest {

struct Event {
    int x = 0;
    int y = 0;
    friend bool operator==(const Event&, const Event&) = default;
};

using Batch = std::shared_ptr<std::vector<Event>>;
using OtherBatch = std::shared_ptr<std::vector<double>>;

inline Batch batchOf(std::vector<Event> events) { return std::make_shared<std::vector<Event>>(std::move(events)); }

// Takes everything waiting in a channel of T, without waiting.
template <class T>
std::vector<T> drain(iris::Channel<T>& channel)
{
    std::vector<T> out;
    while (auto item = channel.tryReceive()) out.push_back(std::move(*item));
    return out;
}

// A filter that passes its input on unchanged, and can be fed from the test.
template <class In = Batch, class Out = Batch>
class Relay : public iris::FilterInterface<In, Out> {
public:
    std::function<void()> onApply;

    void apply() override
    {
        if (onApply) onApply();
        if constexpr (std::is_same_v<In, Out>) {
            for (auto& batch : drain(*this->inputChannel)) this->forwardResult(std::move(batch));
        }
    }
    void emit(Out batch) { this->forwardResult(std::move(batch)); }
    void emitBulk(std::vector<Out> batches) { this->forwardResultsInBulk(std::move(batches)); }
    std::size_t destinationCount() const { return this->destinations.size(); }
    std::vector<In> received() { return drain(*this->inputChannel); }
    std::size_t queued() const { return this->inputChannel->sizeApprox(); }
};

template <class In = Batch>
class Sink : public iris::SinkInterface<In> {
public:
    std::vector<In> received() { return drain(*this->inputChannel); }
};

template <class Out = Batch>
class Source : public iris::SourceInterface<Out> {
public:
    void emit(Out batch) { this->forwardResult(std::move(batch)); }
};

} // namespace graphtest
