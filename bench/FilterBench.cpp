// Events per second through one filter node on the calling thread: a batch is
// pushed into the node's input, one apply() runs, the output is taken from a
// destination channel. Batches of 1k, 32k and 1M camera events on a 640 x 480
// sensor; the type filter gets the same events inside a two-alternative variant.
//
// Each size rotates through distinct batches (64 at 1k and 32k, 8 at 1M to bound
// the memory), so a branch predictor cannot learn one batch by heart. Events are
// drawn from a Mersenne twister seeded with 12345, as x, y and polarity of one
// event after another, timestamps 0, 1, 2, ...; batch k holds events k n to
// (k + 1) n - 1. dv_processing_compare.py builds the same batches.
//
// `copy` is the ceiling: a new batch copied from the input, nothing tested.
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
#include "camera/CameraNodes.hpp"
#include "graph/EventConverters.hpp"
#include "graph/EventTypeFilterNode.hpp"
#include "graph/FunctionFilter.hpp"
#include "graph/MemberSelectNode.hpp"
#include "channel/Channel.hpp"

namespace benchfixture {
// A second alternative in front of the camera event, so that selecting by type has work.
struct Tick {
    std::uint32_t timestamp = 0;
};
using TaggedEvent = std::variant<Tick, camera::event::DvsEvent>;
} // namespace benchfixture

KESTRUM_MEMBERS(benchfixture::Tick, "benchfixture::Tick", (KESTRUM_MEMBER(timestamp)), (kestrum::Constructor<>{}));

KESTRUM_VARIANT("benchfixture::TaggedEvent", benchfixture::TaggedEvent);

namespace {
using camera::event::DvsEvent;
using benchfixture::TaggedEvent;
template <class E>
using Batch = std::shared_ptr<std::vector<E>>;

std::size_t distinctBatches(std::size_t n) { return n >= (1u << 20) ? 8 : 64; }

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

// The distinct batches of size n, made once per size and event type.
template <class E>
const std::vector<Batch<E>>& batchesOf(std::size_t n)
{
    static std::map<std::size_t, std::vector<Batch<E>>> cache;
    auto& batches = cache[n];
    if (batches.empty()) {
        const std::size_t count = distinctBatches(n);
        const auto events = makeEvents(n * count);
        for (std::size_t k = 0; k < count; ++k) {
            const auto first = events.begin() + static_cast<std::ptrdiff_t>(k * n);
            batches.push_back(std::make_shared<std::vector<E>>(first, first + static_cast<std::ptrdiff_t>(n)));
        }
    }
    return batches;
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

// Runs nodes in order once per iteration, the first fed the next of the distinct batches.
template <class In, class Out>
void run(benchmark::State& state, iris::NodeInterface& first, std::vector<iris::NodeInterface*> chain)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto& batches = batchesOf<In>(n);
    const auto* input = std::any_cast<std::weak_ptr<iris::Channel<Batch<In>>>>(first.getInputChannel());
    auto channel = input->lock();
    Drain<Out> drain;
    if (!chain.back()->addDestination(&drain.handle)) throw std::runtime_error("benchmark wiring refused");
    std::size_t next = 0;
    for (auto _ : state) {
        channel->push(batches[next]);
        next = next + 1 == batches.size() ? 0 : next + 1;
        for (auto* node : chain) node->apply();
        drain.take();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
    state.counters["kept"] = static_cast<double>(drain.events) / static_cast<double>(state.iterations() * n);
}

void copy(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto& batches = batchesOf<DvsEvent>(n);
    std::size_t next = 0;
    for (auto _ : state) {
        auto out = std::make_shared<std::vector<DvsEvent>>(*batches[next]);
        benchmark::DoNotOptimize(out->data());
        next = next + 1 == batches.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
    state.counters["kept"] = 1.0;
}

void typeFilter(benchmark::State& state)
{
    graph::nodes::EventTypeFilterNode<TaggedEvent> node;
    node.setDesiredType(std::string(typeName<DvsEvent>()));
    run<TaggedEvent, DvsEvent>(state, node, {&node});
}

void memberSelect(benchmark::State& state)
{
    graph::nodes::MemberSelectNode<DvsEvent> node;
    node.setWhiteList({1}, "polarity");
    run<DvsEvent, DvsEvent>(state, node, {&node});
}

// The same selection on a variant: each event is tested by its own alternative's member.
void memberSelectVariant(benchmark::State& state)
{
    graph::nodes::MemberSelectNode<TaggedEvent> node;
    node.setWhiteList({1}, "polarity");
    run<TaggedEvent, TaggedEvent>(state, node, {&node});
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

void toVantor(benchmark::State& state)
{
    const auto node = graph::nodes::cameraToVantorConverter();
    run<DvsEvent, vantor::Event>(state, *node, {node.get()});
}

void sizes(benchmark::internal::Benchmark* b) { b->Arg(1 << 10)->Arg(1 << 15)->Arg(1 << 20); }

} // namespace

BENCHMARK(copy)->Apply(sizes);
BENCHMARK(typeFilter)->Apply(sizes);
BENCHMARK(memberSelect)->Apply(sizes);
BENCHMARK(memberSelectVariant)->Apply(sizes);
BENCHMARK(crop)->Apply(sizes);
BENCHMARK(decimate)->Apply(sizes);
BENCHMARK(rescale)->Apply(sizes);
BENCHMARK(cropDecimateRescale)->Apply(sizes);
BENCHMARK(toVantor)->Apply(sizes);
