// Throughput of the mirel2 word codec on one core, through the family's codec
// benchmarks: spikes and mixed output words, router events and configuration writes.
#include <cstdint>
#include <random>
#include <vector>

#include "ChipCodecBench.hpp"
#include "CnnOutputWords.hpp"
#include "mirel2/Mirel2Family.hpp"

namespace {
using namespace mirel2::event;

constexpr std::size_t wordCount = 1 << 20;

std::vector<std::uint64_t> outputWords(bool mixed) { return chipbench::cnnOutputWords(wordCount, mixed); }

// Spikes injected into the routing: short runs to one layer and feature, and DVS events.
std::vector<InputEvent> routerEvents()
{
    std::mt19937 random(11);
    std::vector<InputEvent> events;
    events.reserve(wordCount / 2);
    while (events.size() < wordCount / 2) {
        const auto layer = static_cast<std::uint8_t>(random() % 9);
        const auto feature = static_cast<std::uint16_t>(random() % 64);
        for (unsigned n = 1 + random() % 8; n > 0; --n)
            events.push_back(RouterEvent{layer, feature, static_cast<std::uint8_t>(random() % 128),
                                         static_cast<std::uint8_t>(random() % 128)});
        for (unsigned n = random() % 4; n > 0; --n)
            events.push_back(DvsEvent{(random() & 1) != 0, static_cast<std::uint8_t>(random()),
                                      static_cast<std::uint8_t>(random()), 0});
    }
    return events;
}

// What a configuration writes: registers between layers, then weights, biases and states.
std::vector<InputEvent> configurationEvents()
{
    std::mt19937 random(13);
    std::vector<InputEvent> events;
    events.reserve(wordCount / 2);
    for (std::uint8_t layer = 0; events.size() < wordCount / 2; layer = static_cast<std::uint8_t>((layer + 1) % 9)) {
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

// The family's codec, and beside it the same encoder without the field checks.
struct Codec : mirel2::Family {
    static Words encodeUnchecked(const std::vector<InputEvent>& events)
    {
        return encodeCheckedInputInterfaceEvents(events);
    }
};

const bool registered = chipbench::registerCodecBenchmarks<Codec>(
    {outputWords, {{"EncodeRouterEvents", routerEvents}, {"EncodeConfigurationEvents", configurationEvents}}});

} // namespace
