#pragma once
// The codec benchmarks of a family built on src/chip/mireldesign (its tag T): stream words
// decoded into a reused batch and appended, and router, neuron and weight batches encoded
// with and without the field checks. The workloads are the same for every such family,
// so two families' figures compare directly.
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "ChipCodecBench.hpp"
#include "chip/mireldesign/EventCodec.hpp"

namespace mireldesignbench {

template <class T>
struct Codec {
    using Words = chip::mireldesign::Codec<T>;
    using InputEvent = typename Words::InputEvent;
    using OutputEvent = typename Words::OutputEvent;
    static void decode(std::uint64_t word, OutputEvent& event) { Words::decodeOutputEventInto(word, event); }
    static std::vector<std::uint64_t> encode(const std::vector<InputEvent>& events)
    {
        std::vector<std::uint64_t> words;
        Words::encodeInputInterfaceEvents(std::span(events), words);
        return words;
    }
    // The same batch encoder with the field checks left out.
    static std::vector<std::uint64_t> encodeUnchecked(const std::vector<InputEvent>& events)
    {
        std::vector<std::uint64_t> words;
        Words::encodeCheckedInputInterfaceEvents(std::span(events), words);
        return words;
    }
};

inline constexpr std::size_t wordCount = 1 << 20;

// Spikes of layers 0 to 7; with `mixed`, a quarter of escaped kinds (layer-8 spikes, DVS,
// input-interface, neuron, bias and weight values).
inline std::vector<std::uint64_t> outputWords(bool mixed)
{
    std::mt19937_64 random(7);
    std::vector<std::uint64_t> words(wordCount);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::uint64_t r = random();
        const std::uint64_t escape = mixed && (r & 3) == 0 ? 1 : 0;
        words[i] = static_cast<std::uint64_t>(i) << 32 | escape << 27 | ((r >> 8) & 0x7FFFFFF);
    }
    return words;
}

template <class T>
std::vector<chip::mireldesign::event::InputEvent<T>> routerEvents()
{
    using RouterEvent = chip::mireldesign::InputAt<T, chip::mireldesign::input::router>;
    std::mt19937 random(11);
    std::vector<chip::mireldesign::event::InputEvent<T>> events(wordCount / 2);
    for (auto& event : events)
        event = RouterEvent{static_cast<std::uint8_t>(random() % 9), static_cast<std::uint16_t>(random() % 1024),
                            static_cast<std::uint8_t>(random() % 128), static_cast<std::uint8_t>(random() % 128)};
    return events;
}

template <class T>
std::vector<chip::mireldesign::event::InputEvent<T>> neuronEvents()
{
    using WriteNeuronValue = chip::mireldesign::InputAt<T, chip::mireldesign::input::writeNeuron>;
    std::mt19937 random(13);
    std::vector<chip::mireldesign::event::InputEvent<T>> events(wordCount / 2);
    for (std::size_t i = 0; i < events.size(); ++i)
        events[i] = WriteNeuronValue{static_cast<std::uint8_t>(i / 65536 % 9), static_cast<std::uint32_t>(i % 65536),
                                     (random() & 7) == 0, static_cast<std::int16_t>(random())};
    return events;
}

template <class T>
std::vector<chip::mireldesign::event::InputEvent<T>> weightEvents()
{
    using WriteWeightValue = chip::mireldesign::InputAt<T, chip::mireldesign::input::writeWeight>;
    std::mt19937 random(17);
    std::vector<chip::mireldesign::event::InputEvent<T>> events(wordCount / 2);
    for (std::size_t i = 0; i < events.size(); ++i)
        events[i] = WriteWeightValue{static_cast<std::uint8_t>(i / 65536 % 9), static_cast<std::uint32_t>(i % 65536),
                                     false, static_cast<std::int8_t>(random())};
    return events;
}

template <class T>
bool registerCodecBenchmarks(std::string prefix = {})
{
    return chipbench::registerCodecBenchmarks<Codec<T>>({outputWords,
                                                         {{"EncodeRouterEvents", routerEvents<T>},
                                                          {"EncodeNeuronEvents", neuronEvents<T>},
                                                          {"EncodeWeightEvents", weightEvents<T>}},
                                                         std::move(prefix)});
}

} // namespace mireldesignbench
