// Throughput of the mirel2b word codec on one core, through the family's codec
// benchmarks: spikes and mixed output words (kind 10's DVS filter results among them),
// router runs with and without a change of destination at every event, memory writes
// and DVS filter cell writes, each with the field checks and without.
#include <cstdint>
#include <random>
#include <vector>

#include "ChipCodecBench.hpp"
#include "CnnOutputWords.hpp"
#include "mirel2b/EventCodec.hpp"

namespace {
using namespace mirel2b::event;

// The codec as the generic bench sees a family.
struct Codec {
    using InputEvent = mirel2b::event::InputEvent;
    using OutputEvent = mirel2b::event::OutputEvent;
    static void decode(std::uint64_t word, OutputEvent& out) { decodeOutputEventInto(word, out); }
    static Words encode(const std::vector<InputEvent>& events) { return encodeInputInterfaceEvents(events); }
    // The same encoder without the field checks.
    static Words encodeUnchecked(const std::vector<InputEvent>& events)
    {
        return encodeCheckedInputInterfaceEvents(events);
    }
};

constexpr std::size_t wordCount = 1 << 20;
constexpr std::size_t eventCount = wordCount / 2;

std::vector<std::uint64_t> outputWords(bool mixed) { return chipbench::cnnOutputWords(wordCount, mixed); }

RouterEvent randomSpike(std::mt19937& random, std::uint8_t layer, std::uint16_t feature)
{
    return RouterEvent{layer, feature, static_cast<std::uint8_t>(random() % 128),
                       static_cast<std::uint8_t>(random() % 128)};
}

// Runs of 256 spikes to one destination.
std::vector<InputEvent> routerRuns()
{
    std::mt19937 random(11);
    std::vector<InputEvent> events;
    events.reserve(eventCount);
    while (events.size() < eventCount) {
        const auto layer = static_cast<std::uint8_t>(random() % 9);
        const auto feature = static_cast<std::uint16_t>(random() % 1024);
        for (unsigned n = 0; n < 256; ++n) events.push_back(randomSpike(random, layer, feature));
    }
    return events;
}

// Every spike to another destination than the one before.
std::vector<InputEvent> routerDestinationChanges()
{
    std::mt19937 random(12);
    std::vector<InputEvent> events;
    events.reserve(eventCount);
    for (std::size_t i = 0; i < eventCount; ++i)
        events.push_back(randomSpike(random, static_cast<std::uint8_t>(i % 9), static_cast<std::uint16_t>(i % 1000)));
    return events;
}

// What a configuration writes: registers between layers, then weights, biases and states.
std::vector<InputEvent> memoryWrites()
{
    std::mt19937 random(13);
    std::vector<InputEvent> events;
    events.reserve(eventCount);
    for (std::uint8_t layer = 0; events.size() < eventCount; layer = static_cast<std::uint8_t>((layer + 1) % 9)) {
        for (std::uint8_t index = 0; index < 16; ++index)
            events.push_back(WriteRegisterValue{layer, 2, index, static_cast<std::uint16_t>(random() & 0xFF)});
        for (std::uint32_t address = 0; address < 4096; ++address)
            events.push_back(WriteWeightValue{layer, address, false, static_cast<std::int8_t>(random())});
        for (std::uint32_t address = 0; address < 64; ++address)
            events.push_back(WriteBiasValue{layer, address, false, static_cast<std::int16_t>(random())});
        for (std::uint32_t address = 0; address < 4096; ++address)
            events.push_back(WriteNeuronValue{layer, address, false, static_cast<std::int16_t>(random())});
    }
    return events;
}

// The DVS filter's cells written row by row.
std::vector<InputEvent> filterWrites()
{
    std::mt19937 random(14);
    std::vector<InputEvent> events;
    events.reserve(eventCount);
    for (std::size_t i = 0; i < eventCount; ++i)
        events.push_back(WriteFilterValue{static_cast<std::uint8_t>(i % 128), static_cast<std::uint8_t>(i / 128 % 128),
                                          static_cast<std::uint16_t>(random())});
    return events;
}

const bool registered = chipbench::registerCodecBenchmarks<Codec>(
    {outputWords,
     {{"EncodeRouterRuns", routerRuns},
      {"EncodeRouterDestinationChanges", routerDestinationChanges},
      {"EncodeMemoryWrites", memoryWrites},
      {"EncodeFilterWrites", filterWrites}}});

} // namespace
