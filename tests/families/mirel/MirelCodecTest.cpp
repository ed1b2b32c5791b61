// What mirel's instance of the word codec makes its own: a Spike's timestamp goes into its
// input word where the decoder reads it back (the rest of the codec is the design's
// suite, tests/cpp/chip/mireldesign/CodecSuite.hpp); and the tag's choice to leave it out.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "mirel/EventCodec.hpp"

namespace {
using namespace mirel::event;

std::string refusal(const InputEvent& event)
{
    try {
        Codec::checkEncodable(event);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "accepted";
}

TEST(MirelCodec, ASpikesTimestampGoesWhereTheFlagReadsIt)
{
    EXPECT_EQ(Codec::encodeInputInterfaceEvent(Spike{0, 0, 0, 0, 0xFFFFFFFF}),
              0x18000000000 | std::uint64_t{0x3FF} << 28 | std::uint64_t{0x3FFFFF} << 41);
    // A Spike's timestamp goes where the flag reads it; without the flag it is a router event.
    for (const Spike spike : {Spike{15, 1023, 127, 127, 0xFFFFFFFF}, Spike{3, 4, 5, 6, 0x12345678}, Spike{}}) {
        const std::uint64_t word = Codec::encodeInputInterfaceEvent(spike);
        EXPECT_EQ(Codec::decodeInputEvent(word, true), InputEvent(spike));
        EXPECT_EQ(Codec::decodeInputEvent(word, false), InputEvent(RouterEvent{spike.layer, spike.feature, spike.y, spike.x}));
    }
    // Every timestamp fits.
    EXPECT_EQ(refusal(Spike{15, 1023, 127, 127, 0xFFFFFFFF}), "accepted");
}

// A family that leaves the Spike's timestamp out of its input word.
struct UntimedTag : mirel::Tag {
    static constexpr bool spikeTimestampInInputWord = false;
};

TEST(MirelCodec, TheTagChoosesWhetherASpikeCarriesItsTimestamp)
{
    const InputEvent spike = Spike{1, 2, 3, 4, 0xFFFFFFFF};
    const chip::mireldesign::event::InputEvent<UntimedTag> untimed =
        chip::mireldesign::event::Spike<UntimedTag>{1, 2, 3, 4, 0xFFFFFFFF};
    EXPECT_EQ(chip::mireldesign::Codec<UntimedTag>::encodeInputInterfaceEvent(untimed),
              Codec::encodeInputInterfaceEvent(RouterEvent{1, 2, 3, 4}));
    EXPECT_NE(Codec::encodeInputInterfaceEvent(spike), Codec::encodeInputInterfaceEvent(RouterEvent{1, 2, 3, 4}));
}

} // namespace
