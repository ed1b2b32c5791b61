// The output words every CNN chip sends (kinds 0 to 9 and 11 to 15, and a DVS event in
// kind 10) and the resolution of its reply words against the requests they answer, run
// on each family's codec. The DVS block's other words in kind 10, and the requests of a
// family's own, are tested with the family.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <utility>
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
    static auto resolve(std::uint32_t value, const mirel2::event::InputEvent& request)
    {
        return mirel2::event::decodeContextSensitiveEvent({value}, request);
    }
    static auto readout(std::uint32_t value)
    {
        return mirel2::event::decodeContextSensitiveEventAsReadoutEvent({value});
    }
};
template <>
struct Codec<cnn::Mirel2b> {
    static mirel2b::event::OutputEvent decode(std::uint64_t word) { return mirel2b::event::decodeOutputEvent(word); }
    static auto resolve(std::uint32_t value, const mirel2b::event::InputEvent& request)
    {
        return mirel2b::event::decodeContextSensitiveEvent({value}, request);
    }
    static auto readout(std::uint32_t value)
    {
        return mirel2b::event::decodeContextSensitiveEventAsReadoutEvent({value});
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

} // namespace
