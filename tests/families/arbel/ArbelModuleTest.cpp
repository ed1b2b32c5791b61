// The arbel chip module at the hub's outgoing queue and its own receive queue: the
// packets it builds for each kind of event and control, how the chip's packets become
// events (replies paired with the commands pending, frames, readout ranges, versions),
// what it drops and counts, the communication check, and pairing under concurrent callers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "ArbelLinkSupport.hpp"
#include "arbel/TolvaneModule.hpp"
#include "tolvane/Tolvane.hpp"

using namespace arbel::event;
using arbel::LinkType;
using arbel::TolvaneModule;
using arbeltest::bytesOf;
using arbeltest::linkTypeOf;
using arbeltest::packetOf;
using arbeltest::takeAll;

namespace {

// Reads the payload as 16-bit values, low byte first: the bytes 0x78, 0x56 give 0x5678. A single
// byte left at the end is ignored.
std::vector<std::uint16_t> halves(const tolvane::PacketBuffer& packet)
{
    std::vector<std::uint16_t> values;
    for (std::size_t i = 0; i + 1 < packet.count; i += 2)
        values.push_back(static_cast<std::uint16_t>(packet.payload[i] | packet.payload[i + 1] << 8));
    return values;
}

// Register writes (address, value) of the packets, in order.
std::vector<std::pair<std::uint16_t, std::uint16_t>> registerWrites(const std::vector<tolvane::PacketBufferPtr>& packets)
{
    // The pairs of all the packets go into one list, so a comparison does not depend on how many
    // pairs were put in one packet.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> writes;
    for (const auto& p : packets) {
        EXPECT_EQ(p->format(), tolvane::PktFmt::registerPairs);
        const auto v = halves(*p);
        for (std::size_t i = 0; i + 1 < v.size(); i += 2) writes.emplace_back(v[i], v[i + 1]);
    }
    return writes;
}

// Joins eight bytes, lowest first, into one word. Spike{1, 10} is 10 << 32 | 1: its first value
// lies in the low half and its second in the high half. A partial word at the end is ignored.
std::vector<std::uint64_t> spikeWords(const tolvane::PacketBuffer& packet)
{
    std::vector<std::uint64_t> words;
    for (std::size_t i = 0; i + 8 <= packet.count; i += 8) {
        std::uint64_t w = 0;
        // Widened before the shift, because a byte promoted to int could not be shifted by up to
        // 56 bits.
        for (int b = 0; b < 8; ++b) w |= std::uint64_t{packet.payload[i + b]} << (8 * b);
        words.push_back(w);
    }
    return words;
}

// A module at a hub, its start-up packets taken away.
struct Rig {
    // Declared before the module, which takes the hub's queue when it is built. Members are
    // destroyed in reverse order, so the queue is still there while the module goes.
    tolvane::Tolvane hub;
    TolvaneModule module{2, hub.outgoingQueue()};
    // Without this, the first sent() of a test would also return the eight packets of the module's
    // construction.
    Rig() { takeAll(hub.outgoingQueue()); }
    std::vector<tolvane::PacketBufferPtr> sent() { return takeAll(hub.outgoingQueue()); }
    // The chip answers every request queued so far, in order, with word(address).
    void answerAll(const std::function<std::uint32_t(std::uint32_t)>& word)
    {
        // Spikes, register writes and module actions get no reply, so only link packets are
        // answered. sent() empties the queue, so no request is answered twice.
        for (const auto& p : sent())
            if (arbeltest::isLinkPacket(*p)) module.receive(packetOf(arbeltest::replyBytes(*p, word)));
    }
};

// Answers a read with its own address, so a reply paired with the wrong command shows in the data.
std::uint32_t addressWord(std::uint32_t address) { return address; }

} // namespace

TEST(ArbelModule, ConstructionSendsTheStartUpWordTheModuleSetUpAndTheReset)
{
    tolvane::Tolvane hub;
    TolvaneModule module(2, hub.outgoingQueue());
    auto packets = takeAll(hub.outgoingQueue());
    // Fatal, because the indices up to 7 are used below. The eight are one route packet, six
    // register packets and one action.
    ASSERT_EQ(packets.size(), 8u);
    // Has to run before the loop below moves packets 1 to 6 out of the vector.
    for (const auto& p : packets) EXPECT_EQ(p->moduleId(), 2);
    EXPECT_EQ(packets[0]->format(), tolvane::PktFmt::route);
    EXPECT_EQ(halves(*packets[0]), (std::vector<std::uint16_t>{64}));
    std::vector<tolvane::PacketBufferPtr> registers;
    for (int i = 1; i <= 6; ++i) registers.push_back(std::move(packets[i]));
    EXPECT_EQ(registerWrites(registers),
              (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{1, 0}, {2, 9}, {3, 1}, {16, 0}, {17, 9}, {18, 1}}));
    EXPECT_EQ(packets[7]->format(), tolvane::PktFmt::extended);
    EXPECT_EQ(static_cast<int>(packets[7]->extension()), 0);
    EXPECT_EQ(halves(*packets[7]), (std::vector<std::uint16_t>{1})) << "the chip stays in reset";
    // An id of 64 is refused at construction, before the module can send anything under it.
    EXPECT_THROW(TolvaneModule(64, hub.outgoingQueue()), std::out_of_range);
}

TEST(ArbelModule, ControlsAreTheModulesRegistersAndActions)
{
    Rig rig;
    rig.module.powerOn();
    rig.module.setOperationMode(arbel::OperationMode::AcceleratedTime);
    // The value is split over two 16-bit registers, low half first: 0x5678 goes to 144 and 0x1234
    // to 145. The write of 1 to 146 comes after both halves.
    rig.module.setTimestamp(0x12345678);
    rig.module.writeConfig(7, 0xBEEF);
    EXPECT_EQ(registerWrites(rig.sent()), (std::vector<std::pair<std::uint16_t, std::uint16_t>>{
                                              {82, 3}, {64, 1}, {144, 0x5678}, {145, 0x1234}, {146, 1}, {7, 0xBEEF}}));
    rig.module.deassertReset();
    rig.module.assertReset();
    const auto actions = rig.sent();
    ASSERT_EQ(actions.size(), 2u);
    // Reset is an action packet and not a register: 0 releases the chip and 1 holds it, the same 1
    // that construction sends last.
    EXPECT_EQ(halves(*actions[0]), (std::vector<std::uint16_t>{0}));
    EXPECT_EQ(halves(*actions[1]), (std::vector<std::uint16_t>{1}));
}

TEST(ArbelModule, WritesGroupEventsByKindAndKeepTheOrderOfThePacketsTheyCause)
{
    Rig rig;
    // Spikes, two adjoining memory writes, a spike.
    rig.module.write({Spike{1, 10}, Spike{2, 20}, WriteMemoryValue{0x100, -1}, WriteMemoryValue{0x101, 5}, Spike{3, 30}});
    auto packets = rig.sent();
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0]->format(), tolvane::PktFmt::raw);
    // Neighbouring spikes share one raw packet, two words here.
    EXPECT_EQ(spikeWords(*packets[0]), (std::vector<std::uint64_t>{10ull << 32 | 1, 20ull << 32 | 2}));
    // Two zero bytes and link type 0, then the instruction 0xC20A, the address 0x100 and the count
    // 2 with the high byte first, and from byte 16 on the two data words, -1 as four bytes of
    // 0xFF. Addresses 0x100 and 0x101 adjoin, so a single command covers both writes.
    EXPECT_EQ(bytesOf(*packets[1]), (std::vector<std::uint8_t>{0, 0, 0, 0, 0xC2, 0x0A, 0, 0, 1, 0, 0, 0, 0, 2, 0xE0, 0,
                                                                0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 5}));
    // The third spike gets a packet of its own. Joined to the first two, it would overtake the
    // memory writes that the caller put before it.
    EXPECT_EQ(spikeWords(*packets[2]), (std::vector<std::uint64_t>{30ull << 32 | 3}));

    // 40 spikes: 32 to a packet.
    std::vector<InputEvent> spikes;
    // The largest second value fills the whole upper half of the word, so a spill into the id or a
    // lost bit would show.
    for (std::uint32_t i = 0; i < 40; ++i) spikes.emplace_back(Spike{static_cast<std::uint8_t>(i), 0xFFFFFFFF});
    rig.module.write(spikes);
    packets = rig.sent();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(spikeWords(*packets[0]).size(), 32u);
    EXPECT_EQ(spikeWords(*packets[1]).size(), 8u);
    EXPECT_EQ(spikeWords(*packets[1]).back(), 0xFFFFFFFFull << 32 | 39);

    rig.module.write({});
    EXPECT_TRUE(rig.sent().empty());
    EXPECT_EQ(rig.module.pendingCommands(), 1u) << "only the memory write waits for its reply";
}

TEST(ArbelModule, VersionReadsAndReadoutTriggersSendWhatWasCollectedFirst)
{
    Rig rig;
    rig.module.write({WriteRegisterValue{9, 1}, ReadVersion{}, WriteRegisterValue{10, 2}, TriggerProcessing{},
                      ReadMembranePotential{0}, TriggerReadout{}, Spike{1, 1}});
    const auto packets = rig.sent();
    // One packet for each of the seven events: nothing here can be merged without changing the
    // order.
    ASSERT_EQ(packets.size(), 7u);
    EXPECT_EQ(linkTypeOf(*packets[0]), 0);
    // The link type stands low byte first, so 0x01, 0x01 is 0x101, while the instruction 0x0100
    // after it has its high byte first.
    EXPECT_EQ(bytesOf(*packets[1]), (std::vector<std::uint8_t>{0, 0, 0x01, 0x01, 0x01, 0x00, 0, 0, 0, 0}));
    // Register 10 = 2 and the processing trigger (register 9 = 16) are two commands: 9 does not follow 10.
    EXPECT_EQ(bytesOf(*packets[2]), (std::vector<std::uint8_t>{0, 0, 0, 0, 0x81, 0x0A, 0, 0, 0, 2}));
    EXPECT_EQ(bytesOf(*packets[3]), (std::vector<std::uint8_t>{0, 0, 0, 0, 0x81, 0x09, 0, 0, 0, 16}));
    // Neuron states are read under a link type of their own, so their replies can be told from
    // those of plain memory reads.
    EXPECT_EQ(linkTypeOf(*packets[4]), 0x103);
    EXPECT_EQ(packets[5]->format(), tolvane::PktFmt::extended);
    EXPECT_EQ(static_cast<int>(packets[5]->extension()), 0);
    // The readout trigger is the same kind of action packet as the reset, with the value 2. It is
    // no link command, so it is not pending either.
    EXPECT_EQ(halves(*packets[5]), (std::vector<std::uint16_t>{2}));
    EXPECT_EQ(packets[6]->format(), tolvane::PktFmt::raw);
    // The four are the two register writes, the processing trigger, which is itself a register
    // write, and the membrane potential read.
    EXPECT_EQ(rig.module.pendingCommands(), 4u) << "the version read is not pending";
}

TEST(ArbelModule, RepliesBecomeEventsOfTheirCommandsAndWriteRepliesOnlyFreeTheirEntry)
{
    Rig rig;
    rig.module.write({ReadRegisterValue{5}, WriteRegisterValue{6, 1}, ReadMemoryValue{0x100}, ReadMemoryValue{0x101},
                      ReadMembranePotential{3}, ReadMembranePotential{4}, ReadMembranePotential{5}, ReadVersion{}});
    const auto packets = rig.sent();
    ASSERT_EQ(packets.size(), 5u) << "registers 5 and 6 differ in direction; the two memory reads merge";
    // 16 bytes of header and three words of 4 bytes.
    EXPECT_EQ(bytesOf(*packets[3]).size(), 28u) << "neuron states 3 to 5: one command of three words at 0x85DB";
    // Byte 6 is where the address of the long form starts. Neuron 3 lies at 0x85D8 + 3 = 0x85DB.
    EXPECT_EQ(arbel::ConstSpiPacketBufferAdapter(*packets[3]).readData(6), 0x85DBu);
    for (const auto& p : packets) {
        rig.module.receive(packetOf(arbeltest::replyBytes(*p, [&](std::uint32_t a) -> std::uint32_t {
            if (a == 5) return 0xCAFE;
            if (a == 0x100) return 0xFF;
            if (a == 0x101) return 0;
            if (a == 0) return 0x10000;
            // The upper half is filled with ones, yet the expected values are 3, 4 and 5: a
            // membrane potential is taken from the low 16 bits alone.
            return 0xFFFF0000u | (a - 0x85D8);
        })));
    }
    // The events follow the order of the requests. The reply to the write of register 6 adds none,
    // but it does free its pending entry, as the zero below shows.
    EXPECT_EQ(rig.module.read(), (std::vector<OutputEvent>{RegisterValue{5, 0xCAFE}, MemoryValue{0x100, -1},
                                                           MemoryValue{0x101, 0}, MembranePotential{3, 3},
                                                           MembranePotential{4, 4}, MembranePotential{5, 5},
                                                           Version{1, 0}}));
    EXPECT_EQ(rig.module.pendingCommands(), 0u);
    const auto stats = rig.module.linkStatistics();
    // The counters are added up, so one comparison shows that none of them moved.
    EXPECT_EQ(stats.unmatchedReplies + stats.droppedPending + stats.shortReplies + stats.shortFrames, 0u);
}

TEST(ArbelModule, MemoryWordsWidenAsTheirMemoryHoldsThem)
{
    struct Case {
        std::uint32_t address;
        std::uint32_t word;
        std::int32_t data;
    };
    // The address decides the width and the sign. 0xFF is -1 at 0x100 but 255 at 0x9590. Bits
    // above the width are cut off: 0x1FF at 0x12620 gives -1, and 0x12345 at 0xA150 gives 0x2345.
    // Pairs such as 0x22020 + 7999 and + 8000 lie on both sides of a border, where an error of one
    // in the table would show.
    const std::vector<Case> cases{
        {0x100, 0xFF, -1},        {0x9590, 0xFF, 255},     {0x9591, 0xFFFF, -1},   {0x9980, 0xFFFF, 65535},
        {0x3F80 + 15999, 0x80, -128}, {0x12620, 0x1FF, -1}, {0x1A320 + 31999, 0x7F, 127}, {0x22020 + 7999, 0xFE, -2},
        {0x22020 + 8000, 0xFFFE, 65534}, {0x89C8, 0xFFFF, 65535}, {0x7E00, 0x8000, -32768}, {0x81F0 + 999, 0xFFFF, -1},
        {0x81F0 + 1000, 0xFFFF, -1}, // the membrane potentials follow
        {0xA150, 0x12345, 0x2345},
    };
    Rig rig;
    std::vector<InputEvent> reads;
    for (const auto& c : cases) reads.emplace_back(ReadMemoryValue{c.address});
    rig.module.write(reads);
    for (const auto& p : rig.sent()) {
        // Adjoining addresses share a command, so the word is looked up by address and not by
        // packet. Otherwise the second of two merged reads would get the first one's word.
        rig.module.receive(packetOf(arbeltest::replyBytes(*p, [&](std::uint32_t a) {
            for (const auto& c : cases)
                if (c.address == a) return c.word;
            return 0u;
        })));
    }
    const auto events = rig.module.read();
    // Fatal, because the loop below indexes the events by case.
    ASSERT_EQ(events.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(events[i], (OutputEvent{MemoryValue{cases[i].address, cases[i].data}})) << "case " << i;
}

TEST(ArbelModule, NeuronStateReadsPastTheirMemoryAreRefusedWithNothingSent)
{
    Rig rig;
    // The first two kinds are refused from 1008 on. The second-synapse current is refused at 1000,
    // and the spike counter is tried with the largest 16-bit id.
    const std::vector<std::pair<InputEvent, std::string>> refused{
        {ReadMembranePotential{1008}, "ReadMembranePotential"},
        {ReadSynapticCurrent{1008}, "ReadSynapticCurrent"},
        {ReadReservoirSynapticCurrent2{1000}, "ReadReservoirSynapticCurrent2"},
        {ReadReservoirSpike{65535}, "ReadReservoirSpike"},
    };
    for (const auto& [event, name] : refused) {
        try {
            // The refused event stands last, behind two valid ones. That nothing is queued or
            // pending afterwards shows that the whole batch is checked before any of it is sent.
            rig.module.write({Spike{1, 1}, WriteRegisterValue{1, 1}, event});
            FAIL() << name << " was sent";
        } catch (const std::invalid_argument& e) {
            // The message must name the event and its field, so that a caller can find the bad
            // entry in a large batch.
            EXPECT_NE(std::string(e.what()).find("arbel::event::" + name + ".neuronId"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(rig.sent().empty()) << name;
        EXPECT_EQ(rig.module.pendingCommands(), 0u);
    }
    // The highest id that each kind accepts, one below its limit for the first three.
    rig.module.write({ReadMembranePotential{1007}, ReadSynapticCurrent{1007}, ReadReservoirSynapticCurrent2{999},
                      ReadReservoirSpike{999}});
    rig.answerAll([](std::uint32_t) { return 7u; });
    EXPECT_EQ(rig.module.read(), (std::vector<OutputEvent>{MembranePotential{1007, 7}, SynapticCurrent{1007, 7},
                                                           ReservoirSynapticCurrent2{999, 7}, ReservoirSpike{999, 7}}));
}

TEST(ArbelModule, RepliesDecodeOnlyTheBytesThatArrived)
{
    Rig rig;
    rig.module.write({ReadMemoryValue{0x9980}, ReadMemoryValue{0x9981}, ReadMemoryValue{0x9982}});
    // The packet is moved out because the vector returned by sent() is gone at the end of this
    // statement.
    const auto request = std::move(rig.sent().at(0));
    auto reply = arbeltest::replyBytes(*request, addressWord);
    // One word and half of the next arrived.
    reply.resize(16 + 4 + 2);
    rig.module.receive(packetOf(reply));
    // 16 + 4 + 2 bytes hold the header, one word and half of the second. Just the complete word
    // becomes an event; the half word and the third word give none.
    EXPECT_EQ(rig.module.read(), (std::vector<OutputEvent>{MemoryValue{0x9980, 0x9980}}));
    EXPECT_EQ(rig.module.linkStatistics().shortReplies, 1u);
    EXPECT_EQ(rig.module.pendingCommands(), 0u) << "a short reply still answers its command";

    // Frames too short for their fixed fields: nothing is decoded, and the command stays pending.
    rig.module.write({ReadRegisterValue{5}});
    // Takes the request off the queue without answering it, so its command is pending while the
    // broken frames below arrive.
    rig.sent();
    rig.module.receive(packetOf({0, 0, 0}));                                 // no link type
    rig.module.receive(packetOf({0, 0, 0, 0, 0x01}));                        // half an instruction
    rig.module.receive(packetOf({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));  // a readout frame of 13 bytes
    rig.module.receive(packetOf({0, 0, 1, 1, 0x01, 0x00, 0, 1, 0}));         // a version of 3 bytes
    rig.module.receive(packetOf({0, 0, 4, 0, 0}));                           // a memory readout without its words' place
    rig.module.receive(packetOf({0, 0, 0, 0, 0xC2, 0x0A, 0, 0, 1, 0}));      // a long-form reply cut before its count
    EXPECT_TRUE(rig.module.read().empty());
    EXPECT_EQ(rig.module.linkStatistics().shortFrames, 6u);
    // None of the six frames may use up the register read. Its real reply could still come.
    EXPECT_EQ(rig.module.pendingCommands(), 1u);

    // Trailing partial spike words.
    std::vector<std::uint8_t> spikes{1, 0, 0, 0, 9, 0, 0, 0, 2, 0, 0, 0, 8, 0, 0, 0, 3, 0, 0, 0};
    // 20 bytes are two whole spike words and four bytes over. The rest is counted as one short
    // word and does not become a spike.
    rig.module.receive(packetOf(spikes, tolvane::PktFmt::raw, 0));
    EXPECT_EQ(rig.module.read(), (std::vector<OutputEvent>{Spike{1, 9}, Spike{2, 8}}));
    EXPECT_EQ(rig.module.shortWords(), 1u);
}

TEST(ArbelModule, ARepliesPairsWithTheOldestPendingCommandItEchoes)
{
    Rig rig;
    // Register 10 written with two words has the long form's prefix as its instruction.
    rig.module.write({WriteRegisterValue{10, 1}, WriteRegisterValue{11, 2}, Spike{0, 0}, ReadMemoryValue{0x300},
                      Spike{0, 0}, ReadRegisterValue{4}, Spike{0, 0}, ReadRegisterValue{4}});
    // The spikes in the batch keep the commands in packets of their own and are filtered out here.
    // What remains is the register pair, the memory read and two equal reads of register 4.
    std::vector<tolvane::PacketBufferPtr> requests;
    for (auto& p : rig.sent())
        if (arbeltest::isLinkPacket(*p)) requests.push_back(std::move(p));
    ASSERT_EQ(requests.size(), 4u);
    // A long-form memory command starts with the same two bytes, so they alone do not tell how a
    // reply is laid out. The pending command has to decide that.
    ASSERT_EQ(arbel::ConstSpiPacketBufferAdapter(*requests[0]).readInstruction(4), 0xC20A);
    ASSERT_EQ(rig.module.pendingCommands(), 4u);

    // The register pair's reply is short-form despite its prefix.
    rig.module.receive(packetOf(arbeltest::replyBytes(*requests[0], addressWord)));
    EXPECT_TRUE(rig.module.read().empty());
    EXPECT_EQ(rig.module.pendingCommands(), 3u);

    // The memory read's reply is lost: the first register read's reply passes it over.
    rig.module.receive(packetOf(arbeltest::replyBytes(*requests[2], [](std::uint32_t) { return 0xAAu; })));
    // Both register reads echo the same instruction, so the older one takes this reply. The memory
    // read before it is dropped, because replies come in order and its own can no longer be
    // expected.
    EXPECT_EQ(rig.module.read(), (std::vector<OutputEvent>{RegisterValue{4, 0xAA}}));
    EXPECT_EQ(rig.module.linkStatistics().droppedPending, 1u);
    EXPECT_EQ(rig.module.pendingCommands(), 1u);

    // A reply that matches nothing pending goes, and the pending command stays.
    rig.module.receive(packetOf(arbeltest::replyBytes(*requests[1], addressWord)));
    auto stray = arbeltest::replyBytes(*requests[3], addressWord);
    // The bytes otherwise match the pending register read, so this shows that the link type has to
    // match too, not just the echoed instruction.
    stray[2] = 0x03, stray[3] = 0x01; // a neuron-state reply to a register read
    rig.module.receive(packetOf(stray));
    EXPECT_TRUE(rig.module.read().empty());
    EXPECT_EQ(rig.module.linkStatistics().unmatchedReplies, 2u);
    EXPECT_EQ(rig.module.pendingCommands(), 1u);
    // The genuine reply still finds its command, so neither of the unmatched ones consumed it.
    rig.module.receive(packetOf(arbeltest::replyBytes(*requests[3], [](std::uint32_t) { return 0xBBu; })));
    EXPECT_EQ(rig.module.read(), (std::vector<OutputEvent>{RegisterValue{4, 0xBB}}));
    EXPECT_EQ(rig.module.pendingCommands(), 0u);
}

TEST(ArbelModule, PendingCommandsAreBoundedAndCountWhatTheyLetGo)
{
    arbel::detail::LinkState state;
    // Three more than the limit, with ascending addresses. 0x300, 0x301 and 0x302 are pushed out,
    // which leaves 0x303 at the front.
    for (std::size_t i = 0; i < arbel::detail::LinkState::maxPending + 3; ++i)
        state.record(arbel::SpiCommand{arbel::SpiCommand::Mode::Read, static_cast<std::uint32_t>(0x300 + i), {0}},
                     LinkType::Command);
    EXPECT_EQ(state.pendingCount(), arbel::detail::LinkState::maxPending);
    EXPECT_EQ(state.statistics().droppedPending, 3u);
    EXPECT_EQ(state.pending().front().startAddress, 0x303u) << "the oldest went";
}

TEST(ArbelModule, ReadoutFramesCarryEightSignedValuesAndTheirTimestamp)
{
    Rig rig;
    // Two zero bytes and link type 2. A 32-bit timestamp, two further bytes and eight 16-bit
    // values follow, all numbers with the high byte first.
    std::vector<std::uint8_t> frame{0, 0, 2, 0};
    arbeltest::putBe32(frame, 0xDEADBEEF);
    // Nonzero on purpose: a decoder that took these two bytes for a value would shift the whole
    // row.
    frame.insert(frame.end(), {0xAA, 0xBB});
    // Both ends of the signed 16-bit range are among the values, so a missing sign extension or a
    // clipped value would show.
    for (std::int16_t v : {1, -1, 300, -300, 32767, -32768, 0, 7}) arbeltest::putBe16(frame, static_cast<std::uint16_t>(v));
    rig.module.receive(packetOf(frame));
    EXPECT_EQ(rig.module.read(),
              (std::vector<OutputEvent>{Readout{{1, -1, 300, -300, 32767, -32768, 0, 7}, 0xDEADBEEF}}));
}

namespace {
// Builds a memory readout: six bytes of header with link type 4, then words that count up from
// firstWord, so each word shows its packet and its place in it.
std::vector<std::uint8_t> memoryReadout(std::uint32_t firstWord, std::size_t words)
{
    std::vector<std::uint8_t> bytes{0, 0, 4, 0, 0, 0};
    for (std::size_t i = 0; i < words; ++i) arbeltest::putBe32(bytes, firstWord + static_cast<std::uint32_t>(i));
    return bytes;
}
} // namespace

TEST(ArbelModule, MemoryReadoutsWalkTheRangesInSlotOrderAPacketAtATime)
{
    Rig rig;
    // Three membrane potentials, then two spike counters. The packets carry no address, so the
    // module has to keep its own place in these ranges.
    rig.module.setReadoutMemories({{0x85D8, 3}, {0xA150, 2}});
    rig.module.receive(packetOf(memoryReadout(10, 3)));
    rig.module.receive(packetOf(memoryReadout(20, 2)));
    // After the last range the walk starts again at the first, so this word belongs to membrane
    // potential 0.
    rig.module.receive(packetOf(memoryReadout(30, 1)));
    EXPECT_EQ(rig.module.read(),
              (std::vector<OutputEvent>{MembranePotential{0, 10}, MembranePotential{1, 11}, MembranePotential{2, 12},
                                        ReservoirSpike{0, 20}, ReservoirSpike{1, 21}, MembranePotential{0, 30}}));

    // A range of five words in packets of four and two: the sixth word lies past it and
    // is dropped, and the walk moves on at the end of that packet.
    rig.module.setReadoutMemories({{0x7E00 + 10, 5}, {0x9980, 1}});
    // The walk stood one word into the old first range. Setting new ranges starts it over, so
    // these four words are synaptic currents 10 to 13.
    rig.module.receive(packetOf(memoryReadout(0, 4)));
    // The first word completes the range as current 14. The second one lies past it and is counted
    // as overrun instead of being taken for the next range.
    rig.module.receive(packetOf(memoryReadout(4, 2)));
    rig.module.receive(packetOf(memoryReadout(0xFFFF, 1)));
    const auto events = rig.module.read();
    std::vector<OutputEvent> expected;
    for (std::uint16_t i = 0; i < 5; ++i) expected.emplace_back(SynapticCurrent{static_cast<std::uint16_t>(10 + i), static_cast<std::int16_t>(i)});
    expected.emplace_back(MemoryValue{0x9980, 65535});
    EXPECT_EQ(events, expected);
    EXPECT_EQ(rig.module.linkStatistics().overrunWords, 1u);
}

TEST(ArbelModule, ReadoutSlotsAreProgrammedAndMoreThanFiveRangesAreRefused)
{
    Rig rig;
    rig.module.setReadoutMemories({{0x85D8, 10}, {0x1A320 + 5, 65535}});
    // Each slot takes four registers from 112 on: the address, low half first, then the length.
    // 0x1A320 + 5 = 0x1A325 becomes 0xA325 and 1. Register 132 comes last, with the two low bits
    // set for two slots.
    EXPECT_EQ(registerWrites(rig.sent()),
              (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{112, 0x85D8}, {113, 0}, {114, 10}, {115, 0},
                                                                    {116, 0xA325}, {117, 1}, {118, 65535}, {119, 0},
                                                                    {132, 3}}));
    // Refused before anything is queued, so the chip's slots and the module's own ranges cannot
    // come apart.
    EXPECT_THROW(rig.module.setReadoutMemories(std::vector<arbel::MemoryRange>(6, {0x85D8, 1})), std::invalid_argument);
    EXPECT_TRUE(rig.sent().empty());
    rig.module.receive(packetOf(memoryReadout(1, 1)));
    EXPECT_EQ(rig.module.read(), (std::vector<OutputEvent>{MembranePotential{0, 1}})) << "the old ranges still hold";

    // No ranges: the readout stops, and readout packets go unread.
    rig.module.setReadoutMemories({});
    // The slot registers are left alone; clearing 132 is enough to stop the readout.
    EXPECT_EQ(registerWrites(rig.sent()), (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{132, 0}}));
    rig.module.receive(packetOf(memoryReadout(1, 1)));
    EXPECT_TRUE(rig.module.read().empty());
    EXPECT_EQ(rig.module.linkStatistics().unexpectedPackets, 1u);
}

TEST(ArbelModule, OtherPacketsOfTheModuleAreLetGo)
{
    Rig rig;
    rig.module.receive(packetOf({0, 0, 0x00, 0x01, 1, 2, 3, 4}));                       // raw SPI: no reply expected
    rig.module.receive(packetOf({0, 0, 0x05, 0x00, 1, 2, 3, 4}));                       // an unknown link type
    rig.module.receive(packetOf({1, 2, 3, 4}, tolvane::PktFmt::extended, 0));           // another extension
    rig.module.receive(packetOf({1, 2, 3, 4}, tolvane::PktFmt::registerPairs, 0));      // another format
    rig.module.receive(packetOf(arbeltest::versionReply(0x102, 0x10000)));              // a check no one waits for
    EXPECT_TRUE(rig.module.read().empty());
    // The raw SPI frame, the unknown link type and the answer to no check are link packets and are
    // counted here. The other extension and the other format are not, and go to unreadPackets().
    EXPECT_EQ(rig.module.linkStatistics().unexpectedPackets, 3u);
    EXPECT_EQ(rig.module.unreadPackets(), 2u);
}

TEST(ArbelModule, RawSpiBytesGoOutUnchanged252ToAPacket)
{
    Rig rig;
    rig.module.writeSpiRaw({});
    EXPECT_TRUE(rig.sent().empty());
    // 252 bytes and four of header fill a packet of 256, so 300 bytes make a second packet with
    // the remaining 48.
    std::vector<std::uint8_t> bytes(300);
    // The pattern repeats only after 256 bytes, so a lost, doubled or shifted byte at the seam
    // would show.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    rig.module.writeSpiRaw(bytes);
    const auto packets = rig.sent();
    ASSERT_EQ(packets.size(), 2u);
    std::vector<std::uint8_t> first{0, 0, 0, 1};
    first.insert(first.end(), bytes.begin(), bytes.begin() + 252);
    EXPECT_EQ(bytesOf(*packets[0]), first);
    std::vector<std::uint8_t> second{0, 0, 0, 1};
    second.insert(second.end(), bytes.begin() + 252, bytes.end());
    EXPECT_EQ(bytesOf(*packets[1]), second);
    // Raw bytes have no reply to pair, so they leave nothing pending.
    EXPECT_EQ(rig.module.pendingCommands(), 0u);
}

namespace {
// The chip's side: answers each communication check with `word` once it is queued.
class CheckAnswerer {
public:
    // The hub and the module are held by reference and used from the thread, so both must outlive
    // this object. `before` is moved into the thread's function, because the parameter ends with
    // the constructor.
    CheckAnswerer(tolvane::Tolvane& hub, TolvaneModule& module, std::vector<std::vector<std::uint8_t>> before,
                  std::uint32_t word)
        : thread_([&hub, &module, before = std::move(before), word] {
              for (;;) {
                  // Bounded, so that the join in the destructor returns even when no check is ever
                  // sent.
                  if (!hub.outgoingQueue().awaitWaiting(1, std::chrono::seconds(30))) return;
                  for (const auto& p : takeAll(hub.outgoingQueue())) {
                      if (!arbeltest::isLinkPacket(*p) || linkTypeOf(*p) != 0x102) continue;
                      // Delivered ahead of the answer, so that the waiting check meets these
                      // spikes first.
                      for (const auto& b : before) module.receive(packetOf(b, tolvane::PktFmt::raw, 0));
                      module.receive(packetOf(arbeltest::versionReply(0x102, word)));
                      return;
                  }
              }
          })
    {
    }
    // A std::thread that is still joinable ends the program when destroyed. The join also makes
    // sure that all packets are delivered before the rig goes.
    ~CheckAnswerer() { thread_.join(); }

private:
    std::thread thread_;
};
} // namespace

TEST(ArbelModule, TheCheckAnswersWhetherTheChipReportsVersionOneZero)
{
    // The upper half of the word is the major version and the lower half the minor one: 0x10000 is
    // 1.0 and 0x10001 is 1.1. The match must be exact, so a newer version is refused as well.
    for (const auto& [word, expected] : std::vector<std::pair<std::uint32_t, bool>>{
             {0x10000, true}, {0x10001, false}, {0x20000, false}, {0, false}}) {
        Rig rig;
        CheckAnswerer chip(rig.hub, rig.module, {}, word);
        EXPECT_EQ(rig.module.checkCommunication(), expected) << std::hex << word;
    }
}

TEST(ArbelModule, ACheckWithoutAnswerEndsAtItsDeadlineAndALateAnswerIsDropped)
{
    Rig rig;
    EXPECT_EQ(rig.module.checkDeadline(), std::chrono::milliseconds(1000));
    rig.module.setCheckDeadline(std::chrono::milliseconds(30));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(rig.module.checkCommunication());
    // Only a lower bound, because a busy machine may take longer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    const auto sent = rig.sent();
    ASSERT_EQ(sent.size(), 1u);
    // The same request as a version read, but with link type 0x102, which keeps a check's answer
    // apart from a Version event.
    EXPECT_EQ(bytesOf(*sent[0]), (std::vector<std::uint8_t>{0, 0, 0x02, 0x01, 0x01, 0x00, 0, 0, 0, 0}));
    EXPECT_EQ(rig.module.pendingCommands(), 0u) << "the check is not a pending command";
    // No check is waiting any more, so the late answer is counted as unexpected and must not
    // appear as an event or settle a later check.
    rig.module.receive(packetOf(arbeltest::versionReply(0x102, 0x10000)));
    EXPECT_TRUE(rig.module.read().empty());
    EXPECT_EQ(rig.module.linkStatistics().unexpectedPackets, 1u);
}

TEST(ArbelModule, EventsACheckDecodesWhileItWaitsAreKeptForTheNextRead)
{
    Rig rig;
    {
        // The block ends with the answerer's join, so its packets are all in before the third
        // spike is delivered below.
        CheckAnswerer chip(rig.hub, rig.module, {{5, 0, 0, 0, 6, 0, 0, 0}, {7, 0, 0, 0, 8, 0, 0, 0}}, 0x10000);
        EXPECT_TRUE(rig.module.checkCommunication());
    }
    rig.module.receive(packetOf({9, 0, 0, 0, 1, 0, 0, 0}, tolvane::PktFmt::raw, 0));
    std::vector<OutputEvent> got;
    rig.module.readInto(got, 1000);
    // The events kept by the check come before the newer one, and the empty read after it shows
    // that they are handed out once.
    EXPECT_EQ(got, (std::vector<OutputEvent>{Spike{5, 6}, Spike{7, 8}, Spike{9, 1}}));
    EXPECT_TRUE(rig.module.read().empty());
}

// Writers, a reader and checks at once (run once under ThreadSanitizer): every reply
// pairs with its own command, whoever reads it.
TEST(ArbelModule, ConcurrentWritesReadsAndChecksPairEveryReplyWithItsCommand)
{
    constexpr int writers = 3, batches = 200;
    Rig rig;
    rig.module.setCheckDeadline(std::chrono::seconds(20)); // slow tools run this too
    std::atomic<bool> stop{false};
    // The chip answers everything in order, reads with their address.
    std::thread chip([&] {
        while (!stop.load()) {
            // The short timeout lets the loop look at `stop` again while no packets are coming.
            if (!rig.hub.outgoingQueue().awaitWaiting(1, std::chrono::milliseconds(20))) continue;
            for (const auto& p : takeAll(rig.hub.outgoingQueue())) {
                if (!arbeltest::isLinkPacket(*p)) continue;
                if (linkTypeOf(*p) == 0x102) rig.module.receive(packetOf(arbeltest::versionReply(0x102, 0x10000)));
                else rig.module.receive(packetOf(arbeltest::replyBytes(*p, addressWord)));
            }
        }
    });
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([&, w] {
            for (int b = 0; b < batches; ++b) {
                // Each writer and batch gets addresses of its own: a writer uses fewer than 0x1000
                // of them (4 * 199 + 1 = 797), so no two writers ask for the same word.
                const auto base = static_cast<std::uint32_t>(0xA920 + 0x1000 * w + 4 * b);
                rig.module.write({ReadMemoryValue{base}, ReadMemoryValue{base + 1}, WriteRegisterValue{1, 1},
                                  ReadRegisterValue{static_cast<std::uint8_t>(w * 50 + b % 50)},
                                  ReadMembranePotential{static_cast<std::uint16_t>(b)}});
            }
        });
    std::atomic<int> checks{0};
    std::thread checker([&] {
        for (int i = 0; i < 5; ++i)
            if (rig.module.checkCommunication()) ++checks;
    });
    // Four events a batch: two memory values, one register and one membrane potential. The
    // register write gives none, so 3 * 200 * 4 = 2400.
    constexpr std::size_t expected = writers * batches * 4;
    std::vector<OutputEvent> events;
    // Bounds the loop, so a lost reply ends in a failed count and not in a hang.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (events.size() < expected && std::chrono::steady_clock::now() < until) {
        if (!rig.module.inbox().awaitWaiting(1, std::chrono::milliseconds(20)) && events.size() >= expected) break;
        rig.module.readInto(events, 4096);
    }
    // The chip has to keep answering until the writers and the checker are done, since a check
    // waits for its reply. It is stopped last.
    for (auto& t : threads) t.join();
    checker.join();
    stop = true;
    chip.join();
    // Collects events that came in, or that a check decoded and kept, after the loop last read.
    auto rest = rig.module.read();
    events.insert(events.end(), rest.begin(), rest.end());
    EXPECT_EQ(events.size(), expected);
    EXPECT_EQ(checks.load(), 5);
    // Every reply word is its own address, so an event can be checked by itself, whatever order
    // the threads ran in. Membrane potentials compare as signed 16-bit values: neuron 0 gives
    // 0x85D8, which is -31272.
    for (const auto& e : events) {
        if (const auto* m = std::get_if<MemoryValue>(&e)) EXPECT_EQ(static_cast<std::uint32_t>(m->data), m->address & 0xFFFF);
        else if (const auto* r = std::get_if<RegisterValue>(&e)) EXPECT_EQ(r->data, r->address);
        else if (const auto* v = std::get_if<MembranePotential>(&e)) EXPECT_EQ(v->value, static_cast<std::int16_t>(0x85D8 + v->neuronId));
        else ADD_FAILURE() << "unexpected event " << e.index();
    }
    const auto stats = rig.module.linkStatistics();
    EXPECT_EQ(stats.unmatchedReplies + stats.droppedPending + stats.shortReplies, 0u);
    EXPECT_EQ(rig.module.pendingCommands(), 0u);
}

TEST(ArbelModule, BoundedReadsTakeWholeLinkPacketsAndKeepTheRestInOrder)
{
    Rig rig;
    // One range of 186 words, so the three packets of 62 follow each other within it and the
    // addresses run on across them.
    rig.module.setReadoutMemories({{0x9980, 62 * 3}});
    for (std::uint32_t p = 0; p < 3; ++p) rig.module.receive(packetOf(memoryReadout(100 * p, 62)));
    std::vector<OutputEvent> got;
    // A second packet would make 124 events, past the bound of 70. The result true says that
    // packets are still waiting.
    EXPECT_TRUE(rig.module.readInto(got, 70)) << "the second packet would pass the bound";
    EXPECT_EQ(got.size(), 62u);
    EXPECT_TRUE(rig.module.readInto(got, 63)) << "a bound below a packet still takes one";
    EXPECT_EQ(got.size(), 124u);
    EXPECT_FALSE(rig.module.readInto(got, 10000));
    ASSERT_EQ(got.size(), 186u);
    // Event 63 is word 1 of packet 1, so it must be 101 at 0x9980 + 63. A packet that was split,
    // lost or reordered between the calls would break this.
    for (std::uint32_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], (OutputEvent{MemoryValue{0x9980 + i, static_cast<std::int32_t>(100 * (i / 62) + i % 62)}}));
}
