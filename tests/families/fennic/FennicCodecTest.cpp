// What fennic's instance of the word codec makes its own: the timestamps every output
// kind carries, read-backs without one, the Spike's timestamp in the upper half of its
// input word and its refusal, and the power monitors' samples as measurements.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "fennic/EventCodec.hpp"
#include "fennic/MonitorData.hpp"

namespace {
using namespace fennic::event;

constexpr std::uint64_t high(std::uint32_t timestamp) { return std::uint64_t{timestamp} << 32; }
constexpr std::uint64_t kind(std::uint64_t k) { return 1u << 27 | k << 24; }

template <class F>
std::string refusal(F&& f)
{
    try {
        f();
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "accepted";
}

TEST(FennicCodec, EveryOutputKindCarriesTheTimestampOfTheHighHalf)
{
    struct Row {
        std::uint64_t word;
        OutputEvent expected;
    };
    const std::uint32_t t = 0xFEDCBA98;
    const std::vector<Row> rows = {
        {high(t) | 2u << 24 | 5u << 14 | 6u << 7 | 7, Spike{2, 5, 6, 7, t}},
        {high(t) | kind(0) | 5u << 14, Spike{8, 5, 0, 0, t}},
        {high(t) | kind(1) | 1u << 14 | 3u << 7 | 4, DvsEvent{true, 3, 4, 9, t}},
        {high(t) | kind(2) | 3u << 7 | 4, DvsEvent{false, 3, 4, 10, t}},
        {high(t) | kind(3) | 0x1ABCDE, InputInterfaceEvent{0x1ABCDE, false, t}},
        {high(t) | kind(4) | 0x1ABCDE, InputInterfaceEvent{0xABCDE, true, t}},
        {high(t) | kind(5) | 9u << 17 | 1u << 16 | 0xFFFE, NeuronValue{9, true, -2, t}},
        {high(t) | kind(6) | 9u << 17 | 0x7FFF, BiasValue{9, false, 32767, t}},
        {high(t) | kind(7) | 0xABu << 9 | 1u << 8 | 0x80, WeightValue{0xAB, true, -128, t}},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(Codec::decodeOutputEvent(rows[i].word), rows[i].expected) << "row " << i;
        // The same word with another stamp is another event.
        EXPECT_NE(Codec::decodeOutputEvent(rows[i].word ^ high(1)), rows[i].expected) << "row " << i;
    }
}

TEST(FennicCodec, RegisterAndMemoryReadBacksHaveTimestampZero)
{
    const std::uint64_t upper = high(0xFFFFFFFF);
    EXPECT_EQ(Codec::decodeRegisterValueEvent(upper | 13u << 22 | 63u << 16 | 0x1FF), OutputEvent(RegisterValue{13, 63, 0x1FF, 0}));
    EXPECT_EQ(Codec::decodeMemoryValueEvent(upper | 12u << 22 | 0x1ABCu << 9 | 0x155),
              OutputEvent(MemoryValue{12, 0x1ABC, 0x155, 0}));
}

TEST(FennicCodec, SpikeTimestampGoesToTheUpperHalfAndIsNotReadBack)
{
    const std::uint64_t place = 0x18000000000 | 1u << 24 | 2u << 14 | 3u << 7 | 4;
    EXPECT_EQ(Codec::encodeInputInterfaceEvent(Spike{1, 2, 3, 4, 0}), place);
    EXPECT_EQ(Codec::encodeInputInterfaceEvent(Spike{1, 2, 3, 4, 5}), place | high(5));
    EXPECT_EQ(Codec::encodeInputInterfaceEvent(Spike{1, 2, 3, 4, 63}), place | high(63));
    // The decoder reads bits 28-37 as the low part: 5 at bit 32 comes back as 5 << 4.
    EXPECT_EQ(Codec::decodeInputEvent(place | high(5), true), InputEvent(Spike{1, 2, 3, 4, 5u << 4}));
    EXPECT_EQ(Codec::decodeInputEvent(place | high(5), false), InputEvent(RouterEvent{1, 2, 3, 4}));
    EXPECT_EQ(Codec::decodeInputEvent(place, true), InputEvent(Spike{1, 2, 3, 4, 0}));
}

TEST(FennicCodec, ASpikeWhoseTimestampWouldReachTheSelectorIsRefused)
{
    // At 64 the stamp would set bit 38 and turn the word into a sensor-pixel command.
    for (const std::uint32_t timestamp : {64u, 0x80000000u, 0xFFFFFFFFu}) {
        const InputEvent spike = Spike{1, 2, 3, 4, timestamp};
        const std::string expected =
            "Spike.timestamp = " + std::to_string(timestamp) + " does not fit its 6-bit field (0 to 63)";
        EXPECT_EQ(refusal([&] { Codec::encodeInputInterfaceEvent(spike); }), expected);
        EXPECT_EQ(refusal([&] { Codec::checkEncodable(spike); }), expected);
        std::vector<std::uint64_t> words{7};
        const std::vector<InputEvent> batch{RouterEvent{}, spike};
        EXPECT_EQ(refusal([&] { Codec::encodeInputInterfaceEvents(batch, words); }), expected);
        EXPECT_EQ(words, std::vector<std::uint64_t>{7});
    }
    // 63 is the largest stamp that stays below the selector.
    EXPECT_EQ(refusal([] { Codec::checkEncodable(InputEvent{Spike{0, 0, 0, 0, 63}}); }), "accepted");
}

TEST(FennicCodec, MonitorSamplesBecomeMeasurementsOfTheirChannel)
{
    namespace ina226 = tolvane::monitor::ina226;
    const std::vector<ina226::OutputEvent> samples = {
        ina226::RegisterValue{2, 0x1234}, ina226::BusVoltageValue{1.25}, ina226::ShuntVoltageValue{0.001},
        ina226::CurrentValue{0.5},        ina226::PowerValue{0.625},     ina226::BusVoltageValue{-0.0},
    };
    const auto measurements = decodeMonitorData(4, samples);
    ASSERT_EQ(measurements.size(), 4u);
    const auto expect = [&](std::size_t i, std::size_t index, double value) {
        ASSERT_EQ(measurements[i].index(), index) << i;
        std::visit(
            [&](const auto& m) {
                EXPECT_EQ(m.channel, 4) << i;
                EXPECT_EQ(m.value, value) << i;
            },
            measurements[i]);
    };
    expect(0, 0, 1.25);
    expect(1, 1, 0.5);
    expect(2, 2, 0.625);
    expect(3, 0, 0.0);

    EXPECT_TRUE(decodeMonitorData(1, {ina226::RegisterValue{}, ina226::ShuntVoltageValue{2.0}}).empty());
    EXPECT_TRUE(decodeMonitorData(1, {}).empty());
}

} // namespace
