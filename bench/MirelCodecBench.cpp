// Throughput of the mirel word codec on one core, through the family's codec benchmarks:
// stream words decoded into a reused batch and appended, and router, neuron and weight
// batches encoded with and without the field checks.
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "ChipCodecBench.hpp"
#include "mirel/EventCodec.hpp"

namespace {
using namespace mirel::event;
using Traits = EventTraits;

// Adapts the word codec to the static interface that the shared benchmarks take as a template
// argument. It holds no state.
struct Codec {
    using InputEvent = mirel::event::InputEvent;
    using OutputEvent = mirel::event::OutputEvent;
    // Writes into the caller's event, which lets a batch be reused.
    static void decode(std::uint64_t word, OutputEvent& event) { mireldesign::decodeOutputEventInto<Traits>(word, event); }
    static std::vector<std::uint64_t> encode(const std::vector<InputEvent>& events)
    {
        // A new vector for each call, so its allocation is part of the encoding time.
        std::vector<std::uint64_t> words;
        mireldesign::encodeInputInterfaceEvents<Traits>(std::span(events), words);
        return words;
    }
    // Encodes event by event, without the batch encoder: one word per event, stored at the event's
    // own index, so the result is sized up front.
    static std::vector<std::uint64_t> encodeUnchecked(const std::vector<InputEvent>& events)
    {
        std::vector<std::uint64_t> words(events.size());
        for (std::size_t i = 0; i < events.size(); ++i)
            words[i] = mireldesign::encodeCheckedInputInterfaceEvent<Traits>(events[i]);
        return words;
    }
};

constexpr std::size_t wordCount = 1 << 20;

// Spikes of layers 0 to 7; with `mixed`, a quarter of escaped kinds (layer-8 spikes, DVS,
// input-interface, neuron, bias and weight values).
std::vector<std::uint64_t> outputWords(bool mixed)
{
    std::mt19937_64 random(7);
    std::vector<std::uint64_t> words(wordCount);
    for (std::size_t i = 0; i < words.size(); ++i) {
        // One draw supplies both choices: its low two bits pick the escape, one word in four, and
        // bits 8 to 34 fill the 27 bits below it. With the same seed, the mixed and plain streams
        // therefore differ only in bit 27.
        const std::uint64_t r = random();
        const std::uint64_t escape = mixed && (r & 3) == 0 ? 1 : 0;
        words[i] = static_cast<std::uint64_t>(i) << 32 | escape << 27 | ((r >> 8) & 0x7FFFFFF);
    }
    return words;
}

// Fields are drawn in braces, which fixes their order from left to right, so the seed gives the
// same events with any compiler.
std::vector<InputEvent> routerEvents()
{
    std::mt19937 random(11);
    std::vector<InputEvent> events(wordCount / 2);
    for (auto& event : events)
        event = RouterEvent{static_cast<std::uint8_t>(random() % 9), static_cast<std::uint16_t>(random() % 1024),
                            static_cast<std::uint8_t>(random() % 128), static_cast<std::uint8_t>(random() % 128)};
    return events;
}

// Addresses run upwards through 65536 per layer: event 70000 goes to layer 1, address 4464. The
// 524288 events fill layers 0 to 7 exactly. The flag is set on about one event in eight.
std::vector<InputEvent> neuronEvents()
{
    std::mt19937 random(13);
    std::vector<InputEvent> events(wordCount / 2);
    for (std::size_t i = 0; i < events.size(); ++i)
        events[i] = WriteNeuronValue{static_cast<std::uint8_t>(i / 65536 % 9), static_cast<std::uint32_t>(i % 65536),
                                     (random() & 7) == 0, static_cast<std::int16_t>(random())};
    return events;
}

// Same address walk as the neuron batch, but the flag stays false and the value is the low byte of
// the draw, read as signed.
std::vector<InputEvent> weightEvents()
{
    std::mt19937 random(17);
    std::vector<InputEvent> events(wordCount / 2);
    for (std::size_t i = 0; i < events.size(); ++i)
        events[i] = WriteWeightValue{static_cast<std::uint8_t>(i / 65536 % 9), static_cast<std::uint32_t>(i % 65536),
                                     false, static_cast<std::int8_t>(random())};
    return events;
}

// Initialising this constant is what registers the benchmarks, during static initialisation; its
// value is not read here. The generators are handed over as functions, not called at this point.
const bool registered = chipbench::registerCodecBenchmarks<Codec>(
    {outputWords,
     {{"EncodeRouterEvents", routerEvents}, {"EncodeNeuronEvents", neuronEvents}, {"EncodeWeightEvents", weightEvents}}});

} // namespace
