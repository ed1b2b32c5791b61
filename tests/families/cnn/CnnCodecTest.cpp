// The output words every CNN chip sends (kinds 0 to 9 and 11 to 15, and a DVS event in
// kind 10) and the resolution of its reply words against the requests they answer, run
// on each family's codec. The DVS block's other words in kind 10, and the requests of a
// family's own, are tested with the family.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "CnnFamilies.hpp"
#include "Mirel2bTestEquality.hpp"
#include "mirel2/EventCodec.hpp"
#include "mirel2b/EventCodec.hpp"

namespace {

// Each family's codec, under one set of names.
template <class T>
struct Codec;
template <>
struct Codec<cnn::Mirel2> {
    static mirel2::event::OutputEvent decode(std::uint64_t word) { return mirel2::event::decodeOutputEvent(word); }
    template <class Settle>
    static void run(const std::uint8_t* in, std::size_t count, mirel2::event::OutputEvent* out, Settle&& settle,
                    bool wide)
    {
        if (wide) mirel2::event::decodeOutputRun(in, count, out, settle);
        else chip::cnn::decodeOutputRun<mirel2::event::OutputWordTraits>(in, count, out, settle, false);
    }
    static auto resolve(std::uint32_t value, const mirel2::event::InputEvent& request)
    {
        return mirel2::event::decodeContextSensitiveEvent({value}, request);
    }
    static auto readout(std::uint32_t value)
    {
        return mirel2::event::decodeContextSensitiveEventAsReadoutEvent({value});
    }
    static auto encode(const mirel2::event::InputEvents& events)
    {
        return mirel2::event::encodeInputInterfaceEvents(events);
    }
};
template <>
struct Codec<cnn::Mirel2b> {
    static mirel2b::event::OutputEvent decode(std::uint64_t word) { return mirel2b::event::decodeOutputEvent(word); }
    template <class Settle>
    static void run(const std::uint8_t* in, std::size_t count, mirel2b::event::OutputEvent* out, Settle&& settle,
                    bool wide)
    {
        if (wide) mirel2b::event::decodeOutputRun(in, count, out, settle);
        else chip::cnn::decodeOutputRun<mirel2b::event::OutputWordTraits>(in, count, out, settle, false);
    }
    static auto resolve(std::uint32_t value, const mirel2b::event::InputEvent& request)
    {
        return mirel2b::event::decodeContextSensitiveEvent({value}, request);
    }
    static auto readout(std::uint32_t value)
    {
        return mirel2b::event::decodeContextSensitiveEventAsReadoutEvent({value});
    }
    static auto encode(const mirel2b::event::InputEvents& events)
    {
        return mirel2b::event::encodeInputInterfaceEvents(events);
    }
};

template <class T>
struct CnnCodec : ::testing::Test {};
TYPED_TEST_SUITE(CnnCodec, cnn::Families, cnn::FamilyName);

constexpr std::uint64_t kind(std::uint64_t k) { return k << 22; }

TYPED_TEST(CnnCodec, OutputWordsDecodeByTheirKind)
{
    using F = typename TypeParam::F;
    using OutputEvent = typename TypeParam::OutputEvent;
    using Spike = chip::cnn::event::Spike<F>;
    using DvsEvent = chip::cnn::event::DvsEvent<F>;
    using InputInterfaceEvent = chip::cnn::event::InputInterfaceEvent<F>;
    using S2PMonitorEvent = chip::cnn::event::S2PMonitorEvent<F>;
    using NeuronValue = chip::cnn::event::NeuronValue<F>;
    using BiasValue = chip::cnn::event::BiasValue<F>;
    using WeightValue = chip::cnn::event::WeightValue<F>;
    using ContextSensitiveEvent = chip::cnn::event::ContextSensitiveEvent<F>;
    using C = Codec<TypeParam>;

    const std::uint64_t dvs = kind(10) | 1u << 14 | 100u << 7 | 50 | std::uint64_t{7} << 32;
    const std::vector<std::pair<std::uint64_t, OutputEvent>> cases = {
        {(10ull << 32) | 0x8050C4, Spike{2, 5, 3, 4, 10}},
        {0, Spike{0, 0, 0, 0, 0}},
        {kind(0) | 0x3FFFFF, Spike{0, 0x3FF, 63, 63, 0}},
        {kind(3) | 341u << 12 | 42u << 6 | 21 | std::uint64_t{4660} << 32, Spike{3, 341, 42, 21, 4660}},
        // Bits 26-31 name nothing.
        {(0xFFFFFFFFull << 32) | (0x3Full << 26) | kind(8) | (1 << 12), Spike{8, 1, 0, 0, 0xFFFFFFFF}},
        {(7ull << 32) | kind(9) | (1 << 14) | (3 << 7) | 4, Spike{9, 1, 3, 4, 7}},
        {kind(9) | 1u << 14 | 85u << 7 | 35 | std::uint64_t{16} << 32, Spike{9, 1, 85, 35, 16}},
        // Kind 10 with bits 19-21 clear: a DVS event, which keeps the time.
        {(7ull << 32) | kind(10) | (1 << 14) | (3 << 7) | 4, DvsEvent{true, 3, 4, 7}},
        {dvs, DvsEvent{true, 100, 50, 7}},
        // The time stamp is dropped from kind 11 on; bit 21 means nothing to kind 11.
        {(5ull << 32) | kind(11) | (1 << 21) | 0x54321, InputInterfaceEvent{0x54321, false}},
        {kind(11) | 703710, InputInterfaceEvent{703710, false}},
        {kind(12) | 0x54321, InputInterfaceEvent{0x54321, true}},
        {kind(12) | 703710, InputInterfaceEvent{703710, true}},
        {kind(12) | (1 << 21) | (1 << 20) | 0x54321, S2PMonitorEvent{0x54321}},
        {kind(12) | 1u << 21 | 703710, S2PMonitorEvent{703710}},
        {kind(13) | (5 << 17) | (1 << 16) | 0xFFFE, NeuronValue{5, true, -2}},
        {kind(13) | 17u << 17 | 1u << 16 | 65534, NeuronValue{17, true, -2}},
        {kind(14) | (31 << 17) | 0x8000, BiasValue{31, false, -32768}},
        {kind(14) | 3u << 17 | 0x8000, BiasValue{3, false, -32768}},
        {kind(15) | (9 << 9) | (1 << 8) | 0xFF, WeightValue{9, true, -1}},
        {kind(15) | (255 << 9) | 0x7F, WeightValue{255, false, 127}},
        {kind(15) | 165u << 9 | 1u << 8 | 128, WeightValue{165, true, -128}},
        {kind(15) | (1 << 21) | 0x12345, ContextSensitiveEvent{0x12345}},
        {kind(15) | 1u << 21 | 4660, ContextSensitiveEvent{4660}},
    };
    for (const auto& [word, event] : cases) EXPECT_EQ(C::decode(word), event) << std::hex << word;

    // Bits 26-31 never matter.
    for (std::uint64_t word : {dvs, kind(13) | 65534u, kind(15) | 1u << 21 | 4660u, kind(4) | 0x3FFFFFu})
        EXPECT_EQ(C::decode(word | 0x3Fu << 26), C::decode(word)) << std::hex << word;
}

// A packet's run of words decodes as its words do one by one, into events that held
// anything before, at any offset and length: runs of spikes two at a time, broken by other
// kinds at either place of a pair. Every event that is not a spike of layers 0 to 8 (any
// reply among them) is settled, once each and in order.
TYPED_TEST(CnnCodec, ARunOfWordsDecodesAsItsWordsOneByOne)
{
    using OutputEvent = typename TypeParam::OutputEvent;
    using Spike = chip::cnn::event::Spike<typename TypeParam::F>;
    using C = Codec<TypeParam>;
    std::mt19937_64 engine(119);
    // A word of a kind from `first` up to `last`, its other bits drawn.
    const auto draw = [&](unsigned first, unsigned last) {
        const std::uint64_t word = engine() & ~(std::uint64_t{0xF} << 22);
        return word | kind(first + engine() % (last - first + 1));
    };
    std::vector<std::vector<std::uint64_t>> runs = {{}, {kind(15) | 1u << 21 | 7}, {kind(3) | 5}};
    for (std::size_t length : {2, 3, 31, 32, 33}) {
        for (unsigned last : {8u, 9u, 15u}) {
            std::vector<std::uint64_t>& words = runs.emplace_back();
            for (std::size_t i = 0; i < length; ++i) words.push_back(draw(0, last));
        }
        // One other kind at each place of a run of spikes.
        for (std::size_t at = 0; at < length; ++at) {
            std::vector<std::uint64_t>& words = runs.emplace_back();
            for (std::size_t i = 0; i < length; ++i) words.push_back(i == at ? draw(9, 15) : draw(0, 8));
        }
    }
    // Four words at a time where this processor can, and two at a time.
    for (const bool wide : {true, false}) {
        for (const auto& words : runs) {
            for (std::size_t offset : {0, 1}) {
                std::vector<std::uint8_t> bytes(offset + 8 * words.size());
                if (!words.empty()) std::memcpy(bytes.data() + offset, words.data(), 8 * words.size());
                std::vector<OutputEvent> expected;
                for (std::uint64_t word : words) expected.push_back(C::decode(word));
                // What the events held before: other alternatives, and spikes with every field set.
                std::vector<OutputEvent> events;
                for (std::size_t i = 0; i < words.size(); ++i)
                    events.push_back(i % 2 != 0 ? C::decode(kind(13) | 0xFFFF)
                                                : OutputEvent(Spike{255, 0xFFFF, 255, 255, 0xFFFFFFFF}));
                std::vector<std::size_t> settled;
                C::run(bytes.data() + offset, words.size(), events.data(), [&](std::size_t i) { settled.push_back(i); },
                       wide);
                EXPECT_EQ(events, expected)
                    << words.size() << " words at offset " << offset << (wide ? "" : ", two at a time");
                std::vector<std::size_t> others;
                for (std::size_t i = 0; i < words.size(); ++i) {
                    const Spike* spike = std::get_if<Spike>(&expected[i]);
                    if (spike == nullptr || spike->layer > 8) others.push_back(i);
                }
                for (std::size_t i = 1; i < settled.size(); ++i) ASSERT_LT(settled[i - 1], settled[i]);
                EXPECT_TRUE(std::includes(settled.begin(), settled.end(), others.begin(), others.end()))
                    << words.size() << " words at offset " << offset << (wide ? "" : ", two at a time");
            }
        }
    }
}

TYPED_TEST(CnnCodec, RepliesResolveAgainstTheirRequests)
{
    using F = typename TypeParam::F;
    using OutputEvent = typename TypeParam::OutputEvent;
    using InputEvent = typename TypeParam::InputEvent;
    using namespace chip::cnn::event;
    using C = Codec<TypeParam>;

    // 0x1ABCD: the register's data is the low byte, a memory's the low nine bits.
    EXPECT_EQ(C::resolve(0x1ABCD, ReadRegisterValue<F>{1, 2, 3}), OutputEvent(RegisterValue<F>{1, 2, 3, 0xCD}));
    // For a write, the data is what the chip sent back.
    EXPECT_EQ(C::resolve(0x1ABCD, WriteRegisterValue<F>{4, 1, 2, 0x11}), OutputEvent(RegisterValue<F>{4, 1, 2, 0xCD}));
    EXPECT_EQ(C::resolve(0x1ABCD, ReadMemoryValue<F>{1, 2, 3, 1, 0x1234}),
              OutputEvent(MemoryValue<F>{1, 2, 3, 0x1234, 0x1CD}));
    for (std::uint32_t value : {511u, 1023u}) {
        EXPECT_EQ(C::resolve(value, ReadRegisterValue<F>{3, 1, 7}), OutputEvent(RegisterValue<F>{3, 1, 7, 255}));
        EXPECT_EQ(C::resolve(value, WriteRegisterValue<F>{3, 1, 7, 9}), OutputEvent(RegisterValue<F>{3, 1, 7, 255}));
        EXPECT_EQ(C::resolve(value, ReadMemoryValue<F>{1, 2, 4, 1, 100}),
                  OutputEvent(MemoryValue<F>{1, 2, 4, 100, 511}));
    }
    EXPECT_EQ(C::readout(0x1ABCD), OutputEvent(ReadoutValue<F>{0x1ABCD}));
    EXPECT_EQ(C::readout(0xFFFFFFFF), OutputEvent(ReadoutValue<F>{0x1FFFFF}));

    for (const InputEvent& request : {InputEvent{ReadNeuronValue<F>{}}, InputEvent{RouterEvent<F>{}},
                                      InputEvent{WriteMemoryValue<F>{}}, InputEvent{DvsEvent<F>{}}}) {
        for (std::uint32_t value : {0x1ABCDu, 1u}) {
            try {
                C::resolve(value, request);
                ADD_FAILURE() << "resolved against alternative " << request.index();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Wrong request type: it was not possible to match ContextSensitiveEvent type "
                                       "to the current request");
            }
        }
    }
}

// A batch is checked on its events' members only: bytes that an event's record does not
// hold (what a larger record left in the variant) never refuse it, and each member is
// refused from the first value past its largest, whichever of its bytes that sets, with
// the text of the event's own check.
TYPED_TEST(CnnCodec, ABatchChecksTheMembersOfItsEventsWhateverTheirOtherBytesHold)
{
    using F = typename TypeParam::F;
    using Event = typename TypeParam::InputEvent;
    using C = Codec<TypeParam>;
    namespace ev = chip::cnn::event;
    // The event, put where a neuron write with every bit set was: its bytes past the record stay set.
    const auto overFilled = [](const std::vector<Event>& events) {
        std::vector<Event> filled;
        for (const Event& event : events) {
            Event& f = filled.emplace_back(ev::WriteNeuronValue<F>{0xFF, 0xFFFFFFFF, true, -1});
            std::visit([&](const auto& e) { f.template emplace<std::decay_t<decltype(e)>>(e); }, event);
        }
        return filled;
    };
    const auto refusal = [&](const std::vector<Event>& events) -> std::string {
        try {
            C::encode(overFilled(events));
        } catch (const std::invalid_argument& e) {
            return e.what();
        }
        return "accepted";
    };
    std::vector<Event> largest = {
        ev::RouterEvent<F>{8, 1023, 127, 127},        ev::DvsEvent<F>{true, 255, 255, 0xFFFFFFFF},
        ev::KillSensorPixel<F>{127, 127},             ev::ResetSensorPixel<F>{127, 127},
        ev::WriteNeuronValue<F>{8, 0xFFFF, true, -1}, ev::ReadNeuronValue<F>{8, 0xFFFF, 31},
        ev::WriteWeightValue<F>{8, 0xFFFF, true, -1}, ev::ReadWeightValue<F>{8, 0xFFFF, 255},
        ev::WriteBiasValue<F>{8, 1023, true, -1},     ev::ReadBiasValue<F>{8, 1023, 31},
        ev::WriteRegisterValue<F>{15, 3, 15, 255},    ev::ReadRegisterValue<F>{13, 3, 15},
        ev::WriteMemoryValue<F>{3, 3, 12, 3, 8191, 511}, ev::ReadMemoryValue<F>{3, 3, 15, 3, 8191},
    };
    // mirel2b routes to any layer of four bits but the DVS input's.
    if constexpr (std::is_same_v<TypeParam, cnn::Mirel2b>)
        for (std::uint8_t layer : {12, 14, 15}) largest.push_back(ev::RouterEvent<F>{layer, 1023, 127, 127});
    for (const Event& event : largest) {
        const std::vector<Event> batch{event, event, ev::RouterEvent<F>{}, event};
        EXPECT_EQ(C::encode(overFilled(batch)), C::encode(batch)) << event.index();
    }
    const struct {
        Event event;
        const char* text;
    } overs[] = {
        {ev::RouterEvent<F>{0, 1024, 0, 0}, "RouterEvent.feature = 1024 does not fit its 10-bit field (0 to 1023)"},
        {ev::RouterEvent<F>{0, 0x83FF, 0, 0}, "RouterEvent.feature = 33791 does not fit its 10-bit field (0 to 1023)"},
        {ev::RouterEvent<F>{0, 0, 0, 128}, "RouterEvent.x = 128 does not fit its 7-bit field (0 to 127)"},
        {ev::RouterEvent<F>{13, 0, 0, 0}, "RouterEvent.layer = 13 is the DVS input's pointer, not a router destination"},
        {ev::KillSensorPixel<F>{128, 0}, "KillSensorPixel.y = 128 does not fit its 7-bit field (0 to 127)"},
        {ev::WriteWeightValue<F>{0, 0x10000, false, 0}, "WriteWeightValue.address = 65536 does not fit its 16-bit field (0 to 65535)"},
        {ev::WriteWeightValue<F>{0, 0x1000000, false, 0}, "WriteWeightValue.address = 16777216 does not fit its 16-bit field (0 to 65535)"},
        {ev::ReadBiasValue<F>{0, 0, 32}, "ReadBiasValue.monitor_tag = 32 does not fit its 5-bit field (0 to 31)"},
        {ev::WriteMemoryValue<F>{0, 0, 0, 0, 8192, 0}, "WriteMemoryValue.address = 8192 does not fit its 13-bit field (0 to 8191)"},
        {ev::WriteMemoryValue<F>{0, 0, 0, 0, 0, 512}, "WriteMemoryValue.data = 512 does not fit its 9-bit field (0 to 511)"},
    };
    for (const auto& over : overs)
        EXPECT_EQ(refusal({ev::RouterEvent<F>{}, over.event, ev::DvsEvent<F>{}}), over.text) << over.text;
    // Layers below the largest that a chip refuses, in a batch.
    if constexpr (std::is_same_v<TypeParam, cnn::Mirel2>) {
        EXPECT_EQ(refusal({ev::WriteRegisterValue<F>{14, 0, 0, 0}}),
                  "Cannot encode WriteRegisterValue for layer 14: the chip has registers in layers 0 to 8, 12, 13 and 15");
        EXPECT_EQ(refusal({ev::ReadMemoryValue<F>{0, 0, 9, 0, 0}}),
                  "Cannot encode ReadMemoryValue for layer 9: the chip has registers in layers 0 to 8, 12, 13 and 15");
        EXPECT_EQ(refusal({ev::RouterEvent<F>{12, 0, 0, 0}}),
                  "Cannot encode RouterEvent for layer 12: the chip routes to layers 0 to 8");
    }
}

} // namespace
