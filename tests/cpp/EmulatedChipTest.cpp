// What every family's emulated chip stands on: the chip base (packets to hooks by link
// format, records, waits, answers, scripts), the registry of board profiles (chips and
// I2C chips by USB identity), and a link that carries several scripted sources at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "EmulatedFx3.hpp"
#include "SequencePackets.hpp"
#include "boards/common/FxTreeTolvaneEndpoint.hpp"
#include "emulation/ChipHandle.hpp"
#include "emulation/ChipModule.hpp"
#include "emulation/ChipRegistry.hpp"
#include "emulation/PluggedFx3Board.hpp"
#include "emulation/PluggedOpalKellyModule.hpp"
#include "tolvane/Tolvane.hpp"
#include "tolvane/TolvaneReaderWriter.hpp"
#include "tolvane/adc/Ads1119.hpp"
#include "tolvane/modules/I2cMaster.hpp"
#include "tolvane/monitor/Ina226.hpp"

using namespace std::chrono_literals;
namespace linkword = emulation::linkword;
using testsupport::eventually;
using testsupport::PluggedFx3;

namespace {

constexpr unsigned ChipModuleId = 5;

// A scripted word's low 16 bits, then its count.
void stampLowHalves(std::span<const std::uint64_t> words, std::uint64_t count, std::byte* out)
{
    for (const auto word : words) {
        const std::uint64_t stamped = (word & 0xFFFF) | count++ << 16;
        std::memcpy(out, &stamped, 8);
        out += 8;
    }
}

bool odd(std::uint32_t low) { return (low & 1) != 0; }

// A small chip: notes every hook call, answers an action with twice its code, takes
// two-byte input words under extended code 9, and stamps a scripted word's high half
// with the running count.
class NotingChip : public emulation::ChipModule {
public:
    NotingChip() : ChipModule(ChipModuleId, 4) {}
    std::vector<std::string> calls() const
    {
        std::lock_guard lock(chipMutex());
        return calls_;
    }

protected:
    void onRoute(std::span<const std::uint16_t> values) override
    {
        std::string text = "route";
        for (const auto v : values) text += " " + std::to_string(v);
        calls_.push_back(text);
    }
    void onRegisterWrite(std::uint16_t address, std::uint16_t value) override
    {
        calls_.push_back("register " + std::to_string(address) + "=" + std::to_string(value));
    }
    void onAction(std::uint16_t action) override
    {
        calls_.push_back("action " + std::to_string(action));
        reply(2u * action);
    }
    void onExtended(std::uint8_t code, std::span<const std::uint8_t> payload) override
    {
        if (code != 9) return ChipModule::onExtended(code, payload);
        takeInputWords(payload, 2, [this](std::uint32_t word) {
            std::ostringstream text;
            text << "word " << std::hex << word;
            calls_.push_back(text.str());
        });
    }
    Stamp stamper() const override { return &stampLowHalves; }

private:
    std::vector<std::string> calls_;
};

// Boards this test files: one found by chip-set id, one by product id, and one whose
// profile puts an ADS1119 at 0x40 in place of the INA226, keeps the INA226 at 0x41, and
// leaves the monitor modules out.
constexpr std::uint8_t ChipSetBoard = 0x7D;
constexpr std::uint8_t AdcAt0x40Board = 0x7C;
constexpr std::uint16_t ProductBoard = 0x5BCE;
constexpr std::uint16_t OpalKellyProduct = 0x0ABC;

const emulation::ChipRegistration testBoards{
    {emulation::fx3ChipSet(ChipSetBoard),
     {"ChipSetBoard", {}, &emulation::installChip<NotingChip, emulation::ChipHandle>}},
    {emulation::usbProduct(emulation::Fx3VendorId, ProductBoard),
     {"ProductBoard", {}, &emulation::installChip<NotingChip, emulation::ChipHandle>}},
    {emulation::fx3ChipSet(ChipSetBoard), {"SecondChipSetBoard", {}, {}}},
    {emulation::usbProduct(emulation::OpalKellyVendorId, OpalKellyProduct),
     {"OpalKellyBoard", {}, &emulation::installChip<NotingChip, emulation::ChipHandle>}},
    {emulation::fx3ChipSet(AdcAt0x40Board),
     {"AdcAt0x40Board",
      {std::vector<emulation::I2cChip>{{0x40, [] { return std::make_shared<emulation::Ads1119Model>(); }},
                                       {0x41, [] { return std::make_shared<emulation::Ina226Model>(); }}},
       false},
      {}}},
};

std::vector<std::uint8_t> le16s(std::initializer_list<std::uint16_t> values)
{
    std::vector<std::uint8_t> bytes;
    for (const auto v : values) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return bytes;
}

// The host's road to an emulated board, as the board classes put it together; the
// packets of one module are kept.
struct HostRoad {
    explicit HostRoad(const emulation::Fx3Board& board, unsigned module = ChipModuleId)
        : module_(module), fx3(std::make_unique<usb::LibUSBDevice>(board.busNumber(), board.deviceAddress()))
    {
        auto keep = [this](tolvane::PacketBufferPtr packet) {
            arrived(module_);
            moduleQueue.enqueue(std::move(packet));
        };
        link.getPacketDispatcher()->setDispatchEntryEv32(static_cast<std::uint8_t>(module), keep);
        link.getPacketDispatcher()->setDispatchEntryRaw(static_cast<std::uint8_t>(module), keep);
    }
    ~HostRoad() { link.stop(); }

    void send(unsigned module, std::uint32_t format, const std::vector<std::uint8_t>& payload, std::uint8_t code = 0)
    {
        auto buffer = tolvane::Tolvane::getEmptyPacketBuffer();
        buffer->header = linkword::header(module, format, payload.size(), code);
        for (const auto byte : payload) buffer->push_back(byte, 1);
        hub.sendPacket(std::move(buffer));
    }
    // The 32-bit words of the module's packets so far (those waiting now: a chip that
    // plays without end never lets the queue run dry).
    std::vector<std::uint32_t>& words()
    {
        for (std::size_t waiting = moduleQueue.size(); waiting > 0; --waiting) {
            auto packet = moduleQueue.dequeue();
            const auto& p = **packet;
            for (std::size_t at = 0; at + 4 <= p.count; at += 4)
                received.push_back(std::uint32_t(p.payload[at]) | std::uint32_t(p.payload[at + 1]) << 8 |
                                   std::uint32_t(p.payload[at + 2]) << 16 | std::uint32_t(p.payload[at + 3]) << 24);
        }
        return received;
    }
    bool awaitWords(std::size_t n)
    {
        return eventually([&] { return words().size() >= n; });
    }
    // The modules of the packets in the order the link delivered them.
    void arrived(unsigned module)
    {
        std::lock_guard lock(mutex);
        if (arrivals.size() < 100000) arrivals.push_back(module);
    }
    std::vector<unsigned> arrivalOrder()
    {
        std::lock_guard lock(mutex);
        return arrivals;
    }

    unsigned module_;
    std::mutex mutex;
    std::vector<unsigned> arrivals;

    fxtree::FxTreeDevice fx3;
    boards::common::FxTreeTolvaneEndpoint endpoint{fx3};
    tolvane::Tolvane hub;
    tolvane::PacketQueue moduleQueue;
    tolvane::TolvaneReaderWriter link{endpoint, hub.outgoingQueue(), hub.incomingQueue()};
    std::vector<std::uint32_t> received;
};

} // namespace

TEST(ChipModule, PacketsReachTheHooksByTheirFormatAndAreRecorded)
{
    const auto link = std::make_shared<emulation::GpifLink>();
    const auto chip = emulation::installChipModule<NotingChip>(link);
    ASSERT_EQ(link->module(ChipModuleId), chip);
    struct Packet {
        std::uint32_t format;
        std::uint8_t code;
        std::vector<std::uint8_t> payload;
    };
    const Packet packets[] = {
        {linkword::RouteFormat, 0, le16s({3, 4})},
        {linkword::RegisterPairFormat, 0, le16s({1, 2, 3, 4})},
        {linkword::ExtendedFormat, 0, le16s({7})},                   // an action
        {linkword::ExtendedFormat, 9, le16s({0x1234, 0x5678})},      // two input words
        {linkword::ExtendedFormat, 9, {1, 2, 3}},                    // a word and a half: refused whole
        {linkword::ExtendedFormat, 3, {1}},                          // a code the chip does not take
        {linkword::RawFormat, 0, {1, 2, 3, 4}},                      // the chip's own direction
        {linkword::RegisterPairFormat, 0, {1, 0, 2, 0, 3, 0}},       // a pair and a half
        {linkword::ExtendedFormat, 0, {7}},                          // an action of one byte
    };
    for (const auto& p : packets)
        chip->receive(linkword::header(ChipModuleId, p.format, p.payload.size(), p.code), p.payload, *link);

    EXPECT_EQ(chip->calls(), (std::vector<std::string>{"route 3 4", "register 1=2", "register 3=4", "action 7",
                                                        "word 1234", "word 5678"}));
    EXPECT_EQ(chip->routeValues(), (std::vector<std::uint16_t>{3, 4}));
    EXPECT_EQ(chip->moduleRegisterWrites(), (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{1, 2}, {3, 4}}));
    EXPECT_EQ(chip->actions(), std::vector<std::uint16_t>{7});
    EXPECT_EQ(chip->inputWords(), (std::vector<std::uint32_t>{0x1234, 0x5678}));
    const auto stats = chip->statistics();
    EXPECT_EQ(stats.packets, 9u);
    EXPECT_EQ(stats.routePackets, 1u);
    EXPECT_EQ(stats.registerWrites, 2u);
    EXPECT_EQ(stats.actions, 1u);
    EXPECT_EQ(stats.extendedPackets, 3u);
    EXPECT_EQ(stats.inputWords, 2u);
    EXPECT_EQ(stats.repliesSent, 1u);
    EXPECT_EQ(stats.protocolErrors, 5u);
    EXPECT_EQ(stats.lastProtocolError, "an action of 1 byte (0x4500)");
    EXPECT_EQ(link->wordsQueuedToHost(), 2u) << "the answer: a header and one word";

    EXPECT_TRUE(chip->awaitPackets(9, 0ms));
    EXPECT_FALSE(chip->awaitPackets(10, 0ms));
    EXPECT_TRUE(chip->awaitInputWords(2, 0ms));
    EXPECT_FALSE(chip->awaitInputWords(3, 0ms));
    chip->clearRecords();
    EXPECT_TRUE(chip->packets().empty() && chip->actions().empty() && chip->inputWords().empty());
    EXPECT_EQ(chip->statistics().packets, 9u) << "counts stay";

    EXPECT_THROW(NotingChip().play({1}, -1), std::invalid_argument);
    EXPECT_THROW(chip->emitWords(std::vector<std::uint64_t>{1}, 9), std::invalid_argument);
    EXPECT_THROW(emulation::ChipModule(64, 4), std::invalid_argument);
}

TEST(ChipModuleOverUsb, AnswersFollowTheirPacketAndScriptsPlayInOrderStamped)
{
    PluggedFx3 plugged;
    const auto chip = emulation::installChipModule<NotingChip>(emulation::gpifOf(plugged.board));
    HostRoad host(*plugged.board);
    host.link.start();

    host.send(ChipModuleId, linkword::ExtendedFormat, le16s({7}));
    ASSERT_TRUE(host.awaitWords(1));
    EXPECT_EQ(host.words()[0], 14u);

    chip->play({0xA, 0xB, 0xC}, 0, 2, true);
    ASSERT_TRUE(host.awaitWords(7));
    EXPECT_EQ(host.words(), (std::vector<std::uint32_t>{14, 0xA, 0x1000B, 0x2000C, 0x3000A, 0x4000B, 0x5000C}));
    EXPECT_EQ(chip->wordsEmitted(), 6u);

    // Two-byte words, two to a link word.
    chip->emitWords(std::vector<std::uint64_t>{0x1122, 0x3344}, 2);
    ASSERT_TRUE(host.awaitWords(8));
    EXPECT_EQ(host.words()[7], 0x33441122u);

    // A script that plays without end gives way to the next one: nothing of it comes
    // after the first word of its successor.
    chip->play({1}, 0, 0, false);
    ASSERT_TRUE(host.awaitWords(20));
    chip->play({2}, 0, 1, false);
    ASSERT_TRUE(eventually([&] { return host.words().back() == 2u; }));
    ASSERT_TRUE(eventually([&] { return host.words().size() - 8 == chip->wordsEmitted() - 6; }))
        << "every scripted word reaches the host once";
    const auto& words = host.words();
    EXPECT_EQ(std::count(words.begin() + 8, words.end(), 2u), 1);
    EXPECT_TRUE(std::all_of(words.begin() + 8, words.end() - 1, [](std::uint32_t w) { return w == 1; }));
}

TEST(ChipModule, AChipThatLeavesItsLinkTakesItsScriptAlong)
{
    const auto link = std::make_shared<emulation::GpifLink>();
    std::weak_ptr<NotingChip> chip = emulation::installChipModule<NotingChip>(link); // the link holds it alone
    chip.lock()->play({1}, 0, 0, false);
    EXPECT_EQ(link->sourceCount(), 1u);
    link->setModule(ChipModuleId, nullptr);
    EXPECT_TRUE(chip.expired());
    EXPECT_EQ(link->sourceCount(), 0u);

    const auto second = emulation::installChipModule<NotingChip>(link);
    second->play({1}, 0, 0, false);
    second->play({2}, 0, 0, false);
    EXPECT_EQ(link->sourceCount(), 1u) << "a new script replaces the one playing";
    second->stopOutput();
    EXPECT_EQ(link->sourceCount(), 0u);
}

// Output words of any width from 1 to 8 bytes go out least significant byte first, as
// many to a packet as 256 bytes hold.
TEST(ChipModuleOverUsb, ScriptedWordsOfEveryWidthArePackedWhole)
{
    struct WideChip : emulation::ChipModule {
        explicit WideChip(std::size_t bytes) : ChipModule(ChipModuleId, bytes) {}
    };
    for (const std::size_t bytes : {1u, 3u, 4u, 6u, 8u}) {
        SCOPED_TRACE(bytes);
        PluggedFx3 plugged;
        const auto chip = std::make_shared<WideChip>(bytes);
        chip->attach(emulation::gpifOf(plugged.board));
        HostRoad host(*plugged.board);
        host.link.start();
        const std::size_t count = 300; // more than one packet holds
        std::vector<std::uint64_t> script(count);
        for (std::size_t i = 0; i < count; ++i) script[i] = 0x0807060504030201ull * (i + 1);
        chip->play(script, 0, 1, false);

        std::vector<std::uint8_t> expected;
        for (const auto word : script)
            for (std::size_t b = 0; b < bytes; ++b) expected.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
        std::vector<std::uint8_t> received;
        std::size_t largest = 0;
        ASSERT_TRUE(eventually([&] {
            while (auto packet = host.moduleQueue.dequeue()) {
                const auto& p = **packet;
                received.insert(received.end(), p.payload.begin(), p.payload.begin() + p.count);
                largest = std::max<std::size_t>(largest, p.count);
            }
            return received.size() >= expected.size();
        }));
        EXPECT_EQ(received, expected);
        EXPECT_EQ(largest, 256 / bytes * bytes);
    }
}

// Packed randomly, a script goes out word for word in packets of 1 to as many words as 256
// bytes hold, the same sizes again for the same seed; packed fully again, in full packets.
TEST(ChipModuleOverUsb, ARandomlyPackedScriptGoesOutWordForWordInSeededSizes)
{
    struct WideChip : emulation::ChipModule {
        explicit WideChip(std::size_t bytes) : ChipModule(ChipModuleId, bytes) {}
    };
    for (const std::size_t bytes : {3u, 8u}) {
        SCOPED_TRACE(bytes);
        PluggedFx3 plugged;
        const auto chip = std::make_shared<WideChip>(bytes);
        chip->attach(emulation::gpifOf(plugged.board));
        HostRoad host(*plugged.board);
        host.link.start();
        std::vector<std::uint64_t> script(3000);
        for (std::size_t i = 0; i < script.size(); ++i) script[i] = 0x0807060504030201ull * (i + 1);
        std::vector<std::uint8_t> expected;
        for (const auto word : script)
            for (std::size_t b = 0; b < bytes; ++b) expected.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
        const std::size_t perPacket = 256 / bytes;
        const auto played = [&] {
            chip->play(script, 0, 1, false);
            std::vector<std::uint8_t> received;
            std::vector<std::size_t> words;
            EXPECT_TRUE(eventually([&] {
                while (auto packet = host.moduleQueue.dequeue()) {
                    const auto& p = **packet;
                    received.insert(received.end(), p.payload.begin(), p.payload.begin() + p.count);
                    EXPECT_EQ(p.count % bytes, 0u);
                    words.push_back(p.count / bytes);
                }
                return received.size() >= expected.size();
            }));
            EXPECT_EQ(received, expected);
            return words;
        };

        chip->packRandomly(5);
        const auto sizes = played();
        EXPECT_TRUE(std::all_of(sizes.begin(), sizes.end(), [&](std::size_t n) { return n >= 1 && n <= perPacket; }));
        EXPECT_GT(std::set<std::size_t>(sizes.begin(), sizes.end()).size(), perPacket / 2) << "sizes of every kind";
        EXPECT_EQ(played(), sizes) << "the same seed, the same sizes";
        chip->packRandomly(6);
        EXPECT_NE(played(), sizes);
        chip->packFully();
        const auto full = played();
        // Full but where the link's call for words ends (1024 words a call).
        const auto shorter = std::count_if(full.begin(), full.end(), [&](std::size_t n) { return n != perPacket; });
        EXPECT_LE(shorter, static_cast<std::ptrdiff_t>((script.size() + 1023) / 1024));
    }
}

// A long script goes out in chunks of packets that end anywhere in it: every word is
// stamped with its own place in the chip's count, across chunk, packet and script ends.
TEST(ChipModuleOverUsb, StampsFollowTheCountAcrossChunksPacketsAndRepetitions)
{
    struct StampingChip : emulation::ChipModule {
        using ChipModule::Stamp;
        // The families' stamp, of the odd words.
        static Stamp oddStamp() { return &stampHighHalf<&odd>; }
        StampingChip(std::size_t bytes, Stamp stamp) : ChipModule(ChipModuleId, bytes), stamp_(stamp) {}
        Stamp stamper() const override { return stamp_; }
        Stamp stamp_;
    };
    struct Case {
        std::size_t bytes;
        StampingChip::Stamp stamp;
        std::uint64_t (*expected)(std::uint64_t word, std::uint64_t count);
    };
    const Case cases[] = {
        // Words of 8 bytes, the odd ones stamped in their high half.
        {8, StampingChip::oddStamp(),
         [](std::uint64_t word, std::uint64_t count) {
             return (word & 1) ? (word & 0xFFFFFFFFu) | (count & 0xFFFFFFFFu) << 32 : word;
         }},
        // Words of 4 bytes, stamped in their upper 16 bits.
        {4, &stampLowHalves,
         [](std::uint64_t word, std::uint64_t count) { return ((word & 0xFFFF) | count << 16) & 0xFFFFFFFFu; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        PluggedFx3 plugged;
        const auto chip = std::make_shared<StampingChip>(c.bytes, c.stamp);
        chip->attach(emulation::gpifOf(plugged.board));
        HostRoad host(*plugged.board);
        host.link.start();
        // Longer than a chunk, and no whole number of packets.
        std::vector<std::uint64_t> script(1501);
        for (std::size_t i = 0; i < script.size(); ++i) script[i] = 0x0123456700000000ull * (i % 7) + 3 * i;
        chip->play({0xAA, 0xAB}, 0, 1, true); // the count runs on from one script to the next
        ASSERT_TRUE(eventually([&] { return chip->wordsEmitted() == 2; }));
        chip->play(script, 0, 3, true);
        const std::size_t linkWords = c.bytes / 4;
        ASSERT_TRUE(host.awaitWords((2 + 3 * script.size()) * linkWords));
        const auto& words = host.words();
        ASSERT_EQ(words.size(), (2 + 3 * script.size()) * linkWords);
        for (std::size_t i = 0; i < 2 + 3 * script.size(); ++i) {
            const std::uint64_t source = i < 2 ? 0xAA + i : script[(i - 2) % script.size()];
            std::uint64_t got = words[i * linkWords];
            if (linkWords == 2) got |= std::uint64_t{words[i * linkWords + 1]} << 32;
            ASSERT_EQ(got, c.expected(source, i)) << "word " << i;
        }
    }
}

// A fast paced script fills its packets as an FPGA does, however often the link asks;
// the rest of the script, and the words of a slow one, still go out.
TEST(ChipModuleOverUsb, APacedScriptSendsWholePacketsAndHoldsNoWordBack)
{
    struct WideChip : emulation::ChipModule {
        WideChip() : ChipModule(ChipModuleId, 8) {}
    };
    PluggedFx3 plugged;
    const auto chip = std::make_shared<WideChip>();
    chip->attach(emulation::gpifOf(plugged.board));
    HostRoad host(*plugged.board);
    host.link.start();
    const auto received = [&](std::vector<std::size_t>& sizes, std::size_t words) {
        std::vector<std::uint64_t> out;
        EXPECT_TRUE(eventually([&] {
            while (auto packet = host.moduleQueue.dequeue()) {
                const auto& p = **packet;
                sizes.push_back(p.count);
                for (std::size_t at = 0; at + 8 <= p.count; at += 8) {
                    std::uint64_t word = 0;
                    std::memcpy(&word, p.payload.data() + at, 8);
                    out.push_back(word);
                }
            }
            return out.size() >= words;
        }));
        return out;
    };

    std::vector<std::uint64_t> script(1000);
    for (std::size_t i = 0; i < script.size(); ++i) script[i] = 0x1111111111111111ull * (i % 15) + i;
    chip->play(script, 1e6, 1, false);
    std::vector<std::size_t> sizes;
    EXPECT_EQ(received(sizes, script.size()), script);
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.back(), (script.size() % 32) * 8) << "the rest of the script";
    EXPECT_TRUE(std::all_of(sizes.begin(), sizes.end() - 1, [](std::size_t n) { return n == 256; }));

    // Slower than a packet fills: each word goes out after a short wait.
    const std::vector<std::uint64_t> slow{1, 2, 3, 4, 5};
    chip->play(slow, 2000, 1, false);
    sizes.clear();
    EXPECT_EQ(received(sizes, slow.size()), slow);
}

TEST(GpifLinkSources, SeveralSourcesFeedOneLinkAndOneThatEndsLeavesTheOthers)
{
    PluggedFx3 plugged;
    const auto chip = emulation::installChipModule<NotingChip>(emulation::gpifOf(plugged.board));
    HostRoad host(*plugged.board);
    tolvane::PacketQueue sequenceQueue;
    auto toSequence = [&](tolvane::PacketBufferPtr packet) {
        host.arrived(testsupport::SequenceModule);
        sequenceQueue.enqueue(std::move(packet));
    };
    host.link.getPacketDispatcher()->setDispatchEntryEv32(testsupport::SequenceModule, toSequence);
    host.link.getPacketDispatcher()->setDispatchEntryRaw(testsupport::SequenceModule, toSequence);

    constexpr std::uint32_t count = 5000;
    chip->play({7}, 0, 0, false); // without end
    plugged.board->gpif().addSource(testsupport::sequenceSource(0, count));
    host.link.start();
    testsupport::ReceivedSequence sequence;
    ASSERT_TRUE(eventually([&] {
        sequence.drain(sequenceQueue);
        return sequence.next == count || sequence.bad > 0;
    }));
    EXPECT_EQ(sequence.bad, 0u);
    // On the link, the chip's packets came between the sequence's, not only after them.
    const auto order = host.arrivalOrder();
    const auto lastOfSequence = std::find(order.rbegin(), order.rend(), testsupport::SequenceModule);
    EXPECT_GT(std::count(lastOfSequence, order.rend(), ChipModuleId), 0)
        << "the chip's script went on beside the sequence";
    // The sequence's source has ended; the chip's goes on until stopped.
    const std::size_t before = host.words().size();
    ASSERT_TRUE(host.awaitWords(before + 1000));
    chip->stopOutput();
    ASSERT_TRUE(eventually([&] { return host.words().size() == chip->wordsEmitted(); }));
}

TEST(ChipRegistry, BoardsFindTheirProfileByChipSetIdOnMotherBoardsAndByProductElsewhere)
{
    struct Case {
        std::uint16_t product;
        std::uint8_t chipSetId;
        bool chip;
    };
    const Case cases[] = {
        {emulation::Fx3MotherBoardProductId, ChipSetBoard, true},
        {emulation::Fx3MotherBoardProductId, 0x7E, false},
        {ProductBoard, 0, true},
        {ProductBoard, ChipSetBoard, true},
        {0x5BCF, ChipSetBoard, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.product) + " " + std::to_string(c.chipSetId));
        const auto plugged = emulation::plugFx3Board(emulation::Fx3VendorId, c.product, "REGISTRY", c.chipSetId);
        const auto module = plugged.board()->gpif().module(ChipModuleId);
        EXPECT_EQ(std::dynamic_pointer_cast<NotingChip>(module) != nullptr, c.chip);
        if (c.chip) EXPECT_EQ(plugged.chip()->module(), module);
        else EXPECT_THROW(plugged.chip(), std::invalid_argument);
        emulation::EmulatedBus::instance().unplug(*plugged.board());
    }
    // The first profile filed under an id holds.
    EXPECT_EQ(emulation::ChipRegistry::instance().find(emulation::fx3ChipSet(ChipSetBoard))->name, "ChipSetBoard");
    const auto duplicates = emulation::ChipRegistry::instance().duplicates();
    EXPECT_NE(std::find(duplicates.begin(), duplicates.end(), "SecondChipSetBoard"), duplicates.end());
}

TEST(ChipRegistry, AnOpalKellyModuleWithAProfileCarriesItsChipBesideTheAdcAndDac)
{
    for (const std::uint16_t product : {OpalKellyProduct, std::uint16_t{0x0001}}) {
        auto plugged = emulation::plugOpalKellyModule(emulation::OpalKellyVendorId, product, "OK-CHIP");
        auto& link = plugged.module()->link();
        EXPECT_EQ(link.module(1), plugged.adc());
        EXPECT_EQ(link.module(3), plugged.dac());
        if (product == OpalKellyProduct) EXPECT_EQ(link.module(ChipModuleId), plugged.chip()->module());
        else EXPECT_THROW(plugged.chip(), std::invalid_argument);
        plugged.unplug();
    }
}

// The host's drivers read both kinds of chip on a board whose profile puts an ADS1119 at
// 0x40, where most boards have an INA226.
TEST(BoardProfile, AnAds1119InPlaceOfTheIna226At0x40AnswersBesideTheIna226At0x41)
{
    auto plugged = emulation::plugFx3Board(emulation::Fx3VendorId, emulation::Fx3MotherBoardProductId, "PROFILE",
                                           AdcAt0x40Board);
    struct Unplug {
        emulation::PluggedFx3Board& plugged;
        ~Unplug() { plugged.unplug(); }
    } unplug{plugged};
    auto& board = *plugged.board();
    board.i2cMaster().slaveAs<emulation::Ads1119Model>(0x40)->setSample(5, 0x1234); // AIN2 single-ended
    board.i2cMaster().slaveAs<emulation::Ina226Model>(0x41)->setRegister(2, 0x1234); // bus voltage
    EXPECT_THROW(plugged.ina226Register(0x40, 0), std::invalid_argument);
    EXPECT_EQ(plugged.ads1119Register(0x40, 0), 0);
    EXPECT_THROW(plugged.dac7678Register(0x48, 0x10), std::invalid_argument) << "only what the profile names";
    EXPECT_EQ(board.gpif().module(emulation::ClusterMonitorModuleId), nullptr);
    EXPECT_EQ(board.gpif().module(emulation::AtisMonitorModuleId), nullptr);

    HostRoad host(board, emulation::I2cMasterModuleId);
    tolvane::modules::i2c::I2cMaster i2c(emulation::I2cMasterModuleId, host.hub.outgoingQueue());
    tolvane::adc::ads1119::Ads1119 adc(0x40, i2c);
    tolvane::monitor::ina226::Ina226 monitor(0x41, i2c);
    host.link.getPacketDispatcher()->setDispatchEntryRaw(
        emulation::I2cMasterModuleId, [&](tolvane::PacketBufferPtr packet) { i2c.dispatch(std::move(packet)); });
    i2c.getLinkDispatcher().setDispatchEntry(adc.address(),
                                             [&](tolvane::PacketBufferPtr packet) { adc.deliverReply(std::move(packet)); });
    i2c.getLinkDispatcher().setDispatchEntry(
        monitor.address(), [&](tolvane::PacketBufferPtr packet) { monitor.deliverReply(std::move(packet)); });
    host.link.start();

    adc.configure({false, false, 2, true, 0});
    adc.setChannelConfiguration({2, 0, true, false});
    adc.startConversion();
    adc.issueReadData();
    monitor.issueReadBusVoltage();
    ASSERT_TRUE(eventually([&] { return adc.replyInbox().unread() >= 1 && monitor.replyInbox().unread() >= 1; }));
    const auto samples = adc.read();
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(std::get<tolvane::adc::ads1119::Sample>(samples[0]).value, 0x1234);
    const auto readings = monitor.read();
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_DOUBLE_EQ(std::get<tolvane::monitor::ina226::BusVoltageValue>(readings[0]).value, 5.825);
    EXPECT_EQ(board.i2cMaster().statistics().nacks, 0u);
}
