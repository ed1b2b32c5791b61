// What fennic's instance of the word codec makes its own: the Spike's timestamp in the
// upper half of its input word and its refusal (the rest of the codec is the design's
// suite, tests/cpp/chip/mireldesign/CodecSuite.hpp), and the power monitors' samples as
// measurements.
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
