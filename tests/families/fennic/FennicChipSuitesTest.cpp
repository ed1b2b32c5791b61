// The fennic chip module and model: the chip layer's typed suites, then what is the
// module's own (its route packet, its reflected rows, two words byte for byte, and the
// received packets decoded with fennic's decoders by kind).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "chip/ChipSuites.hpp"
#include "fennic/EventCodec.hpp"
#include "fennic/FennicModel.hpp"
#include "fennic/TolvaneModule.hpp"
#include "kestrum/Meta.hpp"
#include "tolvane/PacketQueue.hpp"
#include "tolvane/Tolvane.hpp"

using namespace fennic::event;

template <>
struct chiptest::Cases<fennic::Family> {
    static std::vector<InputEvent> batch()
    {
        return {RouterEvent{2, 5, 3, 4}, Spike{1, 2, 3, 4, 5}, WriteNeuronValue{3, 0x1234, true, -2},
                WriteRegisterValue{12, 0, 14}, ReadMemoryValue{1, 7}};
    }
    static std::vector<InputEvent> refusedBatch() { return {RouterEvent{2, 5, 3, 4}, WriteMemoryValue{0, 0, 512}}; }
    // A spike of layer 2 with its time stamp, a DVS event, an input-interface value.
    static std::vector<std::uint64_t> outputWords()
    {
        return {10ull << 32 | 0x20050C4, 7ull << 32 | 1ull << 27 | 1ull << 24 | 1ull << 14 | 3ull << 7 | 4,
                1ull << 27 | 3ull << 24 | 0x54321};
    }
    static fennic::configuration::FennicConfiguration validConfiguration() { return {}; }
    static fennic::configuration::FennicConfiguration invalidConfiguration()
    {
        fennic::configuration::FennicConfiguration configuration;
        // Two layers feed layer 2 at feature 0: they overlap.
        for (const int source : {0, 1}) {
            auto& destination = configuration.cnn_layers[source].destinations[0];
            destination.enable = true;
            destination.layer = 2;
        }
        return configuration;
    }
};

namespace chiptest {
INSTANTIATE_TYPED_TEST_SUITE_P(Fennic, ChipLinkModuleSuite, fennic::Family);
INSTANTIATE_TYPED_TEST_SUITE_P(Fennic, ChipModelSuite, fennic::Family);
} // namespace chiptest

namespace {

struct Sent {
    std::uint32_t header;
    std::vector<std::uint8_t> payload;
};

std::vector<Sent> drained(tolvane::PacketQueue& queue)
{
    std::vector<Sent> out;
    for (auto& packet : queue.takeWaiting())
        out.push_back({packet->header, {packet->payload.begin(), packet->payload.begin() + packet->count}});
    return out;
}

std::vector<std::uint8_t> le(std::uint64_t word, std::size_t bytes)
{
    std::vector<std::uint8_t> out;
    for (std::size_t b = 0; b < bytes; ++b) out.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
    return out;
}

tolvane::PacketBufferPtr fromChip(tolvane::PktFmt format, std::uint8_t code, const std::vector<std::uint8_t>& bytes)
{
    auto packet = tolvane::Tolvane::getRawPacketBuffer(2, static_cast<tolvane::HdrExtFmt>(code), format);
    for (const auto byte : bytes) packet->push_back(byte, 1);
    packet->prepToSend();
    return packet;
}

template <class T>
std::vector<std::string> reflectedNames()
{
    std::vector<std::string> names;
    std::apply([&](const auto&... f) { (names.emplace_back(f.name), ...); }, kestrum::MetaFunctionHolder<T>::memberFuncs);
    return names;
}

TEST(FennicModule, RouteActionsAndWordsByteForByte)
{
    tolvane::PacketQueue outgoing;
    fennicDevKit::TolvaneModule module(outgoing);
    auto packets = drained(outgoing);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].header, 0x00008201u);
    // The u16 route value 64; the link pads the payload to a whole 32-bit word.
    EXPECT_EQ(packets[0].payload, (std::vector<std::uint8_t>{0x40, 0x00}));

    module.write({WriteRegisterValue{3, 5, 0x1234}});
    packets = drained(outgoing);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].header & 0xC000, 0x4000u);
    EXPECT_EQ(packets[0].header >> 24, 3u);
    EXPECT_EQ(packets[0].payload, (std::vector<std::uint8_t>{0x34, 0x12, 0xC5, 0x00}));

    module.write({Spike{1, 2, 3, 4, 5}});
    packets = drained(outgoing);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].header & 0xC000, 0x0000u);
    EXPECT_EQ(packets[0].payload, (std::vector<std::uint8_t>{0x84, 0x81, 0x00, 0x01, 0x05, 0x00, 0x00, 0x00}));

    // The reflected register reset sends action 2, like the others their codes.
    module.assertReset();
    module.pulseReadoutClk();
    module.resetRegisters();
    module.deassertReset();
    packets = drained(outgoing);
    ASSERT_EQ(packets.size(), 4u);
    const std::uint16_t codes[] = {4, 7, 2, 5};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(packets[i].header & 0xC000, 0x4000u);
        EXPECT_EQ(packets[i].payload, le(codes[i], 2)) << "action " << i;
    }
}

TEST(FennicModule, ReflectedRowsInTheirOrder)
{
    EXPECT_EQ(reflectedNames<fennicDevKit::TolvaneModule>(),
              (std::vector<std::string>{"read", "write", "write_config", "assert_reset", "pulseReadoutClk",
                                        "reset_registers", "deassert_reset"}));
    EXPECT_EQ(reflectedNames<fennic::FennicModel>(),
              (std::vector<std::string>{"read", "write", "apply_configuration", "getSourceNode", "getSinkNode"}));
    EXPECT_EQ(kestrum::registeredName<fennicDevKit::TolvaneModule>(), "fennicDevKit::TolvaneModule");
    EXPECT_EQ(kestrum::registeredName<fennic::FennicModel>(), "fennic::FennicModel");
}

// Every kind the chip sends, through fennic's own decoders; a request's code and an
// unknown one are let go.
TEST(FennicModule, ReceivedPacketsDecodeByKindWithFennicsDecoders)
{
    tolvane::PacketQueue outgoing;
    fennicDevKit::TolvaneModule module(outgoing);
    const std::uint64_t spike = 7ull << 32 | 0x8050C4, reg = 3u << 22 | 5u << 16 | 0x123;
    const std::uint64_t mem = 2u << 22 | 0x100u << 9 | 0x45, probe = 4u << 5 | 9;
    const std::uint64_t bist = 0x123456789Aull, readout = 0xDEADBEEF;
    module.receive(fromChip(tolvane::PktFmt::raw, 0, le(spike, 8)));
    module.receive(fromChip(tolvane::PktFmt::extended, 8, le(reg, 4)));
    module.receive(fromChip(tolvane::PktFmt::extended, 9, le(mem, 4)));
    module.receive(fromChip(tolvane::PktFmt::extended, 10, le(reg, 4)));
    module.receive(fromChip(tolvane::PktFmt::extended, 11, le(probe, 4)));
    module.receive(fromChip(tolvane::PktFmt::extended, 12, le(bist, 6)));
    module.receive(fromChip(tolvane::PktFmt::extended, 13, le(readout, 4)));
    module.receive(fromChip(tolvane::PktFmt::extended, 7, le(reg, 4)));
    const std::vector<OutputEvent> expected = {Codec::decodeOutputEvent(spike),       Codec::decodeRegisterValueEvent(reg),
                                               Codec::decodeMemoryValueEvent(mem),    Codec::decodeProbeValueEvent(probe),
                                               Codec::decodeBistValueEvent(bist),     Codec::decodeReadoutValueEvent(readout)};
    EXPECT_EQ(module.read(), expected);
    EXPECT_TRUE(module.read().empty());
}

} // namespace
