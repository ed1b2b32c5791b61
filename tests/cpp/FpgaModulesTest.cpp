// The FPGA ADC and DAC modules' host side: the packets they queue and the samples
// they decode, without a board.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TestBytes.hpp"
#include "tolvane/Tolvane.hpp"
#include "tolvane/modules/adc/Adc.hpp"
#include "tolvane/modules/dac/Dac.hpp"

using tolvane::modules::adc::Adc;
using tolvane::modules::adc::AdcSample;
using tolvane::modules::dac::Dac;
using tolvane::modules::dac::DacLinearChannelSpec;

namespace {

// Owns a copy of a packet's header and bytes, so a test can compare them after the packet buffer
// itself has gone back or been destroyed.
struct Sent {
    std::uint32_t header;
    Bytes payload;
};

// Takes packets until the queue has none left, so each call returns just what was queued since the
// call before. The tests rely on this both to look at one command's packets alone and to show, by
// an empty result, that a call sent nothing.
std::vector<Sent> drain(tolvane::PacketQueue& queue)
{
    std::vector<Sent> sent;
    while (auto packet = queue.dequeue()) {
        const auto& p = **packet;
        // Only the first count bytes belong to the packet; what follows them in the payload buffer
        // must not reach the comparison.
        sent.push_back({p.header, Bytes(p.payload.begin(), p.payload.begin() + static_cast<std::ptrdiff_t>(p.count))});
    }
    return sent;
}

// A packet as a board sends it: header with the length, then the payload.
void receive(tolvane::modules::adc::Adc& adc, std::uint32_t headerWithoutLength, const Bytes& payload)
{
    auto packet = tolvane::Tolvane::getEmptyPacketBuffer();
    packet->header = headerWithoutLength;
    for (const auto b : payload) packet->push_back(b, 1);
    // Comes after the payload is complete, because the length it puts in the header depends on the
    // bytes pushed so far. The headers passed in leave the low byte 0 for it.
    packet->prepToSend();
    adc.deliver(std::move(packet));
}

// Twenty bytes: the sample number in four, then eight channel values in two each, all low byte
// first. Channel k holds first + 0x101 * k, so both bytes change from one channel to the next and
// a swapped byte or channel shows. With first = 0x1234, channel 1 is 0x1335 and goes out as 35 13.
Bytes samplePayload(std::uint32_t number, std::uint16_t first)
{
    Bytes payload = {std::uint8_t(number), std::uint8_t(number >> 8), std::uint8_t(number >> 16),
                     std::uint8_t(number >> 24)};
    for (int k = 0; k < 8; ++k) {
        // The cast wraps at 16 bits: 0xFFF0 + 0x101 is 0x100F1, kept as 0x00F1.
        const auto value = static_cast<std::uint16_t>(first + 0x101 * k);
        payload.push_back(std::uint8_t(value));
        payload.push_back(std::uint8_t(value >> 8));
    }
    return payload;
}

const std::vector<DacLinearChannelSpec> eightToEight(8, {0.0f, 8.0f});

} // namespace

// The expected code is (value - minimum) / (maximum - minimum) * 65535 with the fraction cut off,
// not rounded: 1.25 in 0 to 2.5 gives 32767.5 and so 32767.
TEST(Dac, ValuesMapLinearlyOntoCodesAndClampAtBothEnds)
{
    const DacLinearChannelSpec board{0.0f, 2.5f}, wide{0.0f, 8.0f}, centred{-1.0f, 1.0f};
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        DacLinearChannelSpec spec;
        float value;
        std::uint16_t code;
    };
    // NaN needs its own row, since it compares false with both bounds and a plain clamp would let
    // it through to the integer conversion, which has no defined result for it.
    for (const auto& c : std::vector<Case>{{board, 0.0f, 0},
                                           {board, 2.5f, 65535},
                                           {board, 1.25f, 32767},
                                           {board, -0.1f, 0},
                                           {board, 2.6f, 65535},
                                           {board, inf, 65535},
                                           {board, -inf, 0},
                                           {wide, 1.0f, 8191}, // trunc(8191.875)
                                           {centred, 0.0f, 32767},
                                           {board, std::nanf(""), 0}})
        EXPECT_EQ(Dac::floatToRegisterValue(c.value, c.spec), c.code)
            << c.value << " in " << c.spec.minimum_value << " to " << c.spec.maximum_value;
    // The channel sits at bits 20 to 23 and the code at bits 4 to 19, below a fixed 0x03:
    // 0x03000000 + (7 << 20) + (0xFFFF << 4) is 0x037FFFF0.
    EXPECT_EQ(Dac::generateDacChannelSetWord(7, 0xFFFF), 0x037FFFF0u);
    EXPECT_EQ(Dac::generateDacChannelSetWord(0, 1), 0x03000010u);
}

TEST(Dac, UpdateSendsOneWordPerChannelInOnePacket)
{
    tolvane::PacketQueue out;
    Dac dac(eightToEight, out, 3);
    EXPECT_EQ(dac.getChannelValues(), std::vector<float>(8, 0.0f));
    EXPECT_TRUE(drain(out).empty()) << "construction sends nothing";

    dac.setChannelValues({1.0f, 0, 0, 0, 0, 0, 0, 8.0f});
    EXPECT_TRUE(drain(out).empty()) << "setting values sends nothing";
    dac.updateChannelValues();
    const auto sent = drain(out);
    ASSERT_EQ(sent.size(), 1u);
    // The low byte is the payload length less one, so 32 bytes give 0x1F. The third byte joins the
    // packet kind, 0x40, with the module id, 3.
    EXPECT_EQ(sent[0].header, 0x031F431Fu) << "extended, code 3, module 3, 32 bytes";
    // Words go low byte first. On 0 to 8, 1.0 becomes code 0x1FFF, so channel 0 is the word
    // 0x0301FFF0, sent as F0 FF 01 03. The idle channels still send a word, with code 0.
    EXPECT_EQ(hexText(sent[0].payload), "F0 FF 01 03 00 00 10 03 00 00 20 03 00 00 30 03 "
                                        "00 00 40 03 00 00 50 03 00 00 60 03 F0 FF 7F 03");

    // Fewer values than channels: only those go.
    dac.setChannelValues({2.0f});
    dac.setChannelValue(0, 4.0f);
    dac.updateChannelValues();
    const auto one = drain(out);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(hexText(one[0].payload), "F0 FF 07 03"); // trunc(32767.5)

    dac.resetDevice();
    const auto reset = drain(out);
    ASSERT_EQ(reset.size(), 1u);
    EXPECT_EQ(reset[0].header, 0x00014301u);
    EXPECT_EQ(hexText(reset[0].payload), "00 10");
}

// Each refused call must leave the stored values as they were, so one snapshot taken beforehand
// serves for all of them.
TEST(Dac, ChannelIndicesCountsAndNaNAreRefusedWithNothingChanged)
{
    tolvane::PacketQueue out;
    Dac dac(eightToEight, out, 3);
    dac.setChannelValue(2, 1.5f);
    EXPECT_EQ(dac.getChannelValues()[2], 1.5f);
    const auto before = dac.getChannelValues();

    EXPECT_THROW(dac.setChannelValue(8, 1.0f), std::invalid_argument);
    // The largest index is tried because index + 1 would wrap to 0 and pass a bounds check written
    // that way.
    EXPECT_THROW(dac.setChannelValue(std::numeric_limits<std::uint64_t>::max(), 1.0f), std::invalid_argument);
    EXPECT_THROW(dac.setChannelValue(0, std::nanf("")), std::invalid_argument);
    EXPECT_THROW(dac.setChannelValues(std::vector<float>(9, 1.0f)), std::invalid_argument);
    // The good 1.0 ahead of the NaN must not be stored either: the list is taken whole or not at
    // all.
    EXPECT_THROW(dac.setChannelValues({1.0f, std::nanf("")}), std::invalid_argument);
    EXPECT_EQ(dac.getChannelValues(), before);
    EXPECT_TRUE(drain(out).empty());

    // After shrinking to two values, index 2 is past them.
    dac.setChannelValues({0.5f, 0.25f});
    // The limit is the number of values now stored, not the eight channels, so an index accepted
    // earlier in this test is refused here.
    EXPECT_THROW(dac.setChannelValue(2, 1.0f), std::invalid_argument);
    dac.setChannelValues({});
    dac.updateChannelValues();
    EXPECT_TRUE(drain(out).empty()) << "no values, no packet";
}

TEST(Dac, ChannelSpecsThatCannotMapValuesAreRefused)
{
    tolvane::PacketQueue out;
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    // In the last list only the second spec is bad, which shows that checking does not stop at the
    // first.
    for (const auto& specs : std::vector<std::vector<DacLinearChannelSpec>>{
             std::vector<DacLinearChannelSpec>(17, {0.0f, 1.0f}), // the channel field has 4 bits
             {{1.0f, 1.0f}},                                      // no width: 0 / 0
             {{2.0f, 1.0f}},
             {{nan, 1.0f}},
             {{0.0f, inf}},
             {{0.0f, 1.0f}, {0.0f, 0.0f}}})
        EXPECT_THROW(Dac(specs, out, 3), std::invalid_argument) << specs.size() << " specs";
    // The module id shares its header byte with the two bits of the packet kind, which leaves six
    // bits, 0 to 63.
    EXPECT_THROW(Dac(eightToEight, out, 64), std::invalid_argument);

    // Sixteen channels are fine; a module with fewer than eight starts with that many values.
    EXPECT_EQ(Dac(std::vector<DacLinearChannelSpec>(16, {0.0f, 1.0f}), out, 3).getChannelValues().size(), 8u);
    Dac small({{0.0f, 1.0f}, {0.0f, 1.0f}}, out, 3);
    EXPECT_EQ(small.getChannelValues().size(), 2u);
    small.updateChannelValues();
    ASSERT_EQ(drain(out).at(0).payload.size(), 8u);
}

// update runs off the dispatcher, beside calls that store values: every packet it sends
// holds the values of one store, one or sixteen, and never reads past them.
TEST(Dac, UpdateBesideStoresSendsOneStoreWhole)
{
    tolvane::PacketQueue out;
    Dac dac(std::vector<DacLinearChannelSpec>(16, {0.0f, 1.0f}), out, 3);
    // Replaces the eight zeros this module starts with. Without it an update ahead of the storer's
    // first store would send 32 bytes of code 0, and the checks below would count that as wrong.
    dac.setChannelValues({0.5f});
    std::atomic<bool> storing{true};
    std::thread storer([&] {
        // Alternates between one value and sixteen, so a packet must be 4 or 64 bytes long; a
        // store seen halfway would give another length or a code that was not stored.
        for (int i = 0; storing.load(); ++i) dac.setChannelValues(std::vector<float>(i % 2 == 0 ? 1 : 16, 0.5f));
    });
    // Mismatches are noted here and checked after the join. An ASSERT inside the loop could return
    // while the thread is still joinable, and destroying such a thread ends the process.
    std::string wrong;
    for (int i = 0; i < 20000 && wrong.empty(); ++i) {
        dac.updateChannelValues();
        for (const auto& sent : drain(out)) {
            if (sent.payload.size() != 4 && sent.payload.size() != 64)
                wrong = std::to_string(sent.payload.size()) + " bytes";
            // 0.5 in 0 to 1 is code 0x7FFF, so the lower two bytes of each word are F0 FF on every
            // channel. The upper two carry the channel number and are left out.
            for (std::size_t at = 0; at + 2 <= sent.payload.size(); at += 4)
                if (sent.payload[at] != 0xF0 || sent.payload[at + 1] != 0xFF) wrong = "a code of no value stored";
        }
    }
    // Must come before the join, since the storer loops until it sees this.
    storing = false;
    storer.join();
    EXPECT_EQ(wrong, "");
}

// Both numbers come from whole divisions of 100,000,000: the divider is that over the rate asked
// for, and the rate obtained is that over the divider. Asking for 30000 gives divider 3333, and
// 3333 gives back 30003.
TEST(Adc, SampleRatesGiveTheDividerAndTheRateItObtains)
{
    tolvane::PacketQueue out;
    Adc adc(1, out);
    EXPECT_EQ(adc.getSampleRate(), 10000);
    EXPECT_EQ(adc.divider(), 10000);
    struct Case {
        std::uint32_t rate;
        std::uint16_t divider, obtained;
    };
    for (const auto& c : std::vector<Case>{{3000, 33333, 3000},
                                           {10000, 10000, 10000},
                                           {50000, 2000, 50000},
                                           {30000, 3333, 30003},
                                           {Adc::minSampleRate, 65530, 1526},
                                           {Adc::maxSampleRate, 1526, 65530}}) {
        EXPECT_EQ(adc.setSampleRate(c.rate), c.obtained) << c.rate;
        EXPECT_EQ(adc.divider(), c.divider) << c.rate;
        EXPECT_EQ(adc.getSampleRate(), c.obtained) << c.rate;
    }
    EXPECT_TRUE(drain(out).empty()) << "setting the rate sends nothing";
}

TEST(Adc, RatesTheSixteenBitDividerOrAnswerCannotHoldAreRefused)
{
    tolvane::PacketQueue out;
    Adc adc(1, out);
    // A rate other than the initial 10000, so that a refusal which fell back to the default would
    // show as well.
    adc.setSampleRate(3000);
    // 0 would divide by zero; 1525 needs a divider past 65535; above 65530 the rate
    // answered would wrap (100 kHz would read as 34464); above 100 MHz the divider is 0.
    for (const std::uint32_t rate : {0u, 1u, 1525u, 65531u, 100000u, 100'000'000u, 4'000'000'000u}) {
        try {
            adc.setSampleRate(rate);
            ADD_FAILURE() << rate << " Hz was taken";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(std::to_string(rate) + " Hz"), std::string::npos) << e.what();
        }
        EXPECT_EQ(adc.divider(), 33333) << "unchanged after " << rate;
    }
    EXPECT_TRUE(drain(out).empty());
}

// Four calls leave five packets, so the order matters as much as the content. A register pair is a
// 16-bit value and then a 16-bit address, low byte first: 01 00 00 20 writes 1 to 0x2000.
TEST(Adc, CommandsQueueTheirPackets)
{
    tolvane::PacketQueue out;
    Adc adc(1, out);
    adc.start();
    adc.stop();
    adc.singleShot();
    adc.reset();
    const auto sent = drain(out);
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0].header, 0x0000C103u);
    EXPECT_EQ(hexText(sent[0].payload), "01 00 00 20");
    EXPECT_EQ(sent[1].header, 0x0000C103u);
    EXPECT_EQ(hexText(sent[1].payload), "00 00 00 20");
    EXPECT_EQ(sent[2].header, 0x00014101u);
    EXPECT_EQ(hexText(sent[2].payload), "00 20");
    EXPECT_EQ(sent[3].header, 0x00008101u) << "route";
    EXPECT_EQ(hexText(sent[3].payload), "40 00");
    EXPECT_EQ(sent[4].header, 0x00014101u);
    EXPECT_EQ(hexText(sent[4].payload), "00 10");
}

// The divider always goes; n goes first, made smaller, when it would not end within
// the new sample period (n x 180 + 1600 ticks).
TEST(Adc, UpdateSampleRateSendsNOnlyWhenItMustShrink)
{
    tolvane::PacketQueue out;
    Adc adc(1, out);
    struct Step {
        std::uint32_t rate;
        const char* payload;
        std::uint16_t n;
    };
    // The steps share one Adc, so n carries over from row to row. For 10000 ticks, 46 x 180 + 1600
    // = 9880 fits and 47 does not; for 2000 ticks, 2 gives 1960. At 1666 ticks even 1 takes 1780,
    // yet n stops at 1 and does not reach 0.
    for (const auto& s : std::vector<Step>{{10000, "2E 00 00 00 10 27 01 20", 46}, // 200 does not fit 10000 ticks
                                           {10000, "10 27 01 20", 46},
                                           {3000, "35 82 01 20", 46}, // a longer period keeps n
                                           {50000, "02 00 00 00 D0 07 01 20", 2},
                                           {60000, "01 00 00 00 82 06 01 20", 1}}) { // no n fits 1666 ticks
        adc.setSampleRate(s.rate);
        adc.updateSampleRate();
        const auto sent = drain(out);
        ASSERT_EQ(sent.size(), 1u) << s.rate;
        // The low byte is masked out because the length differs between rows, 4 or 8 bytes.
        EXPECT_EQ(sent[0].header & 0xFFFFFF00u, 0x0000C100u);
        EXPECT_EQ(hexText(sent[0].payload), s.payload) << s.rate;
        EXPECT_EQ(adc.n(), s.n) << s.rate;
    }
}

// A packet counts as a sample only with the extended kind, code 7 and enough payload; the sample
// numbers 8 to 11 mark the ones that must not come through.
TEST(Adc, SamplesAreDecodedFromWholeSamplePacketsOnly)
{
    tolvane::PacketQueue out;
    Adc adc(1, out);
    EXPECT_TRUE(adc.getSamples().empty());
    receive(adc, 0x07004100, samplePayload(7, 0x1234));
    receive(adc, 0x08004100, samplePayload(8, 0));              // another extension code
    receive(adc, 0x00000100, samplePayload(9, 0));              // raw
    receive(adc, 0x0000C100, samplePayload(10, 0));             // register pairs
    const Bytes whole = samplePayload(11, 0);
    receive(adc, 0x07004100, Bytes(whole.begin(), whole.begin() + 12)); // too short for a sample
    receive(adc, 0x07004500, samplePayload(0xA1B2C3D4, 0xFFF0)); // any module id
    const auto samples = adc.getSamples();
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].sample_number, 7u);
    EXPECT_EQ(samples[0].channel_values,
              (std::array<std::uint32_t, 8>{0x1234, 0x1335, 0x1436, 0x1537, 0x1638, 0x1739, 0x183A, 0x193B}));
    EXPECT_EQ(samples[1].sample_number, 0xA1B2C3D4u);
    EXPECT_EQ(samples[1].channel_values[0], 0xFFF0u);
    EXPECT_EQ(samples[1].channel_values[1], 0x00F1u) << "16 bits, widened";
    // The packets that were no samples have been taken out too, so they do not pile up in the
    // inbox.
    EXPECT_EQ(adc.inbox().unread(), 0u);
    EXPECT_TRUE(adc.getSamples().empty()) << "a second call brings only what arrived since";
}

TEST(Adc, ModuleIdsPastTheLinksAreRefused)
{
    tolvane::PacketQueue out;
    EXPECT_THROW(Adc(64, out), std::invalid_argument);
}
