// The mirel chip module on the board link: the packets it queues byte for byte (route,
// actions, register writes, each word group), the splits and order of the groups, the
// batches it refuses whole, and the decoding of what the chip sends by packet kind.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "mirel/EventCodec.hpp"
#include "mirel/TolvaneModule.hpp"
#include "tolvane/PacketBuffer.hpp"
#include "tolvane/PacketQueue.hpp"
#include "tolvane/Tolvane.hpp"

using namespace mirel::event;

namespace {

struct Sent {
    std::uint32_t header;
    std::vector<std::uint8_t> payload;
};

std::vector<Sent> drain(tolvane::PacketQueue& queue)
{
    std::vector<Sent> out;
    for (auto& packet : queue.takeWaiting())
        out.push_back({packet->header, {packet->payload.begin(), packet->payload.begin() + packet->count}});
    return out;
}

std::vector<std::uint8_t> headerBytes(std::uint32_t header)
{
    return {static_cast<std::uint8_t>(header), static_cast<std::uint8_t>(header >> 8),
            static_cast<std::uint8_t>(header >> 16), static_cast<std::uint8_t>(header >> 24)};
}

// A packet from the chip of this format and extension code carrying these bytes.
tolvane::PacketBufferPtr fromChip(tolvane::PktFmt format, std::uint8_t code, const std::vector<std::uint8_t>& bytes)
{
    auto packet = tolvane::Tolvane::getRawPacketBuffer(2, static_cast<tolvane::HdrExtFmt>(code), format);
    for (const auto byte : bytes) packet->push_back(byte, 1);
    packet->prepToSend();
    return packet;
}

std::vector<std::uint8_t> le(std::uint64_t word, std::size_t bytes)
{
    std::vector<std::uint8_t> out;
    for (std::size_t b = 0; b < bytes; ++b) out.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
    return out;
}

class MirelModule : public testing::Test {
protected:
    tolvane::PacketQueue outgoing;
    mirelDevKit::TolvaneModule module{outgoing};

    std::vector<Sent> written(const std::vector<InputEvent>& events)
    {
        drain(outgoing);
        module.write(events);
        return drain(outgoing);
    }
};

TEST_F(MirelModule, ConstructionActionsAndRegisterWritesByteForByte)
{
    auto packets = drain(outgoing);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].header, 0x8201u);
    EXPECT_EQ(packets[0].payload, (std::vector<std::uint8_t>{0x40, 0x00}));

    module.assertReset();
    module.deassertReset();
    module.resetRegisters();
    module.pulseReadoutClk();
    module.writeConfig(9, 31);
    packets = drain(outgoing);
    ASSERT_EQ(packets.size(), 5u);
    EXPECT_EQ(packets[0].header, 0x14201u);
    const std::uint16_t codes[] = {4, 5, 2, 7};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(packets[i].payload, le(codes[i], 2)) << "action " << i;
    EXPECT_EQ(packets[4].header, 0xC203u);
    EXPECT_EQ(packets[4].payload, (std::vector<std::uint8_t>{0x09, 0x00, 0x1F, 0x00}));
}

TEST_F(MirelModule, RegisterAndSpikeWordsByteForByte)
{
    auto packets = written({WriteRegisterValue{3, 5, 0x1234}});
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(headerBytes(packets[0].header), (std::vector<std::uint8_t>{0x03, 0x42, 0x03, 0x03}));
    EXPECT_EQ(packets[0].payload, (std::vector<std::uint8_t>{0x34, 0x12, 0xC5, 0x00}));

    packets = written({Spike{1, 2, 3, 4, 5}});
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].header, 0x207u);
    EXPECT_EQ(packets[0].payload, (std::vector<std::uint8_t>{0x84, 0x81, 0x00, 0x01, 0x05, 0x00, 0x00, 0x00}));
}

// Each group is cut by its own words per packet; its words follow the input order.
TEST_F(MirelModule, GroupsAreCutIntoPacketsOfTheirOwnSize)
{
    struct Case {
        const char* name;
        InputEvent event;
        std::size_t count;
        std::uint32_t format;
        std::uint8_t code;
        std::vector<std::size_t> payloadBytes;
    };
    const std::vector<Case> cases = {
        {"router", RouterEvent{1, 2, 3, 4}, 43, 0x4000, 1, {252, 6}},
        {"register reads", ReadRegisterValue{1, 2}, 200, 0x4000, 4, {256, 144}},
        {"memory reads", ReadMemoryValue{1, 2}, 65, 0x4000, 6, {256, 4}},
        {"register writes", WriteRegisterValue{1, 2, 3}, 64, 0x4000, 3, {256}},
        {"memory writes", WriteMemoryValue{1, 2, 3}, 100, 0x4000, 5, {256, 144}},
        {"probe reads", ReadProbe{3}, 129, 0x4000, 10, {256, 2}},
        {"spikes", Spike{1, 2, 3, 4, 5}, 33, 0x0000, 0, {256, 8}},
    };
    for (const auto& c : cases) {
        const auto packets = written(std::vector<InputEvent>(c.count, c.event));
        ASSERT_EQ(packets.size(), c.payloadBytes.size()) << c.name;
        for (std::size_t i = 0; i < packets.size(); ++i) {
            EXPECT_EQ(packets[i].header & 0xC000, c.format) << c.name;
            EXPECT_EQ(packets[i].header >> 24, c.code) << c.name;
            EXPECT_EQ(packets[i].payload.size(), c.payloadBytes[i]) << c.name << " packet " << i;
        }
    }
    // Words within a group keep the input order.
    const auto packets = written({ReadRegisterValue{1, 2}, ReadRegisterValue{3, 4}});
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].payload, (std::vector<std::uint8_t>{0x42, 0x00, 0xC4, 0x00}));
}

// Groups leave in their fixed order whatever the input order: a configuration's memory
// writes reach the chip before its register writes.
TEST_F(MirelModule, GroupsLeaveInTheirOrderNotTheInputOrder)
{
    const auto packets = written({ReadProbe{1}, Spike{1, 2, 3, 4, 5}, ReadMemoryValue{1, 2}, WriteMemoryValue{1, 2, 3},
                                  ReadRegisterValue{1, 2}, WriteRegisterValue{1, 2, 3}, RouterEvent{1, 2, 3, 4}});
    std::vector<std::uint32_t> kinds;
    for (const auto& p : packets) kinds.push_back((p.header & 0xC000) | p.header >> 24);
    EXPECT_EQ(kinds, (std::vector<std::uint32_t>{0x4001, 0x4003, 0x4004, 0x4005, 0x4006, 0x0000, 0x400A}));
    // The input-interface word is the codec's, its low 48 bits.
    const auto router = written({RouterEvent{1, 2, 3, 4}});
    EXPECT_EQ(router.at(0).payload, le(Codec::encodeInputInterfaceEvent(RouterEvent{1, 2, 3, 4}), 6));
}

// A batch with one member that does not fit its word, or a memory word of a layer the
// chip does not have, is refused whole: nothing is queued, and the error names the
// event's position, the member, its value and its limit.
TEST_F(MirelModule, RefusedBatchesQueueNothing)
{
    struct Case {
        InputEvent event;
        std::string text;
    };
    const std::vector<Case> cases = {
        {WriteRegisterValue{3, 64, 0}, "WriteRegisterValue.index = 64 does not fit its 6-bit field (0 to 63)"},
        {WriteRegisterValue{16, 0, 0}, "WriteRegisterValue.layer = 16 does not fit its 4-bit field (0 to 15)"},
        {ReadRegisterValue{3, 64}, "ReadRegisterValue.index = 64"},
        {ReadRegisterValue{16, 1}, "ReadRegisterValue.layer = 16"},
        {WriteMemoryValue{1, 0, 512}, "WriteMemoryValue.data = 512 does not fit its 9-bit field (0 to 511)"},
        {WriteMemoryValue{1, 8192, 0}, "WriteMemoryValue.address = 8192"},
        {ReadMemoryValue{1, 8192}, "ReadMemoryValue.address = 8192"},
        {ReadProbe{16}, "ReadProbe.core = 16"},
        {Spike{1, 2, 3, 128, 0}, "Spike.x = 128 does not fit its 7-bit field (0 to 127)"},
        {Spike{1, 2, 128, 3, 0}, "Spike.y = 128"},
        {Spike{1, 1024, 3, 3, 0}, "Spike.feature = 1024"},
        {RouterEvent{16, 0, 0, 0}, "RouterEvent.layer = 16"},
        {WriteNeuronValue{9, 0, false, 0}, "WriteNeuronValue.layer = 9 is out of range (0 to 8)"},
        {ReadWeightValue{9, 0, 0}, "ReadWeightValue.layer = 9 is out of range (0 to 8)"},
        {WriteBiasValue{12, 0, false, 0}, "WriteBiasValue.layer = 12 is out of range (0 to 8)"},
        {ReadNeuronValue{1, 0, 32}, "ReadNeuronValue.monitor_tag = 32"},
    };
    for (const auto& c : cases) {
        drain(outgoing);
        try {
            module.write({RouterEvent{1, 2, 3, 4}, WriteRegisterValue{1, 2, 3}, c.event});
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const std::invalid_argument& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind("Event 2 of the batch: ", 0), 0u) << what;
            EXPECT_NE(what.find(c.text), std::string::npos) << what;
        }
        EXPECT_TRUE(outgoing.empty()) << c.text;
    }
    // Layer 8 is the chip's last: accepted.
    EXPECT_EQ(written({WriteNeuronValue{8, 0, false, 0}}).size(), 1u);
}

TEST_F(MirelModule, ReceivedPacketsDecodeByKind)
{
    const std::uint64_t spike = 7ull << 32 | 0x8050C4, dvs = 9ull << 32 | 1ull << 27 | 1ull << 24 | 1 << 14 | 3 << 7 | 4;
    const std::uint64_t reg = 3u << 22 | 5u << 16 | 0x123, mem = 2u << 22 | 0x100u << 9 | 0x45, probe = 4u << 5 | 9;
    const std::uint64_t bist1 = 0x123456789Aull, bist2 = 0x0F0E0D0C0B0Aull, readout = 0xDEADBEEF;
    std::vector<std::uint8_t> raw = le(spike, 8), more = le(dvs, 8);
    raw.insert(raw.end(), more.begin(), more.end());
    module.receive(fromChip(tolvane::PktFmt::raw, 0, raw));
    module.receive(fromChip(tolvane::PktFmt::extended, 8, le(reg, 4)));
    module.receive(fromChip(tolvane::PktFmt::extended, 9, le(mem, 4)));
    module.receive(fromChip(tolvane::PktFmt::extended, 10, le(reg, 4))); // a request's code: let go
    module.receive(fromChip(tolvane::PktFmt::extended, 11, le(probe, 4)));
    std::vector<std::uint8_t> bist = le(bist1, 6), second = le(bist2, 6);
    bist.insert(bist.end(), second.begin(), second.end());
    module.receive(fromChip(tolvane::PktFmt::extended, 12, bist));
    module.receive(fromChip(tolvane::PktFmt::extended, 13, le(readout, 4)));
    module.receive(fromChip(tolvane::PktFmt::extended, 7, le(reg, 4))); // an unknown code
    const std::vector<OutputEvent> expected = {
        Codec::decodeOutputEvent(spike),       Codec::decodeOutputEvent(dvs),       Codec::decodeRegisterValueEvent(reg),
        Codec::decodeMemoryValueEvent(mem),    Codec::decodeProbeValueEvent(probe), Codec::decodeBistValueEvent(bist1),
        Codec::decodeBistValueEvent(bist2),    Codec::decodeReadoutValueEvent(readout)};
    EXPECT_EQ(module.read(), expected);
    EXPECT_EQ(module.shortWords(), 0u);
    EXPECT_TRUE(module.read().empty());
}

// A trailing piece shorter than its unit (8 bytes raw, 6 self-test, 4 otherwise) is
// dropped and counted, never decoded with bytes the chip did not send.
TEST_F(MirelModule, TrailingPartialUnitsAreDroppedAndCounted)
{
    struct Case {
        tolvane::PktFmt format;
        std::uint8_t code;
        std::size_t bytes;
        std::size_t events;
    };
    const std::vector<Case> cases = {
        {tolvane::PktFmt::raw, 0, 16, 2},      {tolvane::PktFmt::raw, 0, 12, 1},
        {tolvane::PktFmt::raw, 0, 4, 0},       {tolvane::PktFmt::extended, 12, 12, 2},
        {tolvane::PktFmt::extended, 12, 14, 2}, {tolvane::PktFmt::extended, 8, 10, 2},
        {tolvane::PktFmt::extended, 13, 3, 0},
    };
    std::uint64_t counted = 0;
    for (const auto& c : cases) {
        module.receive(fromChip(c.format, c.code, std::vector<std::uint8_t>(c.bytes, 0x11)));
        EXPECT_EQ(module.read().size(), c.events) << c.bytes << " bytes of code " << int(c.code);
        if (c.bytes % (c.format == tolvane::PktFmt::raw ? 8 : c.code == 12 ? 6 : 4) != 0) ++counted;
        EXPECT_EQ(module.shortWords(), counted) << c.bytes << " bytes of code " << int(c.code);
    }
}

// The module holds no lock across read and write: the worker and a remote call may run
// them at once (run under ThreadSanitizer once).
TEST_F(MirelModule, WriteAndReadRunAtOnce)
{
    std::atomic<bool> done{false};
    std::size_t decoded = 0;
    std::thread reader([&] {
        while (!done.load()) decoded += module.read().size();
        decoded += module.read().size();
    });
    std::thread feeder([&] {
        for (int i = 0; i < 200; ++i) module.receive(fromChip(tolvane::PktFmt::raw, 0, le(0x8050C4, 8)));
    });
    for (int i = 0; i < 200; ++i) module.write({RouterEvent{1, 2, 3, 4}, Spike{1, 2, 3, 4, 5}});
    feeder.join();
    done.store(true);
    reader.join();
    EXPECT_EQ(decoded, 200u);
    EXPECT_EQ(drain(outgoing).size(), 1u + 2u * 200u);
}

} // namespace
