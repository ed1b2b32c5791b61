/*
 * Drives a chip module through its public calls and compares what it puts on its outgoing queue,
 * or hands back from read, with expected bytes and events. Outgoing checks run from write or an
 * action through the queue to drain, which turns packets into plain values; incoming ones build
 * packets with fromChip, pass them to receive and collect events from read. Construction itself
 * queues one packet, so a test must drain or count it before judging later traffic. Tests are
 * templates over a family's tag, so nothing runs until a family instantiates the suite.
 */
#pragma once
// The chip module of the design on the board link (chip/mireldesign/LinkProtocol.hpp), for
// any family's tag: the packets it queues byte for byte (route, actions, register writes,
// each word group), the splits and order of the groups, the batches it refuses whole,
// and the decoding of what the chip sends by packet kind. A family instantiates it with
// one line:
//   INSTANTIATE_TYPED_TEST_SUITE_P(Mine, DesignModule, mine::Tag);
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "chip/mireldesign/Family.hpp"
#include "tolvane/PacketBuffer.hpp"
#include "tolvane/PacketQueue.hpp"
#include "tolvane/Tolvane.hpp"

#include "chip/mireldesign/SuiteSupport.hpp"

namespace designtest {

namespace modulesuite {
// A packet reduced to its header and its used payload bytes, copied out so that comparisons do not
// depend on the packet buffer staying alive.
struct Sent {
    std::uint32_t header;
    std::vector<std::uint8_t> payload;
};

// Empties the queue, oldest packet first, so a second call sees just what was queued in between.
inline std::vector<Sent> drain(tolvane::PacketQueue& queue)
{
    std::vector<Sent> out;
    // The copy stops at count, not at the end of the payload storage, so the vector's size is the
    // number of bytes really carried.
    for (auto& packet : queue.takeWaiting())
        out.push_back({packet->header, {packet->payload.begin(), packet->payload.begin() + packet->count}});
    return out;
}

// Splits the header low byte first, whatever the host's byte order: 0x03034203 becomes 03 42 03
// 03.
inline std::vector<std::uint8_t> headerBytes(std::uint32_t header)
{
    return {static_cast<std::uint8_t>(header), static_cast<std::uint8_t>(header >> 8),
            static_cast<std::uint8_t>(header >> 16), static_cast<std::uint8_t>(header >> 24)};
}

// A packet from the chip of this format and extension code carrying these bytes.
inline tolvane::PacketBufferPtr fromChip(tolvane::PktFmt format, std::uint8_t code,
                                         const std::vector<std::uint8_t>& bytes)
{
    auto packet = tolvane::Tolvane::getRawPacketBuffer(2, static_cast<tolvane::HdrExtFmt>(code), format);
    // Pushing single bytes lets a packet have a length that is no multiple of a word, such as the
    // 3 and 14 byte packets of the partial-unit test.
    for (const auto byte : bytes) packet->push_back(byte, 1);
    packet->prepToSend();
    return packet;
}

// Gives the low `bytes` bytes of the word, least significant first, and drops the rest:
// le(0xC50123, 4) is 23 01 C5 00. Keep `bytes` at 8 or below, since a shift by 64 or more is
// undefined.
inline std::vector<std::uint8_t> le(std::uint64_t word, std::size_t bytes)
{
    std::vector<std::uint8_t> out;
    for (std::size_t b = 0; b < bytes; ++b) out.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
    return out;
}
} // namespace modulesuite

// Fixture with a fresh queue and module for each test, so packets, pending events and the
// short-word count do not carry over from one test to the next.
template <class Tag>
class DesignModule : public ::testing::Test {
protected:
    using Module = chip::mireldesign::ChipModule<chip::mireldesign::Family<Tag>>;
    // Must stay declared before module: members are built in this order and destroyed in reverse,
    // and the module's constructor already queues a packet here.
    tolvane::PacketQueue outgoing;
    Module module{outgoing};

    // Returns just the packets of this one batch. An exception from write passes through to the
    // caller.
    std::vector<modulesuite::Sent> written(const std::vector<InputEvent<Tag>>& events)
    {
        // Throws away what is waiting, including the packet queued at construction, which would
        // otherwise be counted with the batch.
        modulesuite::drain(outgoing);
        module.write(events);
        return modulesuite::drain(outgoing);
    }
};
TYPED_TEST_SUITE_P(DesignModule);

TYPED_TEST_P(DesignModule, ConstructionActionsAndRegisterWritesByteForByte)
{
    using namespace modulesuite;
    // Nothing has been called on the module yet, so this lone packet comes from its constructor.
    auto packets = drain(this->outgoing);
    ASSERT_EQ(packets.size(), 1u);
    // In the headers spelled out in this suite the low byte is the payload length less one: 01 for
    // 2 bytes here, 03 for 4 bytes and 07 for 8 bytes below.
    EXPECT_EQ(packets[0].header, 0x8201u);
    EXPECT_EQ(packets[0].payload, (std::vector<std::uint8_t>{0x40, 0x00}));

    this->module.assertReset();
    this->module.deassertReset();
    this->module.resetRegisters();
    this->module.pulseReadoutClk();
    this->module.writeConfig(9, 31);
    packets = drain(this->outgoing);
    ASSERT_EQ(packets.size(), 5u);
    EXPECT_EQ(packets[0].header, 0x14201u);
    // Codes in call order: assert reset 4, deassert reset 5, register reset 2, readout clock pulse
    // 7. Each travels as its own two-byte packet.
    const std::uint16_t codes[] = {4, 5, 2, 7};
    // Stops at 4 because the fifth packet is the configuration write, checked separately.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(packets[i].payload, le(codes[i], 2)) << "action " << i;
    EXPECT_EQ(packets[4].header, 0xC203u);
    // Two 16-bit values, low byte first: 9 gives 09 00 and 31 gives 1F 00.
    EXPECT_EQ(packets[4].payload, (std::vector<std::uint8_t>{0x09, 0x00, 0x1F, 0x00}));
}

TYPED_TEST_P(DesignModule, RegisterAndSpikeWordsByteForByte)
{
    using namespace modulesuite;
    auto packets = this->written({WriteRegisterValue<TypeParam>{3, 5, 0x1234}});
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(headerBytes(packets[0].header), (std::vector<std::uint8_t>{0x03, 0x42, 0x03, 0x03}));
    // The word is 3 << 22 | 5 << 16 | 0x1234 = 0x00C51234, sent low byte first. The layer sits
    // above the 6-bit index, which sits above the 16 data bits.
    EXPECT_EQ(packets[0].payload, (std::vector<std::uint8_t>{0x34, 0x12, 0xC5, 0x00}));

    packets = this->written({Spike<TypeParam>{1, 2, 3, 4, 5}});
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].header, 0x207u);
    // The low half is 1 << 24 | 2 << 14 | 3 << 7 | 4 = 0x01008184 and the high half is the last
    // member, 5. Initialisers run feature 2, y 3, x 4, so x lands in the lowest bits although it
    // is written after y.
    EXPECT_EQ(packets[0].payload, (std::vector<std::uint8_t>{0x84, 0x81, 0x00, 0x01, 0x05, 0x00, 0x00, 0x00}));
}

// Each group is cut by its own words per packet; its words follow the input order.
TYPED_TEST_P(DesignModule, GroupsAreCutIntoPacketsOfTheirOwnSize)
{
    using namespace modulesuite;
    // One group: `count` copies of `event` are written as a batch, and payloadBytes lists the
    // expected size of each packet in order.
    struct Case {
        const char* name;
        InputEvent<TypeParam> event;
        std::size_t count;
        std::uint32_t format;
        std::uint8_t code;
        std::vector<std::size_t> payloadBytes;
    };
    // Payloads hold whole words up to 256 bytes. Router words take 6 bytes, so 42 fit (252) and
    // the 43rd opens a second packet; 200 two-byte register reads make 400 bytes, cut into 256 and
    // 144. The 64 register writes fill 256 bytes exactly and must not be followed by an empty
    // packet.
    const std::vector<Case> cases = {
        {"router", RouterEvent<TypeParam>{1, 2, 3, 4}, 43, 0x4000, 1, {252, 6}},
        {"register reads", ReadRegisterValue<TypeParam>{1, 2}, 200, 0x4000, 4, {256, 144}},
        {"memory reads", ReadMemoryValue<TypeParam>{1, 2}, 65, 0x4000, 6, {256, 4}},
        {"register writes", WriteRegisterValue<TypeParam>{1, 2, 3}, 64, 0x4000, 3, {256}},
        {"memory writes", WriteMemoryValue<TypeParam>{1, 2, 3}, 100, 0x4000, 5, {256, 144}},
        {"probe reads", ReadProbe<TypeParam>{3}, 129, 0x4000, 10, {256, 2}},
        {"spikes", Spike<TypeParam>{1, 2, 3, 4, 5}, 33, 0x0000, 0, {256, 8}},
    };
    for (const auto& c : cases) {
        const auto packets = this->written(std::vector<InputEvent<TypeParam>>(c.count, c.event));
        // Has to be an ASSERT: the loop below indexes payloadBytes by packet number and would run
        // past its end if there were too many packets.
        ASSERT_EQ(packets.size(), c.payloadBytes.size()) << c.name;
        for (std::size_t i = 0; i < packets.size(); ++i) {
            EXPECT_EQ(packets[i].header & 0xC000, c.format) << c.name;
            EXPECT_EQ(packets[i].header >> 24, c.code) << c.name;
            EXPECT_EQ(packets[i].payload.size(), c.payloadBytes[i]) << c.name << " packet " << i;
        }
    }
    // Words within a group keep the input order.
    const auto packets = this->written({ReadRegisterValue<TypeParam>{1, 2}, ReadRegisterValue<TypeParam>{3, 4}});
    ASSERT_EQ(packets.size(), 1u);
    // Two-byte words, layer << 6 | index: 1 << 6 | 2 = 0x42, then 3 << 6 | 4 = 0xC4.
    EXPECT_EQ(packets[0].payload, (std::vector<std::uint8_t>{0x42, 0x00, 0xC4, 0x00}));
}

// Groups leave in their fixed order whatever the input order: a configuration's memory
// writes reach the chip before its register writes.
TYPED_TEST_P(DesignModule, GroupsLeaveInTheirOrderNotTheInputOrder)
{
    using namespace modulesuite;
    // One event of each group, deliberately out of sending order, so that passing them through
    // unsorted would fail.
    const auto packets = this->written({ReadProbe<TypeParam>{1}, Spike<TypeParam>{1, 2, 3, 4, 5}, ReadMemoryValue<TypeParam>{1, 2}, WriteMemoryValue<TypeParam>{1, 2, 3},
                                  ReadRegisterValue<TypeParam>{1, 2}, WriteRegisterValue<TypeParam>{1, 2, 3}, RouterEvent<TypeParam>{1, 2, 3, 4}});
    std::vector<std::uint32_t> kinds;
    // Folds format bits and code into one number, since the code alone does not identify a group
    // without its format: 0x4003 is extended code 3, while spikes give 0x0000.
    for (const auto& p : packets) kinds.push_back((p.header & 0xC000) | p.header >> 24);
    // The order is router, register writes, register reads, memory writes, memory reads, spikes,
    // probe reads. A caller that depends on another order has to split its events over several
    // write calls.
    EXPECT_EQ(kinds, (std::vector<std::uint32_t>{0x4001, 0x4003, 0x4004, 0x4005, 0x4006, 0x0000, 0x400A}));
    // The input-interface word is the codec's, its low 48 bits.
    const auto router = this->written({RouterEvent<TypeParam>{1, 2, 3, 4}});
    // Checked against the family's own encoder, so this proves the cut to 6 bytes and their order,
    // not the encoder's bit layout.
    EXPECT_EQ(router.at(0).payload, le(Codec<TypeParam>::encodeInputInterfaceEvent(RouterEvent<TypeParam>{1, 2, 3, 4}), 6));
}

// A batch with one member that does not fit its word, or a memory word of a layer the
// chip does not have, is refused whole: nothing is queued, and the error names the
// event's position, the member, its value and its limit.
TYPED_TEST_P(DesignModule, RefusedBatchesQueueNothing)
{
    using namespace modulesuite;
    // An event that must be refused and a piece of the message it must produce.
    struct Case {
        InputEvent<TypeParam> event;
        std::string text;
    };
    // Two kinds of limit appear. Register events may name layers 0 to 15, all their 4-bit field
    // holds, whereas neuron, weight and bias events are held to layers 0 to 8, so 9 and 12 fail by
    // range. Texts that end at the value leave the limit unchecked, because the message is
    // searched for a substring.
    const std::vector<Case> cases = {
        {WriteRegisterValue<TypeParam>{3, 64, 0}, "WriteRegisterValue.index = 64 does not fit its 6-bit field (0 to 63)"},
        {WriteRegisterValue<TypeParam>{16, 0, 0}, "WriteRegisterValue.layer = 16 does not fit its 4-bit field (0 to 15)"},
        {ReadRegisterValue<TypeParam>{3, 64}, "ReadRegisterValue.index = 64"},
        {ReadRegisterValue<TypeParam>{16, 1}, "ReadRegisterValue.layer = 16"},
        {WriteMemoryValue<TypeParam>{1, 0, 512}, "WriteMemoryValue.data = 512 does not fit its 9-bit field (0 to 511)"},
        {WriteMemoryValue<TypeParam>{1, 8192, 0}, "WriteMemoryValue.address = 8192"},
        {ReadMemoryValue<TypeParam>{1, 8192}, "ReadMemoryValue.address = 8192"},
        {ReadProbe<TypeParam>{16}, "ReadProbe.core = 16"},
        {Spike<TypeParam>{1, 2, 3, 128, 0}, "Spike.x = 128 does not fit its 7-bit field (0 to 127)"},
        {Spike<TypeParam>{1, 2, 128, 3, 0}, "Spike.y = 128"},
        {Spike<TypeParam>{1, 1024, 3, 3, 0}, "Spike.feature = 1024"},
        {RouterEvent<TypeParam>{16, 0, 0, 0}, "RouterEvent.layer = 16"},
        {WriteNeuronValue<TypeParam>{9, 0, false, 0}, "WriteNeuronValue.layer = 9 is out of range (0 to 8)"},
        {ReadWeightValue<TypeParam>{9, 0, 0}, "ReadWeightValue.layer = 9 is out of range (0 to 8)"},
        {WriteBiasValue<TypeParam>{12, 0, false, 0}, "WriteBiasValue.layer = 12 is out of range (0 to 8)"},
        {ReadNeuronValue<TypeParam>{1, 0, 32}, "ReadNeuronValue.monitor_tag = 32"},
    };
    for (const auto& c : cases) {
        // Needed on the first pass to remove the construction packet, which would make the empty
        // check below fail; later it clears leftovers of a batch wrongly accepted.
        drain(this->outgoing);
        try {
            // Two valid events go first, so a module that queued as it checked would leave packets
            // behind. The bad one is at position 2, counted from 0.
            this->module.write({RouterEvent<TypeParam>{1, 2, 3, 4}, WriteRegisterValue<TypeParam>{1, 2, 3}, c.event});
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const std::invalid_argument& e) {
            const std::string what = e.what();
            // Searching backwards from position 0 can match at the start alone, so this tests that
            // the message begins with the text.
            EXPECT_EQ(what.rfind("Event 2 of the batch: ", 0), 0u) << what;
            EXPECT_NE(what.find(c.text), std::string::npos) << what;
        }
        EXPECT_TRUE(this->outgoing.empty()) << c.text;
    }
    // Layer 8 is the chip's last: accepted.
    EXPECT_EQ(this->written({WriteNeuronValue<TypeParam>{8, 0, false, 0}}).size(), 1u);
}

TYPED_TEST_P(DesignModule, ReceivedPacketsDecodeByKind)
{
    using namespace modulesuite;
    const std::uint64_t spike = 7ull << 32 | 0x8050C4, dvs = 9ull << 32 | 1ull << 27 | 1ull << 24 | 1 << 14 | 3 << 7 | 4;
    // Words as the chip would send them: reg is 0xC50123, mem is 0x820045 and probe is 0x89.
    const std::uint64_t reg = 3u << 22 | 5u << 16 | 0x123, mem = 2u << 22 | 0x100u << 9 | 0x45, probe = 4u << 5 | 9;
    const std::uint64_t bist1 = 0x123456789Aull, bist2 = 0x0F0E0D0C0B0Aull, readout = 0xDEADBEEF;
    std::vector<std::uint8_t> raw = le(spike, 8), more = le(dvs, 8);
    raw.insert(raw.end(), more.begin(), more.end());
    // Sixteen bytes in one raw packet, which must yield two events in word order.
    this->module.receive(fromChip(tolvane::PktFmt::raw, 0, raw));
    this->module.receive(fromChip(tolvane::PktFmt::extended, 8, le(reg, 4)));
    this->module.receive(fromChip(tolvane::PktFmt::extended, 9, le(mem, 4)));
    this->module.receive(fromChip(tolvane::PktFmt::extended, 10, le(reg, 4))); // a request's code: let go
    this->module.receive(fromChip(tolvane::PktFmt::extended, 11, le(probe, 4)));
    // Self-test values are 6 bytes wide, so two of them share a 12-byte packet.
    std::vector<std::uint8_t> bist = le(bist1, 6), second = le(bist2, 6);
    bist.insert(bist.end(), second.begin(), second.end());
    this->module.receive(fromChip(tolvane::PktFmt::extended, 12, bist));
    this->module.receive(fromChip(tolvane::PktFmt::extended, 13, le(readout, 4)));
    this->module.receive(fromChip(tolvane::PktFmt::extended, 7, le(reg, 4))); // an unknown code
    // Events are expected in arrival order, with none for codes 10 and 7. Since the expected
    // values come from the same codec, this checks the choice of decoder and the slicing into
    // words, not the field layout.
    const std::vector<OutputEvent<TypeParam>> expected = {
        Codec<TypeParam>::decodeOutputEvent(spike),       Codec<TypeParam>::decodeOutputEvent(dvs),       Codec<TypeParam>::decodeRegisterValueEvent(reg),
        Codec<TypeParam>::decodeMemoryValueEvent(mem),    Codec<TypeParam>::decodeProbeValueEvent(probe), Codec<TypeParam>::decodeBistValueEvent(bist1),
        Codec<TypeParam>::decodeBistValueEvent(bist2),    Codec<TypeParam>::decodeReadoutValueEvent(readout)};
    EXPECT_EQ(this->module.read(), expected);
    // Ignored packets are not counted as short words.
    EXPECT_EQ(this->module.shortWords(), 0u);
    // The read above took the events out, so none is delivered twice.
    EXPECT_TRUE(this->module.read().empty());
}

// A trailing piece shorter than its unit (8 bytes raw, 6 self-test, 4 otherwise) is
// dropped and counted, never decoded with bytes the chip did not send.
TYPED_TEST_P(DesignModule, TrailingPartialUnitsAreDroppedAndCounted)
{
    using namespace modulesuite;
    // A packet of `bytes` filler bytes and the number of whole units that must come out of it.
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
    // Running total, because shortWords keeps counting across packets and is not reset by read.
    std::uint64_t counted = 0;
    for (const auto& c : cases) {
        this->module.receive(fromChip(c.format, c.code, std::vector<std::uint8_t>(c.bytes, 0x11)));
        EXPECT_EQ(this->module.read().size(), c.events) << c.bytes << " bytes of code " << int(c.code);
        // Counts one per packet with a remainder, however many bytes are left over: 14 self-test
        // bytes are two units and 2 spare, adding 1. Over these cases the total goes 0, 1, 2, 2,
        // 3, 4, 5.
        if (c.bytes % (c.format == tolvane::PktFmt::raw ? 8 : c.code == 12 ? 6 : 4) != 0) ++counted;
        EXPECT_EQ(this->module.shortWords(), counted) << c.bytes << " bytes of code " << int(c.code);
    }
}

// The module holds no lock across read and write: the worker and a remote call may run
// them at once (run under ThreadSanitizer once).
TYPED_TEST_P(DesignModule, WriteAndReadRunAtOnce)
{
    using namespace modulesuite;
    std::atomic<bool> done{false};
    // Needs no atomic: the reader alone changes it, and this thread looks at it after joining the
    // reader.
    std::size_t decoded = 0;
    std::thread reader([&] {
        while (!done.load()) decoded += this->module.read().size();
        // Collects events that arrived between the loop's last read and the moment done was seen;
        // without it the total could fall short of 200.
        decoded += this->module.read().size();
    });
    std::thread feeder([&] {
        for (int i = 0; i < 200; ++i) this->module.receive(fromChip(tolvane::PktFmt::raw, 0, le(0x8050C4, 8)));
    });
    // Writes from the test's own thread while the other two receive and read, so three threads use
    // the module together.
    for (int i = 0; i < 200; ++i) this->module.write({RouterEvent<TypeParam>{1, 2, 3, 4}, Spike<TypeParam>{1, 2, 3, 4, 5}});
    feeder.join();
    // Set after the feeder has been joined, so that the reader's last read comes after the final
    // packet was received.
    done.store(true);
    reader.join();
    EXPECT_EQ(decoded, 200u);
    // The construction packet was never drained here, hence the 1; each of the 200 batches adds a
    // router packet and a spike packet, 401 in all.
    EXPECT_EQ(drain(this->outgoing).size(), 1u + 2u * 200u);
}

// Repeats the byte checks on one module without draining through written, and calls the actions in
// another order, so a code tied to call position instead of to the action would fail.
TYPED_TEST_P(DesignModule, RouteActionsAndWordsByteForByte)
{
    using namespace modulesuite;
    auto packets = drain(this->outgoing);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].header, 0x00008201u);
    // The u16 route value 64; the link pads the payload to a whole 32-bit word.
    EXPECT_EQ(packets[0].payload, (std::vector<std::uint8_t>{0x40, 0x00}));

    this->module.write({WriteRegisterValue<TypeParam>{3, 5, 0x1234}});
    packets = drain(this->outgoing);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].header & 0xC000, 0x4000u);
    EXPECT_EQ(packets[0].header >> 24, 3u);
    EXPECT_EQ(packets[0].payload, (std::vector<std::uint8_t>{0x34, 0x12, 0xC5, 0x00}));

    this->module.write({Spike<TypeParam>{1, 2, 3, 4, 5}});
    packets = drain(this->outgoing);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].header & 0xC000, 0x0000u);
    EXPECT_EQ(packets[0].payload, (std::vector<std::uint8_t>{0x84, 0x81, 0x00, 0x01, 0x05, 0x00, 0x00, 0x00}));

    // The reflected register reset sends action 2, like the others their codes.
    this->module.assertReset();
    this->module.pulseReadoutClk();
    this->module.resetRegisters();
    this->module.deassertReset();
    packets = drain(this->outgoing);
    ASSERT_EQ(packets.size(), 4u);
    // Follows the calls above: assert reset, readout clock pulse, register reset, deassert reset.
    const std::uint16_t codes[] = {4, 7, 2, 5};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(packets[i].header & 0xC000, 0x4000u);
        EXPECT_EQ(packets[i].payload, le(codes[i], 2)) << "action " << i;
    }
}

// Every kind the chip sends, through the family's own decoders; a request's code and an
// unknown one are let go.
TYPED_TEST_P(DesignModule, ReceivedPacketsDecodeByKindWithTheFamilysDecoders)
{
    using namespace modulesuite;
    const std::uint64_t spike = 7ull << 32 | 0x8050C4, reg = 3u << 22 | 5u << 16 | 0x123;
    const std::uint64_t mem = 2u << 22 | 0x100u << 9 | 0x45, probe = 4u << 5 | 9;
    const std::uint64_t bist = 0x123456789Aull, readout = 0xDEADBEEF;
    this->module.receive(fromChip(tolvane::PktFmt::raw, 0, le(spike, 8)));
    this->module.receive(fromChip(tolvane::PktFmt::extended, 8, le(reg, 4)));
    this->module.receive(fromChip(tolvane::PktFmt::extended, 9, le(mem, 4)));
    this->module.receive(fromChip(tolvane::PktFmt::extended, 10, le(reg, 4)));
    this->module.receive(fromChip(tolvane::PktFmt::extended, 11, le(probe, 4)));
    this->module.receive(fromChip(tolvane::PktFmt::extended, 12, le(bist, 6)));
    this->module.receive(fromChip(tolvane::PktFmt::extended, 13, le(readout, 4)));
    this->module.receive(fromChip(tolvane::PktFmt::extended, 7, le(reg, 4)));
    // Six events for eight packets: codes 10 and 7 leave no trace, not even an empty event.
    const std::vector<OutputEvent<TypeParam>> expected = {Codec<TypeParam>::decodeOutputEvent(spike),       Codec<TypeParam>::decodeRegisterValueEvent(reg),
                                               Codec<TypeParam>::decodeMemoryValueEvent(mem),    Codec<TypeParam>::decodeProbeValueEvent(probe),
                                               Codec<TypeParam>::decodeBistValueEvent(bist),     Codec<TypeParam>::decodeReadoutValueEvent(readout)};
    EXPECT_EQ(this->module.read(), expected);
    EXPECT_TRUE(this->module.read().empty());
}

// GoogleTest compares this list with the tests defined above, so a new TYPED_TEST_P must be added
// here as well or the run reports an error.
REGISTER_TYPED_TEST_SUITE_P(DesignModule, ConstructionActionsAndRegisterWritesByteForByte,
                            RegisterAndSpikeWordsByteForByte, GroupsAreCutIntoPacketsOfTheirOwnSize,
                            GroupsLeaveInTheirOrderNotTheInputOrder, RefusedBatchesQueueNothing,
                            ReceivedPacketsDecodeByKind, TrailingPartialUnitsAreDroppedAndCounted,
                            WriteAndReadRunAtOnce, RouteActionsAndWordsByteForByte,
                            ReceivedPacketsDecodeByKindWithTheFamilysDecoders);

} // namespace designtest
