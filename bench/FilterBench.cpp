// Events per second through one filter node on the calling thread: a batch is
// pushed into the node's input, one apply() runs, the output is taken from a
// destination channel. Batches of 1k, 32k and 1M camera events on a 640 x 480
// sensor; the type filter gets the same events inside a two-alternative variant.
#include <benchmark/benchmark.h>

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "camera/event/DvsEvent.hpp"
#include "corvex1/Corvex1Event.hpp"
#include "camera/CameraNodes.hpp"
#include "graph/EventTypeFilterNode.hpp"
#include "graph/MemberSelectNode.hpp"
#include "channel/Channel.hpp"

namespace benchfixture {
using TaggedEvent = std::variant<corvex1::TimestampWrapEvent, camera::event::DvsEvent>;
}

KESTRUM_VARIANT("benchfixture::TaggedEvent", benchfixture::TaggedEvent);

namespace {
using camera::event::DvsEvent;
template <class E>
using Batch = std::shared_ptr<std::vector<E>>;

std::vector<DvsEvent> makeEvents(std::size_t n)
{
    std::mt19937 random(12345);
    std::vector<DvsEvent> events(n);
    for (std::size_t i = 0; i < n; ++i) {
        events[i].x = static_cast<std::uint16_t>(random() % 640);
        events[i].y = static_cast<std::uint16_t>(random() % 480);
        events[i].polarity = (random() & 1u) != 0;
        events[i].timestamp = static_cast<std::int64_t>(i);
    }
    return events;
}

template <class E>
Batch<E> batchOf(std::size_t n)
{
    static std::map<std::size_t, Batch<E>> cache;
    auto& batch = cache[n];
    if (!batch) {
        const auto events = makeEvents(n);
        batch = std::make_shared<std::vector<E>>(events.begin(), events.end());
    }
    return batch;
}

// The end of the measured chain: keeps nothing, counts what arrived.
template <class E>
struct Drain {
    std::shared_ptr<iris::Channel<Batch<E>>> channel = std::make_shared<iris::Channel<Batch<E>>>();
    std::any handle = std::weak_ptr<iris::Channel<Batch<E>>>(channel);
    std::size_t events = 0;

    void take()
    {
        while (auto batch = channel->tryReceive()) events += (*batch)->size();
    }
};

template <class E>
void wire(iris::NodeInterface& from, const std::any* to)
{
    if (!from.addDestination(to)) throw std::runtime_error("benchmark wiring refused");
}

// Runs nodes in order once per iteration, the first fed a shared batch of n events.
template <class In, class Out>
void run(benchmark::State& state, iris::NodeInterface& first, std::vector<iris::NodeInterface*> chain)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto batch = batchOf<In>(n);
    const auto* input = std::any_cast<std::weak_ptr<iris::Channel<Batch<In>>>>(first.getInputChannel());
    auto channel = input->lock();
    Drain<Out> drain;
    wire<Out>(*chain.back(), &drain.handle);
    for (auto _ : state) {
        channel->push(batch);
        for (auto* node : chain) node->apply();
        drain.take();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
    state.counters["kept"] = static_cast<double>(drain.events) / static_cast<double>(state.iterations() * n);
}

void typeFilter(benchmark::State& state)
{
    graph::nodes::EventTypeFilterNode<benchfixture::TaggedEvent> node;
    node.setDesiredType(std::string(typeName<DvsEvent>()));
    run<benchfixture::TaggedEvent, DvsEvent>(state, node, {&node});
}

void memberSelect(benchmark::State& state)
{
    graph::nodes::MemberSelectNode<DvsEvent> node;
    node.setWhiteList({1}, "polarity");
    run<DvsEvent, DvsEvent>(state, node, {&node});
}

void crop(benchmark::State& state)
{
    graph::nodes::EventCropNode<DvsEvent> node;
    node.setROI(160, 120, 479, 359);
    run<DvsEvent, DvsEvent>(state, node, {&node});
}

void decimate(benchmark::State& state)
{
    graph::nodes::EventDecimateNode<DvsEvent> node;
    node.setDecimationFraction(4, 1);
    run<DvsEvent, DvsEvent>(state, node, {&node});
}

void rescale(benchmark::State& state)
{
    graph::nodes::EventRescaleNode<DvsEvent> node;
    node.setRescalingCoefficients(2.0, 2.0);
    run<DvsEvent, DvsEvent>(state, node, {&node});
}

void cropDecimateRescale(benchmark::State& state)
{
    graph::nodes::EventCropNode<DvsEvent> cropNode;
    graph::nodes::EventDecimateNode<DvsEvent> decimateNode;
    graph::nodes::EventRescaleNode<DvsEvent> rescaleNode;
    cropNode.setROI(160, 120, 479, 359);
    decimateNode.setDecimationFraction(4, 1);
    rescaleNode.setRescalingCoefficients(2.0, 2.0);
    if (!cropNode.connectTo(decimateNode) || !decimateNode.connectTo(rescaleNode))
        throw std::runtime_error("benchmark wiring refused");
    run<DvsEvent, DvsEvent>(state, cropNode, {&cropNode, &decimateNode, &rescaleNode});
}

void sizes(benchmark::internal::Benchmark* b) { b->Arg(1 << 10)->Arg(1 << 15)->Arg(1 << 20); }

} // namespace

BENCHMARK(typeFilter)->Apply(sizes);
BENCHMARK(memberSelect)->Apply(sizes);
BENCHMARK(crop)->Apply(sizes);
BENCHMARK(decimate)->Apply(sizes);
BENCHMARK(rescale)->Apply(sizes);
BENCHMARK(cropDecimateRescale)->Apply(sizes);
