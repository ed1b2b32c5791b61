// Throughput of the ocel128 word codec on one core, through the family's codec
// benchmarks: DVS words decoded (the board sends them in packets of their own, so the
// output benchmark decodes DVS words only: argument 1 gives words with every bit used),
// and pixel, filter and register events, mixed and one kind at a time, encoded with their
// field checks and (Unchecked) with the values cut to their fields instead.
#include <cstdint>
#include <random>
#include <variant>
#include <vector>

#include "ChipCodecBench.hpp"
#include "ocel128/EventCodec.hpp"

namespace {
using namespace ocel128::event;

// The codec as the generic bench sees a family.
struct Codec {
    using InputEvent = ocel128::event::InputEvent;
    using OutputEvent = ocel128::event::OutputEvent;
    static void decode(std::uint64_t word, OutputEvent& out) { out = decodeDvsEvent(word); }
    static std::vector<std::uint64_t> encode(const std::vector<InputEvent>& events)
    {
        std::vector<std::uint64_t> words;
        words.reserve(events.size());
        detail::encodeEach(events, [&](const InputEvent&, std::uint64_t word) { words.push_back(word); });
        return words;
    }
    // The same words with the values cut to their fields instead of checked.
    static std::vector<std::uint64_t> encodeUnchecked(const std::vector<InputEvent>& events)
    {
        std::vector<std::uint64_t> words;
        words.reserve(events.size());
        for (const auto& event : events) words.push_back(std::visit(detail::Encoder<detail::NoCheck>{}, event));
        return words;
    }
};

constexpr std::size_t wordCount = 1 << 20;
constexpr std::size_t eventCount = wordCount / 2;

// A sensor's stream: rising timestamps, pixels anywhere; or (mixed) any 64-bit words.
std::vector<std::uint64_t> outputWords(bool mixed)
{
    std::mt19937_64 random(21);
    std::vector<std::uint64_t> words(wordCount);
    for (std::size_t i = 0; i < wordCount; ++i)
        words[i] = mixed ? random() : (std::uint64_t{i} << 32) | (random() & 0x0F007FFF);
    return words;
}

std::uint8_t coordinate(std::mt19937& random) { return static_cast<std::uint8_t>(random() % 128); }

// Pixel kills and resets, filter cell writes and reads, register writes and reads in turn.
std::vector<InputEvent> mixedEvents()
{
    std::mt19937 random(22);
    std::vector<InputEvent> events;
    events.reserve(eventCount);
    for (std::size_t i = 0; events.size() < eventCount; ++i) {
        switch (i % 6) {
        case 0: events.push_back(KillSensorPixel{coordinate(random), coordinate(random)}); break;
        case 1: events.push_back(ResetSensorPixel{coordinate(random), coordinate(random)}); break;
        case 2:
            events.push_back(
                WriteFilterValue{static_cast<std::uint16_t>(random()), coordinate(random), coordinate(random)});
            break;
        case 3: events.push_back(ReadFilterValue{coordinate(random), coordinate(random)}); break;
        case 4:
            events.push_back(
                WriteRegisterValue{static_cast<std::uint8_t>(random() % 64), static_cast<std::uint16_t>(random() % 256)});
            break;
        default: events.push_back(ReadRegisterValue{static_cast<std::uint8_t>(random() % 64)}); break;
        }
    }
    return events;
}

// One kind of event over the whole array (or every register): each kind's checks alone.
template <class Make>
std::vector<InputEvent> everyCell(Make make)
{
    std::mt19937 random(24);
    std::vector<InputEvent> events;
    events.reserve(eventCount);
    for (std::size_t i = 0; i < eventCount; ++i)
        events.push_back(make(i, random));
    return events;
}

std::vector<InputEvent> pixelKillsAndResets()
{
    return everyCell([](std::size_t i, std::mt19937&) -> InputEvent {
        const auto y = static_cast<std::uint8_t>(i / 128 % 128), x = static_cast<std::uint8_t>(i % 128);
        if (i % 2 == 0) return KillSensorPixel{y, x};
        return ResetSensorPixel{y, x};
    });
}

std::vector<InputEvent> filterReads()
{
    return everyCell([](std::size_t i, std::mt19937&) -> InputEvent {
        return ReadFilterValue{static_cast<std::uint8_t>(i / 128 % 128), static_cast<std::uint8_t>(i % 128)};
    });
}

std::vector<InputEvent> registerWrites()
{
    return everyCell([](std::size_t i, std::mt19937& random) -> InputEvent {
        return WriteRegisterValue{static_cast<std::uint8_t>(i % 64), static_cast<std::uint16_t>(random() % 256)};
    });
}

std::vector<InputEvent> registerReads()
{
    return everyCell(
        [](std::size_t i, std::mt19937&) -> InputEvent { return ReadRegisterValue{static_cast<std::uint8_t>(i % 64)}; });
}

// A whole filter written cell by cell.
std::vector<InputEvent> filterWrites()
{
    std::mt19937 random(23);
    std::vector<InputEvent> events;
    events.reserve(eventCount);
    for (std::size_t i = 0; i < eventCount; ++i)
        events.push_back(WriteFilterValue{static_cast<std::uint16_t>(random()), static_cast<std::uint8_t>(i / 128 % 128),
                                          static_cast<std::uint8_t>(i % 128)});
    return events;
}

const bool registered = chipbench::registerCodecBenchmarks<Codec>(
    {outputWords,
     {{"EncodeMixedPixelFilterRegister", mixedEvents},
      {"EncodeFilterWrites", filterWrites},
      {"EncodePixelKillsAndResets", pixelKillsAndResets},
      {"EncodeFilterReads", filterReads},
      {"EncodeRegisterWrites", registerWrites},
      {"EncodeRegisterReads", registerReads}}});

} // namespace
