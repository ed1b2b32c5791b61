// The iniVation cameras against emulated cameras behind the camera library: opening and
// configuring, decoding polarity packets, the reader's start, stop, failures and
// unplugging, the discoverers, and the cameras as store elements reached by proxies.
#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "NodeTestSupport.hpp"
#include "boards/inivation/InivationCameras.hpp"
#include "caer/CaerBias.hpp"
#include "caer/CaerDevices.hpp"
#include "caer/CameraBackend.hpp"
#include "camera/event/DvsEvent.hpp"
#include "emulation/EmulatedBus.hpp"
#include "emulation/PluggedCamera.hpp"
#include "emulation/PluggedFx3Board.hpp"
#include "graph/BufferSinkNode.hpp"
#include "graph/EventCounterSink.hpp"
#include "kestrum/node/KestrumNode.hpp"
#include "kestrum/node/Store.hpp"
#include "kestrum/remote/Class.hpp"
#include "kestrum/remote/Deadlines.hpp"

using namespace std::chrono_literals;
using camera::event::DvsEvent;
using camera::inivation::Davis;
using camera::inivation::DvXplorer;
using emulation::CameraModel;
using emulation::CameraStep;
using emulation::PluggedCamera;

namespace {

using Batch = std::shared_ptr<std::vector<DvsEvent>>;
// An upper bound for waits on other threads, in milliseconds. The waits end as soon as their
// condition holds, so a passing run does not spend these ten seconds.
constexpr int waitMs = 10000;

// Fills in just what a camera is looked up by: serial number, bus and address. The tests change or
// clear single fields to see which of them restrict the search.
device::DeviceInfo infoOf(const PluggedCamera& camera)
{
    device::DeviceInfo info;
    info.serial_number = camera.serialNumber();
    info.usb_bus_number = static_cast<std::uint32_t>(camera.busNumber());
    info.usb_device_address = static_cast<std::uint32_t>(camera.deviceAddress());
    return info;
}

// Every batch a source node sends, one by one.
struct BatchTap {
    // The channel must be declared before the handle, whose initializer reads it. The handle holds
    // a weak reference, so it does not keep the channel alive by itself.
    std::shared_ptr<iris::Channel<Batch>> channel = std::make_shared<iris::Channel<Batch>>();
    std::any handle = std::weak_ptr<iris::Channel<Batch>>(channel);

    // Gives null when no batch arrives in time, so callers must check the pointer before they read
    // the batch.
    Batch next() { return channel->receiveOrTimeout(std::chrono::microseconds(waitMs * 1000)).value_or(nullptr); }
};

// The emulated bus is one object for the whole process. Unplugging everything after each test
// keeps a camera left on the bus from being found by the next test.
struct Cameras : ::testing::Test {
    void TearDown() override { emulation::EmulatedBus::instance().unplugAll(); }

    static std::vector<DvsEvent> take(graph::nodes::BufferSinkNode<DvsEvent>& buffer, std::uint64_t n)
    {
        return buffer.getNEvents(n, std::chrono::milliseconds(waitMs), {});
    }
};

// A camera wired to a buffer, started.
template <class Camera>
struct Streaming {
    // The order of these members matters: the camera is constructed from the information of the
    // plugged one, and is destroyed before it.
    PluggedCamera plugged;
    Camera camera;
    graph::nodes::BufferSinkNode<DvsEvent> buffer;

    Streaming(CameraModel model, const std::string& serial)
        : plugged(emulation::plugCamera(model, serial)), camera(infoOf(plugged))
    {
        // The buffer is connected before the start, so that the first batch read already has a
        // destination.
        camera.getSourceNode().connectTo(buffer);
        camera.start();
    }
};

} // namespace

TEST_F(Cameras, PolarityEventsDecodeFromTheBytesTheCameraSends)
{
    // Each case is one 8-byte event, two 32-bit words with the low byte first. In the first word,
    // bit 0 is the valid mark, bit 1 the polarity, the next 15 bits y and the top 15 bits x. For
    // 0x00140053 the low bits are both 1, y is 0x14 = 20 and x is 0x140053 >> 17 = 10. The second
    // word is the signed time: 0xFFFFFFFB is -5.
    const struct {
        std::vector<std::uint8_t> bytes;
        DvsEvent event;
    } cases[] = {
        {{0x53, 0x00, 0x14, 0x00, 0xFB, 0xFF, 0xFF, 0xFF}, {10, 20, true, -5}},
        // The valid mark is clear: forwarded all the same.
        {{0x52, 0x00, 0x14, 0x00, 0x05, 0x00, 0x00, 0x00}, {10, 20, true, 5}},
        // Widest coordinates, OFF, the lowest 32-bit time.
        {{0xFD, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80}, {0x7FFF, 0x7FFF, false, -2147483648LL}},
        {{0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x7F}, {0, 0, false, 2147483647LL}},
    };
    Streaming<Davis> s(CameraModel::davis346, "DECODE");
    std::vector<DvsEvent> expected;
    for (const auto& c : cases) {
        s.plugged.emitPolarityBytes(c.bytes);
        expected.push_back(c.event);
    }
    EXPECT_EQ(take(s.buffer, expected.size()), expected);
}

TEST(PolarityDecode, PacketsOfOtherTypesAndAbsentOnesAddNothingAndOrderIsKept)
{
    using namespace libcaer::events;
    const auto polarity = [](std::vector<std::uint32_t> xs) {
        std::vector<PolarityEvent> events;
        // Packs x into the top 15 bits, leaves y at 0 and sets the polarity and valid bits through
        // the 3. The time repeats x, so each event can be told apart after decoding.
        for (const auto x : xs) events.push_back({(x << 17) | 3u, static_cast<std::int32_t>(x)});
        return std::make_shared<PolarityEventPacket>(std::move(events), 1, 0);
    };
    const EventPacketContainer container({nullptr, std::make_shared<EventPacket>(SPECIAL_EVENT, 1, 8, 4, 4, 0),
                                          polarity({7, 8}), std::make_shared<EventPacket>(FRAME_EVENT, 1, 64, 1, 1, 0),
                                          polarity({9})});
    // The batch starts with an event of its own: decoding appends to the vector and must not clear
    // it.
    std::vector<DvsEvent> batch{{1, 1, false, 1}};
    camera::inivation::detail::appendPolarityEvents(container, batch);
    EXPECT_EQ(batch, (std::vector<DvsEvent>{{1, 1, false, 1}, {7, 0, true, 7}, {8, 0, true, 8}, {9, 0, true, 9}}));
}

TEST(PolarityDecode, BytesThatHoldNoWholeEventAreRefused)
{
    // An event takes 8 bytes, so 7 is the largest size that holds no whole one.
    const std::vector<std::uint8_t> seven(7, 0);
    EXPECT_THROW(libcaer::events::PolarityEventPacket::fromBytes(seven), std::invalid_argument);
}

TEST_F(Cameras, AContainerWithoutPolarityPacketsReachesNoDestination)
{
    auto plugged = emulation::plugCamera(CameraModel::davis240, "EMPTY");
    Davis camera(infoOf(plugged));
    BatchTap tap;
    ASSERT_TRUE(camera.getSourceNode().addDestination(&tap.handle));
    camera.start();
    plugged.emitPackets({libcaer::events::SPECIAL_EVENT, -1, libcaer::events::FRAME_EVENT}, 3);
    // A polarity packet without events counts like none at all: it must not cause an empty batch.
    plugged.emitPackets({libcaer::events::POLARITY_EVENT}, 0);
    plugged.emitEvents({{4, 5, true, 6}});
    // Containers are read in order: the marker's batch is the first one sent.
    const auto first = tap.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, std::vector<DvsEvent>({{4, 5, true, 6}}));
    EXPECT_EQ(plugged.containersDelivered(), 3u);
    // The marker was the first batch and nothing is queued behind it, so the two earlier
    // containers sent no batch, not even an empty one.
    EXPECT_FALSE(tap.channel->tryReceive().has_value());
}

TEST_F(Cameras, OpeningPrintsTheInformationAndSetsTheTwoBiases)
{
    auto plugged = emulation::plugCamera(CameraModel::davis346, "BIAS");
    // The constructor prints this information while it opens the camera, so it has to be set
    // beforehand. The 17 comes back as the logic version and the false as \"Master: 0\".
    plugged.setInfo("DAVIS346B", 17, 3, false);
    testing::internal::CaptureStdout();
    const Davis camera(infoOf(plugged));
    const std::string printed = testing::internal::GetCapturedStdout();
    // The id is handed out during opening, so the expected text can be built only afterwards.
    const int id = plugged.openedId();
    const std::string place = "[" + std::to_string(plugged.busNumber()) + ":" + std::to_string(plugged.deviceAddress()) +
                              "]";
    EXPECT_EQ(printed, "DAVIS346B ID-" + std::to_string(id) + " SN-BIAS " + place + " --- ID: " + std::to_string(id) +
                           ", Master: 0, DVS X: 346, DVS Y: 260, Logic: 17.\n"
                           "New bias values --- PR-coarse: 2, PR-fine: 116, PRSF-coarse: 1, PRSF-fine: 33.\n");
    // Encodes the expected value with the library's own generator, so the test compares the packed
    // number that reaches the camera and not just the printed parts.
    const auto bias = [](std::uint8_t coarse, std::uint8_t fine) {
        caer_bias_coarsefine b;
        b.coarseValue = coarse;
        b.fineValue = fine;
        b.enabled = b.typeNormal = b.currentLevelNormal = true;
        return static_cast<std::int64_t>(caerBiasCoarseFineGenerate(b));
    };
    // Parameter 8 receives the printed PR pair, 2 and 116; parameter 9 receives the PRSF pair, 1
    // and 33.
    EXPECT_EQ(plugged.configValue(DAVIS_CONFIG_BIAS, 8), bias(2, 116));
    EXPECT_EQ(plugged.configValue(DAVIS_CONFIG_BIAS, 9), bias(1, 33));
    EXPECT_FALSE(plugged.isAcquiring()) << "a camera streams only after start";
}

TEST_F(Cameras, ADvXplorerPrintsItsTwoLinesSetsBlockingAndNoBias)
{
    auto plugged = emulation::plugCamera(CameraModel::dvxplorer, "DVX");
    testing::internal::CaptureStdout();
    const DvXplorer camera(infoOf(plugged));
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string id = std::to_string(plugged.openedId());
    const std::string text = "DVXplorer ID-" + id + " SN-DVX [" + std::to_string(plugged.busNumber()) + ":" +
                             std::to_string(plugged.deviceAddress()) + "]";
    // Two lines are expected, both starting with the same device text: the first carries the
    // firmware version, the second the master flag.
    EXPECT_EQ(printed, text + " --- ID: " + id + ", DVS X: 640, DVS Y: 480, Firmware: 5, Logic: 19.\n" + text +
                           " --- ID: " + id + ", Master: 1, DVS X: 640, DVS Y: 480, Logic: 19.\n");
    EXPECT_EQ(plugged.configValue(CAER_HOST_CONFIG_DATAEXCHANGE, CAER_HOST_CONFIG_DATAEXCHANGE_BLOCKING), 1);
    // A parameter that was not set reads as -1; a DVXplorer must not receive the bias written for
    // a DAVIS.
    EXPECT_EQ(plugged.configValue(DAVIS_CONFIG_BIAS, 8), -1);
}

TEST_F(Cameras, LibraryIdsCountFromOnePerCameraClass)
{
    auto first = emulation::plugCamera(CameraModel::davis240, "D1");
    auto second = emulation::plugCamera(CameraModel::davis346, "D2");
    auto explorer = emulation::plugCamera(CameraModel::dvxplorer, "X1");
    // The counter is static and other tests in the process advance it, so the test reads the next
    // id here and does not assume a fixed number.
    const int nextExplorerId = DvXplorer::deviceId.load();
    {
        const Davis a(infoOf(first));
        const Davis b(infoOf(second));
        // Just the difference is fixed, for the same reason: two cameras opened in a row get
        // neighbouring ids.
        EXPECT_EQ(second.openedId(), first.openedId() + 1);
    }
    // Every construction counts, a failed one too: the counter never goes back.
    const int before = Davis::deviceId.load();
    EXPECT_THROW(Davis{infoOf(explorer)}, std::runtime_error) << "a DVXplorer is no DAVIS";
    EXPECT_EQ(Davis::deviceId.load(), before + 1);
    const DvXplorer x(infoOf(explorer));
    EXPECT_EQ(explorer.openedId(), nextExplorerId) << "DAVIS cameras do not advance the DVXplorer's count";
}

TEST_F(Cameras, ACameraIsOpenedOnlyWhereOneOfItsModelSits)
{
    auto board = emulation::plugFx3Board(0x04B4, 0x5BC2, "FX3", 4);
    // The serial number stays empty, so only bus and address lead to the board, and the refusal
    // cannot come from a serial number that differs.
    device::DeviceInfo atTheBoard;
    atTheBoard.usb_bus_number = static_cast<std::uint32_t>(board.busNumber());
    atTheBoard.usb_device_address = static_cast<std::uint32_t>(board.deviceAddress());
    // Wrapping each construction in a function lets one loop put both camera classes through the
    // same checks.
    for (const auto& open : std::vector<std::function<void()>>{[&] { Davis camera(atTheBoard); },
                                                                [&] { DvXplorer camera(atTheBoard); }}) {
        try {
            open();
            ADD_FAILURE() << "a camera was opened on an FX3 board";
        } catch (const std::runtime_error& e) {
            // rfind with position 0 compares at the start only, so this asks whether the text
            // begins with \"No \".
            EXPECT_EQ(std::string(e.what()).rfind("No ", 0), 0u) << e.what();
        }
    }
    EXPECT_FALSE(board.board()->claimed()) << "the board was not opened";
    board.unplug();
}

TEST_F(Cameras, AFailingStepOfOpeningThrowsItsTextAndLeavesTheCameraClosed)
{
    // The texts are beginnings: what follows, such as the id or the bias value, is left out of the
    // comparison. The cases follow the order of opening, where the first parameter written and
    // read back is the bias at module 5, parameter 8.
    const struct {
        CameraStep step;
        std::string start;
    } cases[] = {
        {CameraStep::open, "Failed to open USB device with ID "},
        {CameraStep::sendDefaultConfig, "Failed to send default configuration."},
        {CameraStep::configSet, "Failed to set configuration parameter (module 5, parameter 8, value "},
        {CameraStep::configGet, "Failed to get configuration parameter (module 5, parameter 8)."},
    };
    auto plugged = emulation::plugCamera(CameraModel::davis240, "FAIL");
    for (const auto& c : cases) {
        // The fault strikes once and is then used up. The next round can therefore get past this
        // step to its own, and the last opening below succeeds without clearing anything.
        plugged.setFault(c.step, 0, 1);
        try {
            Davis camera(infoOf(plugged));
            ADD_FAILURE() << "opened despite a failing step " << static_cast<int>(c.step);
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.start, 0), 0u) << e.what();
        }
        // A constructor that throws does not run the destructor of its class, so whatever was
        // already opened must be closed on the way out. A camera left open would also disturb the
        // next round.
        EXPECT_FALSE(plugged.isOpen());
    }
    const Davis camera(infoOf(plugged));
    EXPECT_TRUE(plugged.isOpen());
}

TEST_F(Cameras, OpeningNamesThePlaceAndSerialItLookedFor)
{
    auto plugged = emulation::plugCamera(CameraModel::davis346, "HERE");
    auto info = infoOf(plugged);
    // Bus and address still match the plugged camera; the serial number alone must be enough to
    // refuse it.
    info.serial_number = "ELSEWHERE";
    try {
        Davis camera(info);
        FAIL() << "opened a camera of another serial number";
    } catch (const std::runtime_error& e) {
        // The emulated bus is 256: its low 8 bits restrict nothing, the address does.
        EXPECT_NE(std::string(e.what()).find(", type 4, bus number 0, device address " +
                                             std::to_string(plugged.deviceAddress()) + ", serial number 'ELSEWHERE'."),
                  std::string::npos)
            << e.what();
    }
    info.serial_number.clear();
    const Davis any(info);
    EXPECT_TRUE(plugged.isOpen()) << "an empty serial number does not restrict";
}

TEST_F(Cameras, StartAndStopInAnyOrderLeaveTheCameraUsable)
{
    auto plugged = emulation::plugCamera(CameraModel::davis346, "ORDER");
    Davis camera(infoOf(plugged));
    graph::nodes::BufferSinkNode<DvsEvent> buffer;
    camera.getSourceNode().connectTo(buffer);
    // No reader exists yet, so both stops have nothing to join and must return without touching
    // the camera.
    camera.stop(); // before any start
    camera.stop();
    camera.start();
    camera.start(); // the running reader stays
    plugged.emitEvents({{1, 2, true, 3}});
    EXPECT_EQ(take(buffer, 1), std::vector<DvsEvent>({{1, 2, true, 3}}));
    // Two calls of start led to one start of the acquisition: the second found a reader running
    // and added none.
    EXPECT_EQ(plugged.dataStarts(), 1u);
    camera.stop();
    camera.stop();
    // The second stop finds no reader, so the acquisition is not stopped twice.
    EXPECT_EQ(plugged.dataStops(), 1u) << "each reader stops the acquisition it started";
    camera.start();
    plugged.emitEvents({{4, 5, false, 6}});
    EXPECT_EQ(take(buffer, 1), std::vector<DvsEvent>({{4, 5, false, 6}}));
    // After a stop, start creates a new reader, and that one starts the acquisition again.
    EXPECT_EQ(plugged.dataStarts(), 2u);
}

TEST_F(Cameras, AReaderFailureEndsOnlyTheReader)
{
    const struct {
        CameraStep step;
        std::uint64_t stopsAfterFailure; // a reader that started the acquisition stops it
    } cases[] = {{CameraStep::dataGet, 1}, {CameraStep::configSet, 1}, {CameraStep::dataStart, 0}};
    for (const auto& c : cases) {
        Streaming<Davis> s(CameraModel::davis346, "READER");
        // Streaming has already started a reader. It is stopped first so that the fault meets the
        // next reader from its beginning and not the running one at some chance point.
        s.camera.stop();
        s.plugged.setFault(c.step, 0, 1);
        // The stop above may already have been counted, so the wait below is for one more than
        // this number.
        const auto stops = s.plugged.dataStops();
        // Must not throw: the failing step runs in the reader's thread, and the caller does not
        // learn of it here.
        s.camera.start();
        // When dataStart itself fails, no acquisition runs and there is no stop to wait for. In
        // the other cases the wait comes before camera.stop(), which shows that the reader stopped
        // the acquisition by itself.
        if (c.stopsAfterFailure > 0) {
            EXPECT_TRUE(s.plugged.awaitDataStops(stops + 1, waitMs));
        }
        // Stopped or not, the camera starts again and streams.
        s.camera.stop();
        s.camera.start();
        s.plugged.emitEvents({{7, 7, true, 7}});
        EXPECT_EQ(take(s.buffer, 1), std::vector<DvsEvent>({{7, 7, true, 7}})) << static_cast<int>(c.step);
        s.camera.stop();
        // The next round plugs a camera with the same serial number, so this one has to leave the
        // bus first.
        emulation::EmulatedBus::instance().unplugAll();
    }
}

TEST_F(Cameras, UnplugWhileStreamingEndsTheReaderAndARestartStreamsAgain)
{
    Streaming<Davis> s(CameraModel::davis346, "UNPLUG");
    s.plugged.startGenerator(0, 512);
    // 4096 events are eight containers of 512, so the camera is surely streaming when it is
    // unplugged.
    ASSERT_TRUE(s.plugged.awaitEventsDelivered(4096, waitMs));
    s.plugged.unplug();
    // The library's thread calls the shutdown callback; the reader then ends by itself
    // and stops the acquisition.
    ASSERT_TRUE(s.plugged.awaitShutdownCalls(1, waitMs));
    // The test has not called camera.stop() so far: this stop is the work of the reader that saw
    // the shutdown.
    ASSERT_TRUE(s.plugged.awaitDataStops(1, waitMs));
    EXPECT_FALSE(s.plugged.isAcquiring());

    // While the camera is gone a start fails on the reader only.
    s.camera.start();
    // Stop joins the reader, so its failed attempt is over when the next line reads the count.
    // That count stays 1 because a start that fails is not counted.
    s.camera.stop();
    EXPECT_EQ(s.plugged.dataStarts(), 1u);

    s.plugged.plugIn();
    s.plugged.stopGenerator();
    // Throws away the generated events still in the buffer. Otherwise take would return one of
    // those and not the marker sent after the restart.
    s.buffer.getEvents();
    s.camera.start();
    s.plugged.emitEvents({{3, 1, false, 9}});
    EXPECT_EQ(take(s.buffer, 1), std::vector<DvsEvent>({{3, 1, false, 9}}));
    EXPECT_EQ(s.plugged.dataStarts(), 2u);
}

// A host whose data notification stops the generator while another of its threads stops
// the acquisition: the acquisition thread does not wait for itself, and both stops return.
TEST_F(Cameras, AGeneratorStoppedFromANotificationWhileTheAcquisitionStopsReturns)
{
    // Held by the test alone: should the stops never return, nothing joins their threads.
    auto* plugged = new PluggedCamera(emulation::plugCamera(CameraModel::davis346, "SELF-STOP"));
    // Opens the camera through the back end and not through Davis, because the test needs its own
    // notification callback. The zeros for bus and address restrict nothing; the serial number
    // picks the camera.
    std::unique_ptr<caer::CameraHandle> handle =
        caer::cameraBackend()->open(CAER_DEVICE_DAVIS, 1, 0, 0, "SELF-STOP");
    ASSERT_TRUE(handle);
    struct Host {
        PluggedCamera& plugged;
        caer::CameraHandle& handle;
        std::atomic<bool> first{true};
        std::thread stopper;
        std::promise<bool> stopped; // by the notification, once dataStop was under way
    } host{*plugged, *handle};
    const auto notify = [](void* argument) {
        auto& h = *static_cast<Host*>(argument);
        // Notifications go on arriving, but the scene is played once. The atomic exchange lets the
        // first call through, and a second set_value on the promise would throw.
        if (!h.first.exchange(false)) return;
        // dataStop has to wait for the acquisition thread, which is the one running this callback,
        // so it is called from a thread of its own.
        h.stopper = std::thread([&h] { h.handle.dataStop(); });
        // Waits until dataStop is under way, so that the generator's stop below really overlaps
        // with it.
        const bool stopping = h.plugged.awaitStopping(waitMs);
        if (stopping) h.plugged.stopGenerator();
        // Set only after stopGenerator has returned, so a ready future means that the stop came
        // back. The value tells whether dataStop was seen under way.
        h.stopped.set_value(stopping);
    };
    auto stopped = host.stopped.get_future();
    ASSERT_TRUE(handle->dataStart(notify, &host, nullptr, nullptr));
    plugged->startGenerator(0, 64);
    // This waits three times as long as the callback does for dataStop. A dataStop that never
    // begins is thus reported as false by the promise and is not mistaken for a stop that hangs.
    if (stopped.wait_for(std::chrono::milliseconds(3 * waitMs)) != std::future_status::ready) {
        // The acquisition thread waits for itself, and the stopper for it: they are left
        // as they are, with all they use, so that the other tests still run.
        host.stopper.detach();
        (void)handle.release();
        FAIL() << "the generator's stop from the notification never returned";
    }
    EXPECT_TRUE(stopped.get()) << "dataStop was never under way";
    // The acquisition thread assigned the stopper, and the future read above orders that
    // assignment before this join. After the join dataStop has returned, so the counts below are
    // final.
    host.stopper.join();
    EXPECT_FALSE(plugged->isAcquiring());
    EXPECT_EQ(plugged->dataStops(), 1u);
    // The handle refers to the plugged camera, so it is closed before that camera is deleted.
    handle.reset();
    delete plugged;
}

TEST_F(Cameras, TheGeneratorSweepsTheSensorAcrossContainersAndStartsOverWithEachAcquisition)
{
    // A DAVIS240 is 240 pixels wide: containers of 300 events end inside a row. At 30000
    // events per second the timestamps step by 33 microseconds.
    Streaming<Davis> s(CameraModel::davis240, "SWEEP");
    // Rebuilds the sweep from the event number alone. Event 299 lies at x = 59, y = 1, and event
    // 300 continues at x = 60, so a container border must leave no gap. Polarity alternates like a
    // chessboard, and event 300 has the time 33 * 300 = 9900.
    const auto swept = [](std::size_t n) {
        std::vector<DvsEvent> events;
        for (std::uint32_t i = 0; i < n; ++i) {
            const auto x = static_cast<std::uint16_t>(i % 240), y = static_cast<std::uint16_t>(i / 240);
            events.push_back({x, y, ((x ^ y) & 1) != 0, std::int64_t{33} * i});
        }
        return events;
    };
    s.plugged.startGenerator(30000, 300);
    // 900 events are three containers. They cover three full rows of 240 and 180 pixels of the
    // fourth, so the sweep crosses both container and row borders.
    EXPECT_EQ(take(s.buffer, 900), swept(900));
    s.camera.stop();
    // Stop has joined the reader, so nothing more is added. Emptying the buffer now ensures that
    // the next 300 events all belong to the new acquisition.
    s.buffer.getEvents();
    // The generator was not started again: it stays set across the stop and resumes with the
    // acquisition.
    s.camera.start();
    EXPECT_EQ(take(s.buffer, 300), swept(300)) << "a new acquisition sweeps from the first pixel at time 0";
    s.camera.stop();
}

TEST_F(Cameras, DestroyingAStreamingCameraEndsItsReaderAndClosesIt)
{
    auto plugged = emulation::plugCamera(CameraModel::dvxplorer, "CLOSE");
    // Declared outside the block, so the counter outlives the camera and can still be read after
    // the camera is gone.
    graph::nodes::EventCounterSink<DvsEvent> counter;
    {
        DvXplorer camera(infoOf(plugged));
        camera.getSourceNode().connectTo(counter);
        plugged.startGenerator(0, 256);
        camera.start();
        // The block ends without a call of stop, so the destructor has to end a reader that is in
        // the middle of its work.
        ASSERT_TRUE(plugged.awaitEventsDelivered(2048, waitMs));
    }
    EXPECT_FALSE(plugged.isOpen());
    EXPECT_FALSE(plugged.isAcquiring());
    EXPECT_EQ(plugged.dataStops(), 1u);
    // The 2048 events were delivered by the library, but the reader may not have forwarded them
    // all when it was ended. One container of 256 is all the test can count on.
    EXPECT_GE(counter.getCount(), 256u);
}

TEST_F(Cameras, DiscoverersListTheirModelUnderItsTypeName)
{
    auto davis240 = emulation::plugCamera(CameraModel::davis240, "A");
    auto davis346 = emulation::plugCamera(CameraModel::davis346, "B");
    auto explorer = emulation::plugCamera(CameraModel::dvxplorer, "C");
    auto second346 = emulation::plugCamera(CameraModel::davis346, "D");
    // A USB device with a camera's ids that the camera library cannot open is not offered.
    auto impostor = emulation::plugFx3Board(0x152A, 0x841A, "E", 0x7E);

    const auto names = [](const std::vector<device::DeviceInfo>& infos) {
        std::vector<std::string> out;
        // Joins serial number and type name, so one comparison covers which cameras are listed,
        // their order and the name they get.
        for (const auto& i : infos) out.push_back(i.serial_number + " " + i.device_type_name);
        return out;
    };
    EXPECT_EQ(names(camera::inivation::Davis240Discoverer().getDevices()), std::vector<std::string>{"A Davis 240"});
    EXPECT_EQ(names(camera::inivation::Davis346Discoverer().getDevices()),
              (std::vector<std::string>{"B Davis 346", "D Davis 346"}));
    EXPECT_EQ(names(camera::inivation::DvXplorerDiscoverer().getDevices()), std::vector<std::string>{"C DVXplorer"});
    // The first entry is the camera with serial number B, so its place must be that of davis346,
    // not of the second camera of this model.
    const auto listed = camera::inivation::Davis346Discoverer().getDevices().front();
    EXPECT_EQ(listed.usb_bus_number, static_cast<std::uint32_t>(davis346.busNumber()));
    EXPECT_EQ(listed.usb_device_address, static_cast<std::uint32_t>(davis346.deviceAddress()));

    // Without a camera back end nothing is listed, and nothing opens.
    const auto backend = caer::cameraBackend();
    caer::setCameraBackend(nullptr);
    EXPECT_TRUE(camera::inivation::Davis346Discoverer().getDevices().empty());
    EXPECT_THROW(Davis{infoOf(davis346)}, std::runtime_error);
    caer::setCameraBackend(backend);
}

// ---- the cameras as elements of a device server's store --------------------------------

namespace {

// The member order carries the set-up: the server exists before the client that connects to it,
// and both objects are in the store before the proxies refer to them. Destruction runs backwards,
// so the server, which owns the camera, goes before the plugged one. The inherited TearDown runs
// before any of that, so the camera is already off the bus when the store closes it.
struct ServedCamera : Cameras {
    static constexpr std::uint64_t serverId = 31;
    const kestrum::remote::ScopedDeadlines deadlines{{5s, 5s, 5s}};
    PluggedCamera plugged = emulation::plugCamera(CameraModel::davis346, "SERVED");
    // The wildcard lets the system choose free ports, so the client has to ask the server for its
    // actual endpoints.
    kestrum::ServerNode server{"tcp://127.0.0.1:*", "tcp://127.0.0.1:*", serverId};
    kestrum::ClientNode client{server.receiverEndpoint(), server.senderEndpoint(), 32};
    kestrum::StoreRef cameraRef =
        server.store().insert("camera", std::make_unique<Davis>(infoOf(plugged)));
    kestrum::StoreRef counterRef =
        server.store().insert("counter", std::make_unique<graph::nodes::EventCounterSink<DvsEvent>>());
    kestrum::remote::Class<Davis> camera{client.channelHandle(), cameraRef};
    kestrum::remote::Class<graph::nodes::EventCounterSink<DvsEvent>> counter{client.channelHandle(), counterRef};

    // ASSERT in SetUp keeps the test body from running when the client cannot get the server's
    // content, because the proxies would have nothing to talk to.
    void SetUp() override { ASSERT_TRUE(nodetest::requestContent(client, serverId)); }

    // Builds a proxy for an object that has no store entry of its own. It is reached by a hop: the
    // server calls getSourceNode, by its index and without arguments, and applies the method to
    // the result.
    kestrum::remote::Class<graph::nodes::BasicSourceNode<DvsEvent>> sourceNode() const
    {
        const auto& get = camera.methodMap().at("getSourceNode");
        return {get, get.index(), std::tuple<>{}};
    }
    // Reaches the camera in the server's store directly, without a message, for steps that are not
    // about the proxies.
    Davis& held() { return *server.store().get<Davis>(cameraRef.objId); }
};

} // namespace

TEST_F(ServedCamera, StartStopAndTheNestedSourceNodeAnswerThroughTheProxies)
{
    const auto& methods = camera.methodMap();
    // The indices are fixed as well as the names, because a hop is addressed by index:
    // sourceNode() passes on the 2 checked here.
    ASSERT_EQ(methods.size(), 3u);
    EXPECT_EQ(methods.at("start").index(), 0u);
    EXPECT_EQ(methods.at("stop").index(), 1u);
    EXPECT_EQ(methods.at("getSourceNode").index(), 2u);

    auto source = sourceNode();
    // The channel comes back to the client as a box and is handed on to the source node, so two
    // objects on the server are wired together from outside.
    const auto channel = counter.methodMap().at("getInputChannel").invoke<kestrum::BoxedPtr>();
    const auto& addDestination = source.methodMap().at("addDestination");
    // The same channel again is not added again: it is a destination, listed once.
    EXPECT_TRUE((addDestination.invoke<bool, const kestrum::BoxedPtr&>(channel)));
    EXPECT_TRUE((addDestination.invoke<bool, const kestrum::BoxedPtr&>(channel)));
    EXPECT_FALSE((addDestination.invoke<bool, const kestrum::BoxedPtr&>(kestrum::BoxedPtr{}))) << "no channel behind it";

    methods.at("start").invoke<void>();
    plugged.emitEvents({{1, 1, true, 1}, {2, 2, false, 2}});
    // Without this wait, stop could end the reader before it had read the two events.
    ASSERT_TRUE(plugged.awaitEventsDelivered(2, waitMs));
    methods.at("stop").invoke<void>();
    // Stop joined the reader: what it read is in the counter's channel.
    EXPECT_EQ(counter.methodMap().at("getCount").invoke<std::uint64_t>(), 2u);

    // A remote write of nothing forwards nothing and still answers.
    const auto& write = source.methodMap().at("write");
    write.invoke<void, std::vector<DvsEvent>>({});
    // getCount counts the events since its previous call: it gave 2 above, gives 0 after the empty
    // write, and gives 1, not 3, after the single event below.
    EXPECT_EQ(counter.methodMap().at("getCount").invoke<std::uint64_t>(), 0u);
    write.invoke<void, std::vector<DvsEvent>>({{5, 5, true, 5}});
    EXPECT_EQ(counter.methodMap().at("getCount").invoke<std::uint64_t>(), 1u);
}

TEST_F(ServedCamera, AnIndexPastTheCamerasTableIsAnsweredWithAnError)
{
    // The camera's table ends at index 2. The proxy itself is built without complaint, here
    // outside the try block; the error appears when a call goes through it.
    const kestrum::remote::Class<graph::nodes::BasicSourceNode<DvsEvent>> pastTheTable{camera, 5, std::tuple<>{}};
    try {
        pastTheTable.methodMap().at("write").invoke<void, std::vector<DvsEvent>>({{1, 1, true, 1}});
        FAIL() << "a hop through index 5 was served";
    } catch (const std::exception& e) {
        // Compares the beginning only, since the message may go on with details.
        EXPECT_EQ(std::string(e.what()).rfind("Tuple index out of range!", 0), 0u) << e.what();
    }
    // The server goes on.
    camera.methodMap().at("stop").invoke<void>();
}

TEST_F(ServedCamera, ErasingAStreamingCameraEndsItsReaderAndClosesIt)
{
    held().start();
    plugged.startGenerator(0, 128);
    // 1024 events are eight containers of 128, so the reader is at work when the camera is erased.
    ASSERT_TRUE(plugged.awaitEventsDelivered(1024, waitMs));
    EXPECT_TRUE(server.store().erase(cameraRef));
    // Checked right after erase, without a wait: the camera must have been destroyed, its reader
    // joined and the device closed before erase returns.
    EXPECT_FALSE(plugged.isOpen());
    EXPECT_EQ(plugged.dataStops(), 1u);
    // Its name is free for the next one.
    server.store().insert("camera", std::make_unique<Davis>(infoOf(plugged)));
    EXPECT_TRUE(plugged.isOpen());
}
