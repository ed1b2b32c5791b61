// The mirel test board's driver on an emulated Opal Kelly module (ADC at module 1, the
// chip of the mirel design at 2, DAC at 3, the self-test module at 5): its board commands
// byte for byte, what read gives and drops, the self test, the DAC, configuring, the
// keep-reading thread and the camera beside the board.
#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "EmulatedFx3.hpp"
#include "ErrorText.hpp"
#include "ThreadCpu.hpp"
#include "boards/inivation/InivationCameras.hpp"
#include "emulation/EmulatedBus.hpp"
#include "emulation/FpgaModule.hpp"
#include "emulation/PluggedCamera.hpp"
#include "emulation/PluggedOpalKellyModule.hpp"
#include "mirel/TestboardDriver.hpp"
#include "mirel/emulation/TestBoard.hpp"
#include "usb/LibUSBDevice.hpp"

using namespace std::chrono_literals;
using mirel::event::OutputEvent;
using mirelDevKit::TestboardDriver;
using testsupport::errorText;
using testsupport::eventually;
namespace linkword = emulation::linkword;
using Bytes = std::vector<std::uint8_t>;

namespace {

struct Packet {
    unsigned module;
    std::uint32_t format;
    unsigned extension;
    Bytes payload;
    bool operator==(const Packet&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Packet& p)
{
    out << "{module " << p.module << " format " << std::hex << p.format << std::dec << " ext " << p.extension << ":";
    for (auto b : p.payload) out << " " << unsigned{b};
    return out << "}";
}

// Logs the packets of modules 2 and 5 in arrival order, then hands them on.
class ModuleRecorder : public emulation::FpgaModule {
public:
    ModuleRecorder(std::shared_ptr<emulation::FpgaModule> inner, std::shared_ptr<std::pair<std::mutex, std::vector<Packet>>> log)
        : inner_(std::move(inner)), log_(std::move(log))
    {
    }
    void receive(std::uint32_t header, std::span<const std::uint8_t> payload, emulation::GpifLink& link) override
    {
        {
            std::lock_guard guard(log_->first);
            log_->second.push_back({linkword::moduleId(header), linkword::format(header),
                                    linkword::format(header) == linkword::ExtendedFormat ? linkword::extension(header) : 0u,
                                    {payload.begin(), payload.end()}});
        }
        inner_->receive(header, payload, link);
    }

private:
    std::shared_ptr<emulation::FpgaModule> inner_;
    std::shared_ptr<std::pair<std::mutex, std::vector<Packet>>> log_;
};

// An emulated test board with a driver on it; the link is stepped by hand.
struct Rig {
    emulation::PluggedOpalKellyModule plugged = emulation::plugOpalKellyModule(
        mirel::emulated::TestBoardVendorId, mirel::emulated::TestBoardProductId, "MIREL-TB");
    std::shared_ptr<mirel::emulated::TestBoardHandle> chips =
        std::dynamic_pointer_cast<mirel::emulated::TestBoardHandle>(plugged.chip());
    std::unique_ptr<TestboardDriver<>> driver;

    Rig() { open(); }
    // A driver on the board (the one before closed first).
    void open()
    {
        driver.reset();
        auto device = std::make_unique<opalkelly::OpalKellyDevice>(std::make_unique<usb::LibUSBDevice>(
            static_cast<std::uint16_t>(plugged.busNumber()), static_cast<std::uint16_t>(plugged.deviceAddress())));
        device->setConfigurationPause(0ms);
        driver = std::make_unique<TestboardDriver<>>(std::move(device));
        driver->setPauses(0ms, 0ms);
    }
    ~Rig()
    {
        driver.reset();
        plugged.unplug();
    }

    std::shared_ptr<std::pair<std::mutex, std::vector<Packet>>> record()
    {
        auto log = std::make_shared<std::pair<std::mutex, std::vector<Packet>>>();
        auto& link = plugged.module()->link();
        for (unsigned id : {2u, 5u}) link.setModule(id, std::make_shared<ModuleRecorder>(link.module(id), log));
        return log;
    }
    // Steps the link until `done` holds.
    bool stepUntil(const std::function<bool()>& done)
    {
        return eventually([&] {
            driver->readWrite();
            return done();
        });
    }
    std::vector<OutputEvent> readAtLeast(std::size_t n)
    {
        std::vector<OutputEvent> events;
        stepUntil([&] {
            for (auto& e : driver->read()) events.push_back(e);
            return events.size() >= n;
        });
        return events;
    }
};

Bytes le16Bytes(std::initializer_list<std::uint16_t> values)
{
    Bytes bytes;
    for (const auto v : values) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return bytes;
}

} // namespace

// What the board's layers tell a served call (kestrum/workers/BoardAnswers.hpp) is of one board: its
// link's queues report its USB device's key.
TEST(MirelTestboard, TheLinkReportsTheBoardOfItsUsbDevice)
{
    Rig rig;
    const kestrum::BoardKey board = rig.driver->device().usbDevice().board();
    EXPECT_NE(board, kestrum::anyBoard);
    EXPECT_EQ(rig.driver->outgoingQueue().board(), board);
}

TEST(MirelTestboard, BoardCommandsAreSentByteForByte)
{
    Rig rig;
    auto log = rig.record();
    auto& d = *rig.driver;
    constexpr auto reg = linkword::RegisterPairFormat;
    constexpr auto route = linkword::RouteFormat;
    constexpr auto ext = linkword::ExtendedFormat;
    d.writeConfig(0x1234, 0xABCD);
    d.writeBistConfig(7, 0x0102);
    d.writeRoute();
    d.assertReset();
    d.deassertReset();
    d.resetRegisters();
    d.pulseReadout();
    d.pulseBias();
    d.startBist();
    d.enableBist();
    d.disableBist();
    const std::vector<Packet> expected{
        {2, reg, 0, le16Bytes({0x1234, 0xABCD})}, {5, reg, 0, le16Bytes({7, 0x0102})}, {2, route, 0, le16Bytes({64})},
        {2, ext, 0, le16Bytes({4})},              {2, ext, 0, le16Bytes({5})},         {2, ext, 0, le16Bytes({2})},
        {2, ext, 0, le16Bytes({7})},              {2, ext, 0, le16Bytes({6})},         {5, ext, 0, le16Bytes({240})},
        {5, route, 0, le16Bytes({64, 257})},      {2, route, 0, le16Bytes({2048})},    {5, route, 0, le16Bytes({0, 0})},
        {2, route, 0, le16Bytes({64})},
    };
    ASSERT_TRUE(rig.stepUntil([&] {
        std::lock_guard guard(log->first);
        return log->second.size() >= expected.size();
    }));
    std::lock_guard guard(log->first);
    EXPECT_EQ(log->second, expected);
}

// Self-test records come back from module 5 as BistValue events; readout values from
// module 2 are dropped, the chip's other answers kept.
TEST(MirelTestboard, ReadGivesSelfTestRecordsAndDropsReadoutValues)
{
    Rig rig;
    rig.chips->setBistResults({{3, 4097, 5, 2, 1, 300, 511, 2}, {8, 0, 0, 0, 0, 0, 0, 0}});
    auto& link = rig.plugged.module()->link();
    const std::vector<std::uint32_t> readout{linkword::header(2, linkword::ExtendedFormat, 8, 13), 11, 12};
    link.sendWordsToHost(readout);
    rig.driver->startBist();
    const auto events = rig.readAtLeast(2);
    ASSERT_EQ(events.size(), 2u) << "the readout packet gives nothing";
    const auto* first = std::get_if<mirel::event::BistValue>(&events[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->layer, 3);
    EXPECT_EQ(first->address, 4097);
    EXPECT_EQ(first->block, 5);
    EXPECT_EQ(first->wordPart, 2);
    EXPECT_EQ(first->type, 1);
    EXPECT_EQ(first->data, 300);
    EXPECT_EQ(first->expected, 511);
    EXPECT_EQ(first->errorCode, 2);
    const auto* second = std::get_if<mirel::event::BistValue>(&events[1]);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->layer, 8);
    EXPECT_EQ(rig.chips->bistStarts(), 1u);

    // A register read is answered through module 2.
    rig.driver->write({mirel::event::ReadRegisterValue{1, 3}});
    const auto answers = rig.readAtLeast(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<mirel::event::RegisterValue>(answers[0]));
}

// A flood of chip words in packets of random sizes, nothing read until the chip queue let
// packets go: the words read, the short ones and the words of what the queue and the link
// let go are every word the chip sent.
TEST(MirelTestboard, AFloodInPacketsOfRandomSizesIsReadOrCountedWordForWord)
{
    Rig rig;
    auto& d = *rig.driver;
    std::vector<std::uint64_t> script;
    for (std::uint32_t i = 0; i < 1024; ++i)
        script.push_back(chip::mireldesign::emulated::spikeWord(int(i % 9), int(i % 1024), int(i % 64), int(3 * i % 64), i));
    // The queue's bound in full packets: in packets of 16 words on average, about twice it.
    const std::uint64_t total = tolvane::Inbox::defaultBound * 32;
    rig.chips->packRandomly(11);
    rig.chips->play(script, 0, total / script.size(), false);
    ASSERT_TRUE(rig.stepUntil([&] { return d.droppedPackets() > 0 && rig.chips->wordsEmitted() == total; }));
    std::uint64_t read = 0;
    const auto accounted = [&] {
        const auto link = d.getLinkStatistics();
        return read + d.shortWords() + d.droppedWords() + d.unreadWords() +
               (link.bytesDropped + link.incompleteBytes) / 8;
    };
    EXPECT_TRUE(eventually(
        [&] {
            d.readWrite();
            read += d.read().size();
            return accounted() >= total;
        },
        120s));
    EXPECT_EQ(accounted(), total);
    EXPECT_GT(d.droppedWords(), d.droppedPackets()) << "packets of more than one word were let go";
    EXPECT_NE(d.droppedWords(), 32 * d.droppedPackets()) << "and not all full";
}

TEST(MirelTestboard, WritesTheChipModulesProtocolAndRefusesABatchWhole)
{
    Rig rig;
    mirel::event::Spike tooWide;
    tooWide.x = 200;
    EXPECT_THROW(rig.driver->write({mirel::event::WriteRegisterValue{}, tooWide}), std::invalid_argument);
    rig.driver->write({mirel::event::WriteRegisterValue{1, 3, 0x55}});
    auto& chip = rig.chips->chip();
    ASSERT_TRUE(rig.stepUntil([&] { return !chip.groupWords(2).empty(); }));
    EXPECT_EQ(chip.groupWords(2).size(), 1u);
    EXPECT_EQ(chip.groupWords(6).size(), 0u) << "nothing of the refused batch";
}

// The DAC's eight channels span 0 V to 2.5 V: a value becomes its place in that range.
TEST(MirelTestboard, ADacChannelValueBecomesItsCode)
{
    ASSERT_EQ(mirelDevKit::DacChannelSpecs.size(), 8u);
    for (const auto& channel : mirelDevKit::DacChannelSpecs) {
        EXPECT_EQ(channel.minimum_value, 0.0f);
        EXPECT_EQ(channel.maximum_value, 2.5f);
    }
    Rig rig;
    auto& dac = rig.driver->getDac();
    dac.setChannelValues({0.0f, 1.25f, 2.5f, 3.0f});
    dac.updateChannelValues();
    ASSERT_TRUE(rig.stepUntil([&] { return rig.plugged.dacCodes().at(2) != 0; }));
    const auto codes = rig.plugged.dacCodes();
    EXPECT_EQ(codes[0], 0);
    EXPECT_EQ(codes[1], 32767);
    EXPECT_EQ(codes[2], 65535);
    EXPECT_EQ(codes[3], 65535);
    EXPECT_THROW(dac.setChannelValues(std::vector<float>(9, 1.0f)), std::invalid_argument);
}

TEST(MirelTestboard, TheAdcsSamplesArriveThroughItsQueue)
{
    Rig rig;
    rig.plugged.setAdcInputs({1, 2, 3, 4, 5, 6, 7, 8});
    auto& adc = rig.driver->getAdc();
    adc.singleShot();
    std::vector<tolvane::modules::adc::AdcSample> samples;
    rig.driver->startReaderWriter();
    ASSERT_TRUE(eventually([&] {
        for (auto& s : adc.getSamples()) samples.push_back(s);
        return !samples.empty();
    }));
    EXPECT_EQ(samples[0].channel_values, (std::array<std::uint32_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// The ADC's samples carry nothing of their single shot, so a sample answers the oldest shot
// whose sample has not come: one that comes after its read gave up, even after the next shot
// was asked for, is let go, and every read gets its own shot's sample or waits for it, also
// in a loop of single shots whose reads are faster than the board. The link is stepped by
// hand, so that each sample comes when the test says.
TEST(MirelTestboard, AnAdcSampleThatComesAfterItsReadGaveUpGoesToNoLaterRead)
{
    Rig rig;
    auto& adc = rig.driver->getAdc();
    adc.setReplyTimeout(20ms);
    const std::string timedOut =
        "The ADC module 1: 1 of 1 replies did not come within 20 ms (board unplugged or not answering?)";
    std::vector<std::uint32_t> numbers;
    const auto read = [&]() -> std::string {
        numbers.clear();
        try {
            for (const auto& sample : adc.getSamples()) numbers.push_back(sample.sample_number);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    };
    adc.singleShot(); // shot 0 waits in the outgoing queue
    EXPECT_EQ(read(), timedOut);
    std::uint64_t givenUp = 1;
    for (std::uint32_t shot = 1; shot < 5; ++shot) {
        SCOPED_TRACE("shot " + std::to_string(shot));
        rig.driver->readWrite(); // the last shot goes out
        adc.singleShot();
        // The last shot's sample comes after this shot was asked for.
        ASSERT_TRUE(rig.stepUntil([&] { return adc.inbox().discarded() == givenUp; }));
        const std::string text = read();
        if (text.empty()) {
            EXPECT_EQ(numbers, std::vector<std::uint32_t>{shot});
        } else {
            EXPECT_EQ(text, timedOut);
            ++givenUp;
        }
    }
    adc.singleShot();
    ASSERT_TRUE(rig.stepUntil([&] { return adc.inbox().discarded() == givenUp && adc.inbox().unread() == 1; }));
    EXPECT_EQ(read(), "");
    EXPECT_EQ(numbers, std::vector<std::uint32_t>{5});
    EXPECT_EQ(givenUp, 5u) << "every read before its sample";
    EXPECT_EQ(adc.droppedPackets(), 0u);
}

// A reset of the ADC drops the single shots it has not answered: they are awaited no more,
// so that the next shot's read gets its own sample instead of each later read waiting for
// the one before.
TEST(MirelTestboard, AnAdcResetForgetsTheSingleShotsItDrops)
{
    Rig rig;
    auto& adc = rig.driver->getAdc();
    adc.setReplyTimeout(20ms);
    adc.singleShot(); // waits in the outgoing queue, ahead of the reset
    EXPECT_THROW(adc.getSamples(), std::runtime_error);
    adc.reset();
    ASSERT_TRUE(rig.stepUntil([&] { return rig.plugged.adc()->state().resets == 1; }));
    EXPECT_EQ(rig.plugged.adc()->state().singleShots, 1u);
    for (std::uint32_t shot = 0; shot < 3; ++shot) {
        adc.singleShot();
        ASSERT_TRUE(rig.stepUntil([&] { return adc.inbox().unread() == 1; }));
        const auto samples = adc.getSamples();
        ASSERT_EQ(samples.size(), 1u);
        EXPECT_EQ(samples[0].sample_number, shot) << "numbered from the reset on";
    }
    EXPECT_EQ(adc.inbox().discarded(), 0u);
}

namespace {

using tolvane::modules::adc::AdcSample;

// The ADC model with the samples of the single shots it holds made the moment a reset
// reaches it, before the reset drops those shots: they are on their way to the host while
// the host goes on past the reset.
class AnswersAsItIsReset : public emulation::FpgaModule {
public:
    explicit AnswersAsItIsReset(std::shared_ptr<emulation::FpgaAdcModel> adc) : adc_(std::move(adc)) {}
    void receive(std::uint32_t header, std::span<const std::uint8_t> payload, emulation::GpifLink& link) override
    {
        if (linkword::format(header) == linkword::ExtendedFormat && linkword::extension(header) == 0 &&
            payload.size() == 2 && (payload[0] | payload[1] << 8) == tolvane::modules::adc::Adc::resetAction) {
            std::vector<std::uint32_t> words;
            adc_->produce(words);
            link.sendWordsToHost(words);
        }
        adc_->receive(header, payload, link);
    }

private:
    std::shared_ptr<emulation::FpgaAdcModel> adc_;
};

void setAdcInputs(Rig& rig, int value) { rig.plugged.setAdcInputs(std::vector<int>(8, value)); }

// A read's sample: its first channel's value (what the shot's inputs were) and its number.
std::vector<std::pair<std::uint32_t, std::uint32_t>> valuesAndNumbers(const std::vector<AdcSample>& samples)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const auto& s : samples) out.emplace_back(s.channel_values[0], s.sample_number);
    return out;
}

} // namespace

// A single shot, a reset, a single shot and a read, with the link running: the read has the
// second shot's sample alone, numbered from the reset on, whatever became of the first.
TEST(MirelTestboard, NothingOfAShotBeforeAnAdcResetGoesToTheReadAfterIt)
{
    Rig rig;
    auto& adc = rig.driver->getAdc();
    rig.driver->startReaderWriter();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        setAdcInputs(rig, 1);
        adc.singleShot();
        adc.reset();
        setAdcInputs(rig, 2);
        adc.singleShot();
        EXPECT_EQ(valuesAndNumbers(adc.getSamples()), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2, 0}}));
    }
    EXPECT_EQ(rig.plugged.adc()->state().resets, 20u);
}

// The module answered a shot just before the reset reached it, and the sample comes after
// the reset and the next shot went out: its number, which goes on from the sample read
// before, tells it from the next shot's, numbered from the reset on. It is let go, or goes
// to the read that waited for it since before the reset, and the next shot's read has its
// own sample.
TEST(MirelTestboard, ASampleOnItsWayAtAnAdcResetGoesToNoReadAfterIt)
{
    for (const bool readWaits : {false, true}) {
        SCOPED_TRACE(readWaits ? "a read waiting for it" : "no read waiting");
        Rig rig;
        auto& adc = rig.driver->getAdc();
        adc.setReplyTimeout(30s); // only a read that waits in vain takes this long
        auto& link = rig.plugged.module()->link();
        setAdcInputs(rig, 7);
        adc.singleShot();
        ASSERT_TRUE(rig.stepUntil([&] { return adc.inbox().unread() == 1; }));
        ASSERT_EQ(valuesAndNumbers(adc.getSamples()), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{7, 0}}));

        link.setSource({}); // samples are made only where the test says
        link.setModule(1, std::make_shared<AnswersAsItIsReset>(rig.plugged.adc()));
        setAdcInputs(rig, 1);
        adc.singleShot();
        rig.driver->readWrite(); // the shot reaches the module
        std::future<std::vector<AdcSample>> waiting;
        if (readWaits) {
            waiting = std::async(std::launch::async, [&] { return adc.getSamples(); });
            ASSERT_TRUE(eventually([&] { return adc.inbox().claimed() == 1; }));
        }
        adc.reset();
        adc.singleShot();
        rig.driver->readWrite(); // the reset, answering the first shot, and the second shot
        ASSERT_EQ(rig.plugged.adc()->state().samplesSent, 2u);
        setAdcInputs(rig, 2);
        link.addSource(rig.plugged.adc()->source());
        ASSERT_TRUE(rig.stepUntil([&] { return rig.plugged.adc()->state().samplesSent == 3; }));
        if (readWaits) {
            EXPECT_EQ(valuesAndNumbers(waiting.get()), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 1}}))
                << "the read made before the reset has its own shot's sample";
            EXPECT_EQ(adc.inbox().discarded(), 0u);
        } else {
            EXPECT_EQ(adc.inbox().discarded(), 1u) << "the sample of the shot before the reset";
        }
        EXPECT_EQ(valuesAndNumbers(adc.getSamples()), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2, 0}}));
    }
}

// With no sample come since the module's count began, a sample of a shot from before a reset
// would be numbered 0 as the first one after it is: the reset waits until the shots that went
// out have their samples, and those go to no read after it.
TEST(MirelTestboard, AnAdcResetWithNoCountToTellWaitsForTheShotsThatWentOut)
{
    Rig rig;
    auto& adc = rig.driver->getAdc();
    adc.setReplyTimeout(30s); // only a call that waits in vain takes this long
    setAdcInputs(rig, 1);
    adc.singleShot();
    rig.driver->readWrite(); // the shot reaches the module
    auto reset = std::async(std::launch::async, [&] { adc.reset(); });
    ASSERT_TRUE(rig.stepUntil([&] { return reset.wait_for(0s) == std::future_status::ready; }));
    reset.get();
    EXPECT_EQ(rig.plugged.adc()->state().samplesSent, 1u) << "answered before the reset went out";
    setAdcInputs(rig, 2);
    adc.singleShot();
    ASSERT_TRUE(rig.stepUntil([&] { return rig.plugged.adc()->state().samplesSent == 2; }));
    EXPECT_EQ(valuesAndNumbers(adc.getSamples()), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2, 0}}));
    EXPECT_EQ(rig.plugged.adc()->state().resets, 1u);
    EXPECT_EQ(adc.inbox().discarded(), 1u);

    // A shot whose sample does not come: the reset waits the reply time-out and no longer,
    // and no read after it is handed anything but its own shot's sample.
    adc.reset();
    rig.driver->readWrite(); // the reset reaches the module
    adc.setReplyTimeout(50ms);
    auto& link = rig.plugged.module()->link();
    link.setSource({}); // the module makes no sample
    setAdcInputs(rig, 3);
    adc.singleShot();
    rig.driver->readWrite(); // the shot reaches the module
    reset = std::async(std::launch::async, [&] { adc.reset(); });
    ASSERT_TRUE(eventually([&] { return reset.wait_for(0s) == std::future_status::ready; }));
    reset.get();
    rig.driver->readWrite(); // the reset reaches the module, which drops the shot
    link.addSource(rig.plugged.adc()->source());
    for (std::uint32_t shot = 0; shot < 2; ++shot) {
        adc.setReplyTimeout(30s); // only a read that waits in vain takes this long
        adc.singleShot();
        const auto sent = rig.plugged.adc()->state().samplesSent;
        ASSERT_TRUE(rig.stepUntil([&] { return rig.plugged.adc()->state().samplesSent == sent + 1; }));
        adc.setReplyTimeout(50ms);
        try {
            EXPECT_EQ(valuesAndNumbers(adc.getSamples()),
                      (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{3, shot}}));
        } catch (const std::runtime_error&) {
            EXPECT_EQ(shot, 0u) << "taken for the sample of the shot before the reset, at most once";
        }
    }
}

// A read waiting for a shot that the reset after it dropped raises once the next shot's
// sample shows the module began again, and that shot's read has its own sample.
TEST(MirelTestboard, AReadWaitingForAShotAnAdcResetDroppedRaises)
{
    for (const bool countKnown : {true, false}) {
        SCOPED_TRACE(countKnown ? "a sample read before" : "the first sample");
        Rig rig;
        auto& adc = rig.driver->getAdc();
        adc.setReplyTimeout(30s); // only a read that waits in vain takes this long
        std::uint64_t sent = 0;
        if (countKnown) {
            adc.singleShot();
            ASSERT_TRUE(rig.stepUntil([&] { return adc.inbox().unread() == 1; }));
            ASSERT_EQ(adc.getSamples().size(), 1u);
            sent = 1;
        }
        setAdcInputs(rig, 1);
        adc.singleShot();
        auto waiting = std::async(std::launch::async, [&] { return adc.getSamples(); });
        ASSERT_TRUE(eventually([&] { return adc.inbox().claimed() == 1; }));
        adc.reset();
        // The shot and the reset go out in one write: the module drops the shot.
        ASSERT_TRUE(rig.stepUntil([&] { return rig.plugged.adc()->state().resets == 1; }));
        setAdcInputs(rig, 2);
        adc.singleShot();
        ASSERT_TRUE(rig.stepUntil([&] { return rig.plugged.adc()->state().samplesSent == sent + 1; }));
        EXPECT_EQ(errorText<std::runtime_error>([&] { waiting.get(); }),
                  "The ADC module 1: 1 of 1 replies were lost on their way and will not come");
        EXPECT_EQ(valuesAndNumbers(adc.getSamples()), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2, 0}}));
    }
}

// A reset whose write failed raises, and the module goes on as it was: the sample of the shot
// before it, come and not read, goes to no later read, and the next shot's sample is numbered
// on from it.
TEST(MirelTestboard, AnAdcResetThatRaisedHandsNothingOfTheShotsBeforeItOn)
{
    Rig rig;
    auto& adc = rig.driver->getAdc();
    rig.driver->startReaderWriter();
    setAdcInputs(rig, 1);
    adc.singleShot();
    ASSERT_TRUE(eventually([&] { return adc.inbox().unread() == 1; }));
    rig.plugged.setBulkFault(0x02, emulation::Fault::failure, 0, 1);
    EXPECT_NE(errorText<std::runtime_error>([&] { adc.reset(); }).find("The reset call to module 1 did not reach the board"),
              std::string::npos);
    setAdcInputs(rig, 2);
    adc.singleShot();
    EXPECT_EQ(valuesAndNumbers(adc.getSamples()), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2, 1}}));
    EXPECT_EQ(rig.plugged.adc()->state().resets, 0u);
    EXPECT_EQ(adc.inbox().discarded(), 1u);
}

// A board closed while its module held a single shot: opened again, the sample of that shot
// goes to no read of the new driver, whether it comes before the next shot was asked for
// or after it.
TEST(MirelTestboard, AShotFromBeforeTheBoardWasOpenedAgainGoesToNoRead)
{
    for (const bool shotFirst : {true, false}) {
        SCOPED_TRACE(shotFirst ? "the next shot asked for first" : "the link read first");
        Rig rig;
        setAdcInputs(rig, 1);
        rig.driver->getAdc().singleShot();
        rig.driver->readWrite(); // the shot reaches the module
        rig.open();
        auto& adc = rig.driver->getAdc();
        adc.setReplyTimeout(30s); // only a read that waits in vain takes this long
        setAdcInputs(rig, 2);
        if (!shotFirst) ASSERT_TRUE(rig.stepUntil([&] { return rig.plugged.adc()->state().samplesSent == 1; }));
        adc.singleShot();
        ASSERT_TRUE(rig.stepUntil([&] { return rig.plugged.adc()->state().samplesSent == 2; }));
        EXPECT_EQ(valuesAndNumbers(adc.getSamples()), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2, 1}}));
        EXPECT_EQ(adc.inbox().discarded(), 1u);
    }
}

// A sample lost on its way (the pipe read that carries it cut short), or a shot lost by the
// link (the write that carries it failing), costs that shot's read alone: the module's count
// of its samples shows the gap, the link tells what it lost, and each of the ten shots after
// it reads its own sample, told apart by the inputs the emulated ADC converts for it.
TEST(MirelTestboard, AnAdcSampleOrShotLostOnTheWayCostsItsOwnReadAlone)
{
    for (const bool sampleLost : {true, false}) {
        SCOPED_TRACE(sampleLost ? "the sample lost on its way" : "the shot lost by the link");
        Rig rig;
        auto& adc = rig.driver->getAdc();
        adc.setReplyTimeout(50ms);
        const auto convert = [&](int shot) { rig.plugged.setAdcInputs(std::vector<int>(8, 100 + shot)); };
        const auto handled = [&] { return adc.inbox().unread() + adc.inbox().discarded(); };
        convert(0);
        adc.singleShot();
        ASSERT_TRUE(rig.stepUntil([&] { return adc.inbox().unread() == 1; }));
        ASSERT_EQ(adc.getSamples().at(0).channel_values[0], 100u);

        convert(1);
        adc.singleShot();
        if (sampleLost) {
            rig.driver->readWrite(); // the shot goes out
            rig.plugged.setBulkFault(0x82, emulation::Fault::shortTransfer, 0, 1);
            ASSERT_TRUE(rig.stepUntil([&] { return rig.plugged.adc()->state().samplesSent == 2; }));
        } else {
            rig.plugged.setBulkFault(0x02, emulation::Fault::failure, 0, 1);
            ASSERT_TRUE(rig.stepUntil([&] { return rig.driver->getLinkStatistics().packetsLost == 1; }));
        }
        EXPECT_THROW(adc.getSamples(), std::runtime_error);
        EXPECT_EQ(handled(), 0u) << "its sample never came";

        int raised = 0;
        for (int shot = 2; shot < 12; ++shot) {
            SCOPED_TRACE("shot " + std::to_string(shot));
            convert(shot);
            adc.singleShot();
            const auto before = handled();
            ASSERT_TRUE(rig.stepUntil([&] { return handled() > before; }));
            try {
                const auto samples = adc.getSamples();
                ASSERT_EQ(samples.size(), 1u);
                EXPECT_EQ(samples[0].channel_values[0], static_cast<std::uint32_t>(100 + shot)) << "another shot's";
            } catch (const std::runtime_error&) {
                ++raised;
            }
        }
        EXPECT_LE(raised, 1);
        EXPECT_EQ(rig.plugged.adc()->state().singleShots, sampleLost ? 12u : 11u);
    }
}

namespace {
struct BitFile {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("ostrel-mirel-tb-" + std::to_string(getpid()) + ".bit");
    BitFile()
    {
        const Bytes file{'h', 'e', 'a', 'd', 0xFF, 1, 2, 0xFF};
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), 8);
    }
    ~BitFile() { std::filesystem::remove(path); }
};
constexpr std::uint8_t WireInRequest = 0xC2;
} // namespace

// The board's FPGA loaded again, or its reset wire pulsed, between a single shot and a read:
// nothing of the shot from before goes to the read after, and the next shot's read has its
// own sample.
TEST(MirelTestboard, NothingOfAShotBeforeTheFpgaIsLoadedOrResetGoesToAReadAfter)
{
    const BitFile bit;
    for (const bool load : {true, false}) {
        SCOPED_TRACE(load ? "loaded" : "reset");
        Rig rig;
        auto& adc = rig.driver->getAdc();
        rig.driver->startReaderWriter();
        setAdcInputs(rig, 1);
        adc.singleShot();
        ASSERT_TRUE(eventually([&] { return adc.inbox().unread() == 1; })); // come, and not read
        ASSERT_TRUE(load ? rig.driver->configure(bit.path, true) : rig.driver->sendReset());
        setAdcInputs(rig, 2);
        adc.singleShot();
        const auto samples = adc.getSamples();
        ASSERT_EQ(samples.size(), 1u);
        EXPECT_EQ(samples[0].channel_values[0], 2u);
    }
}

TEST(MirelTestboard, ConfigureLoadsPulsesAndStartsTheLinkOrAnswersFalse)
{
    Rig rig;
    const BitFile bit;
    EXPECT_FALSE(rig.driver->configure("/nonexistent/mirel.bit", true));
    EXPECT_FALSE(rig.driver->isRunning());

    rig.plugged.setControlFault(WireInRequest, -1, emulation::Fault::failure, 0, -1);
    EXPECT_FALSE(rig.driver->configure(bit.path, true)) << "a reset wire that never takes a pulse";
    EXPECT_FALSE(rig.driver->sendReset());
    rig.plugged.clearFaults();

    ASSERT_TRUE(rig.driver->configure(bit.path, true));
    EXPECT_EQ(rig.plugged.wireIns().at(0), 1u);
    EXPECT_TRUE(rig.driver->isRunning());
    EXPECT_THROW(rig.driver->readWrite(), std::runtime_error);
    EXPECT_TRUE(rig.driver->sendReset());

    // Unplugged, the board answers False.
    rig.plugged.unplug();
    EXPECT_FALSE(rig.driver->configure(bit.path, false));
    EXPECT_FALSE(rig.driver->sendReset());
}

namespace {

// A writing call of the board or of its DAC and ADC modules, by the row its callers call
// and the module its packets go to (the self test's routes: module 5's, with module 2's).
struct BoardWrite {
    const char* row;
    unsigned module;
    std::function<void(TestboardDriver<>&)> call;
};

std::vector<BoardWrite> boardWrites()
{
    using D = TestboardDriver<>;
    return {
        {"write_config", 2, [](D& d) { d.writeConfig(1, 2); }},
        {"write_bist_config", 5, [](D& d) { d.writeBistConfig(1, 2); }},
        {"write_route", 2, [](D& d) { d.writeRoute(); }},
        {"assert_reset", 2, [](D& d) { d.assertReset(); }},
        {"deassert_reset", 2, [](D& d) { d.deassertReset(); }},
        {"reset_registers", 2, [](D& d) { d.resetRegisters(); }},
        {"pulse_readout", 2, [](D& d) { d.pulseReadout(); }},
        {"pulse_bias", 2, [](D& d) { d.pulseBias(); }},
        {"start_bist", 5, [](D& d) { d.startBist(); }},
        {"enable_bist", 5, [](D& d) { d.enableBist(); }},
        {"disable_bist", 5, [](D& d) { d.disableBist(); }},
        {"reset", 3, [](D& d) { d.getDac().resetDevice(); }},
        {"update_channel_values", 3, [](D& d) { d.getDac().updateChannelValues(); }},
        {"update_sample_rate", 1, [](D& d) { d.getAdc().updateSampleRate(); }},
        {"start", 1, [](D& d) { d.getAdc().start(); }},
        {"stop", 1, [](D& d) { d.getAdc().stop(); }},
        {"reset", 1, [](D& d) { d.getAdc().reset(); }},
        {"single_shot", 1, [](D& d) { d.getAdc().singleShot(); }},
    };
}

std::size_t count(const std::vector<std::uint16_t>& values, std::uint16_t value)
{
    return static_cast<std::size_t>(std::count(values.begin(), values.end(), value));
}

} // namespace

// With the link running, every writing call returns once the board has its packets;
// unplugged, each raises naming its row and module, and the link counts what it lost.
TEST(MirelTestboard, EveryWriteReturnsOnceDeliveredAndRaisesOnceTheBoardIsUnplugged)
{
    Rig rig;
    auto& d = *rig.driver;
    d.getDac().setChannelValues({1.0f, 2.0f});
    d.startReaderWriter();
    const auto writes = boardWrites();
    for (const auto& write : writes) EXPECT_NO_THROW(write.call(d)) << write.row;
    EXPECT_EQ(rig.plugged.dacCodes().at(1), 52428) << "returned means delivered";
    EXPECT_EQ(count(rig.chips->chip().actions(), chip::mireldesign::action::assertReset), 1u);
    EXPECT_EQ(d.getLinkStatistics().packetsLost, 0u);

    rig.plugged.unplug();
    for (const auto& write : writes) {
        try {
            write.call(d);
            ADD_FAILURE() << write.row << " returned as if its write reached the unplugged board";
        } catch (const std::runtime_error& e) {
            const std::string head = std::string("The ") + write.row + " call to module " +
                                     std::to_string(write.module) + " did not reach the board: ";
            EXPECT_EQ(std::string(e.what()).find(head), 0u) << e.what();
        }
    }
    EXPECT_GE(d.getLinkStatistics().packetsLost, writes.size());
}

// A write the board did not take in time (it announces no room) is withdrawn when its
// call gives up: once the board takes writes again, the call tried again acts once.
TEST(MirelTestboard, AWriteThatTimedOutIsWithdrawnSoTheCallTriedAgainActsOnce)
{
    Rig rig;
    auto& d = *rig.driver;
    d.device().setTransferTimeout(20ms); // a writer waits three of them
    d.startReaderWriter();
    rig.plugged.setCreditWords(0);
    const auto reads = d.getLinkStatistics().reads;
    ASSERT_TRUE(eventually([&] { return d.getLinkStatistics().reads >= reads + 2; }));
    try {
        d.assertReset();
        ADD_FAILURE() << "returned while the board took nothing";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).find("The assert_reset call to module 2 did not reach the board: the link "
                                             "sent nothing in time"),
                  0u)
            << e.what();
    }
    // The board takes writes again; the link, restarted by a reset pulse, waits as long
    // as it usually does, which a loaded machine keeps.
    d.device().setTransferTimeout(opalkelly::defaultTransferTimeout);
    EXPECT_TRUE(d.sendReset());
    rig.plugged.setCreditWords(emulation::OpalKellyModule::DefaultCreditWords);
    d.assertReset();
    EXPECT_EQ(count(rig.chips->chip().actions(), chip::mireldesign::action::assertReset), 1u)
        << "the reset was pulsed once";
    EXPECT_EQ(d.getLinkStatistics().packetsLost, 1u) << "the packet the call withdrew, and nothing since";
}

// The keep-reading thread drains the chip queue; a second start leaves it alone; an idle
// one sleeps; the driver stops it when it goes.
TEST(MirelTestboard, TheKeepReadingThreadIsSingleIdleCheapAndStopsWithTheDriver)
{
    Rig rig;
    // The reading thread that startDvsPlot starts, and nothing else of the process.
    const testsupport::StartedThreadsCpu readingThread;
    rig.driver->startDvsPlot();
    rig.driver->startDvsPlot();
    EXPECT_TRUE(rig.driver->keepsReading());
    rig.chips->setBistResults({{1, 2, 3, 0, 0, 4, 5, 0}});
    rig.driver->startBist();
    ASSERT_TRUE(rig.stepUntil([&] { return rig.chips->bistStarts() == 1; }));
    // What the thread took never reaches a later read.
    rig.driver->readWrite();
    EXPECT_TRUE(eventually([&] { return rig.driver->read().empty(); }));

    const auto before = readingThread.sample();
    ASSERT_FALSE(before.empty());
    const auto wallBefore = std::chrono::steady_clock::now();
    // The window is 1000 idle turns of the reading thread (about a second).
    const auto turns = rig.driver->keepReadingTurns();
    const auto deadline = wallBefore + 30s;
    while (rig.driver->keepReadingTurns() < turns + 1000 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    ASSERT_GE(rig.driver->keepReadingTurns(), turns + 1000);
    const auto used = testsupport::StartedThreadsCpu::used(before, readingThread.sample());
    const auto wall = std::chrono::steady_clock::now() - wallBefore;
    // Every idle turn pauses (the window starts inside one), and what a turn costs is small
    // beside its pause even where the machine is loaded and wake-ups are dear: about 2 % of
    // the time, 4.5 % under the thread sanitizer.
    EXPECT_GE(wall, 999 * mirelDevKit::TestboardDriverBase::idlePause);
    const double share = std::chrono::duration<double>(used) / wall;
    std::cout << "idle keep-reading thread: " << share * 100.0 << " % of the wall time" << std::endl;
    RecordProperty("idle_cpu_percent", std::to_string(share * 100.0));
    EXPECT_LT(share, 1.0 / 10);
    rig.driver.reset();
}

// The keep-reading thread calls the driver's virtual functions until it stops: it stops
// before any part of the driver is taken apart (a thread sanitizer sees a call through a
// half-destroyed driver otherwise).
TEST(MirelTestboard, TheKeepReadingThreadStopsBeforeTheDriverIsTakenApart)
{
    for (int round = 0; round < 3; ++round) {
        Rig rig;
        rig.driver->startDvsPlot();
        ASSERT_TRUE(eventually([&] { return rig.driver->keepReadingTurns() >= 2; }));
        rig.driver.reset();
    }
}

TEST(MirelTestboard, RunsOneDavisBesideTheBoard)
{
    Rig rig;
    rig.driver->closeDavis(); // nothing held: nothing happens
    auto camera = emulation::plugCamera(emulation::CameraModel::davis346, "TB-DAVIS");
    const auto found = camera::inivation::Davis346Discoverer().getDevices();
    ASSERT_EQ(found.size(), 1u);
    rig.driver->openDavis(found[0]);
    EXPECT_TRUE(rig.driver->hasCamera());
    EXPECT_TRUE(eventually([&] { return camera.isAcquiring(); }));

    // A camera that cannot be opened leaves the one held in place.
    device::DeviceInfo nowhere("NONE", 250, 250, 0, camera::inivation::DAVIS_346_NAME);
    EXPECT_ANY_THROW(rig.driver->openDavis(nowhere));
    EXPECT_TRUE(rig.driver->hasCamera());
    EXPECT_TRUE(camera.isAcquiring());

    rig.driver->closeDavis();
    EXPECT_FALSE(rig.driver->hasCamera());
    EXPECT_FALSE(camera.isOpen());

    // Destroyed with the camera and the keep-reading thread running, it stops both.
    rig.driver->openDavis(found[0]);
    rig.driver->startDvsPlot();
    rig.driver.reset();
    EXPECT_FALSE(camera.isOpen());
    camera.unplug();
}
