/*
 * Drives a mirel chip on an Opal Kelly board through four modules that share the board's outgoing
 * queue. Replies come back through the dispatcher: packets of the chip and self-test modules wait
 * in one queue until read() decodes them, while ADC packets go straight to the ADC module.
 * Register, route and action calls send first and then require delivery. An optional background
 * loop keeps calling read(), and a camera can be held beside the board; each has its own mutex.
 */
#include "mirel/TestboardDriver.hpp"

#include <exception>
#include <utility>

#include "process/Threads.hpp"
#include "kestrum/base/Log.hpp"
#include "mirel/ConfigurationTranslation.hpp"
#include "chip/LinkModule.hpp"
#include "chip/mireldesign/LinkProtocol.hpp"
#include "tolvane/PacketBuffer.hpp"

namespace mirelDevKit {

// Eight channels with the same specification.
const std::vector<tolvane::modules::dac::DacLinearChannelSpec> DacChannelSpecs(8, {0.0f, 2.5f});

namespace {

log4cpp::Category& logger() { return kestrum::classLogger("mirelDevKit::TestboardDriver"); }

using Protocol = mirel::Family::Protocol;
// The class whose table serves the calls below.
using Driver = TestboardDriver<>;

// The self-test module's start action and the routes that switch the self test on and off.
constexpr std::uint16_t startBistAction = 240;
// The chip module's bias clock pulse.
constexpr std::uint16_t pulseBiasAction = 6;

} // namespace

TestboardDriverBase::TestboardDriverBase(std::unique_ptr<opalkelly::OpalKellyDevice> device)
    : OkBoard(std::move(device)), chip_(chipModuleId, outgoingQueue()), bist_(bistModuleId, outgoingQueue()),
      adc_(adcModuleId, outgoingQueue()), dac_(DacChannelSpecs, outgoingQueue(), dacModuleId)
{
    // This and the self-test module's entry below name the same queue, so read() returns the
    // events of both.
    dispatcher().setDispatchQueue(chipModuleId, chipQueue_);
    // Each of the ADC module's packets is handed to the single shot it answers as it comes.
    const auto toAdc = [this](tolvane::PacketBufferPtr packet) { adc_.deliver(std::move(packet)); };
    dispatcher().setDispatchEntryEv32(adcModuleId, toAdc);
    dispatcher().setDispatchEntryRaw(adcModuleId, toAdc);
    dispatcher().setDispatchQueue(bistModuleId, chipQueue_);
    // A board closed and opened again may still hold a sample of a shot from before.
    adc_.beginAfresh();
}

bool TestboardDriverBase::configure(const std::string& bitFilePath, bool startLink)
{
    // Comes before the base call, which can start the link: a reply must not arrive ahead of it.
    adc_.beginAfresh();
    return OkBoard::configure(bitFilePath, startLink);
}

bool TestboardDriverBase::sendReset()
{
    adc_.beginAfresh();
    return OkBoard::sendReset();
}

TestboardDriverBase::~TestboardDriverBase()
{
    // The reading loop uses this object's queue, so it is joined first. The link stops next,
    // because its ADC callbacks hold this object's address and must end before the members go.
    stopKeepReading();
    stopLinkQuietly();
    closeDavis();
}

void TestboardDriverBase::stopKeepReading() noexcept
{
    // The lock is held across the join, so startDvsPlot() cannot start a new loop in between. The
    // loop itself does not take this mutex, so the join can finish. A second call finds nothing to
    // join.
    std::lock_guard guard(keepReadingMutex_);
    keepReading_.store(false);
    if (keepReadingThread_.joinable()) keepReadingThread_.join();
}

namespace {

// Readout values are for the chip's own readout, not for its events.
bool isReadoutValue(const tolvane::PacketBuffer& p)
{
    return p.format() == tolvane::PktFmt::extended &&
           static_cast<std::uint8_t>(p.extension()) == chip::mireldesign::code::readoutValue;
}

} // namespace

std::uint64_t TestboardDriverBase::chipWords(const tolvane::PacketBuffer& packet)
{
    // Counted as the chip module counts what it receives.
    return isReadoutValue(packet) ? 0 : chip::LinkModule<mirel::Family>::payloadWords(packet);
}

// Takes what is waiting and returns an empty list when nothing is. A packet goes to one taker:
// while the background loop runs, it competes with other callers for the same queue.
std::vector<TestboardDriverBase::OutputEvent> TestboardDriverBase::read()
{
    std::vector<OutputEvent> events;
    for (const auto& packet : chipQueue_.takeWaiting()) {
        const tolvane::PacketBuffer& p = *packet;
        if (isReadoutValue(p)) continue;
        const auto unit = Protocol::unitOf(p);
        // A packet without a decoder is counted, with its words, and skipped; the rest are still
        // read.
        if (unit.decode == nullptr) {
            unreadPackets_.fetch_add(1);
            unreadWords_.fetch_add(chipWords(p));
            continue;
        }
        const std::size_t length = chip::receivedPayloadBytes(p);
        const std::size_t words = length / unit.bytes;
        // With 4-byte units, 10 received bytes give 2 words; the 2 bytes left over are not
        // decoded, and the packet adds one to the count.
        if (length % unit.bytes != 0) shortWords_.fetch_add(1);
        const std::size_t base = events.size();
        events.resize(base + words);
        for (std::size_t i = 0; i < words; ++i) {
            // Bytes arrive lowest first: 0x34 then 0x12 gives 0x1234. Each is widened to 64 bits
            // before the shift, which can exceed the width of an int.
            std::uint64_t word = 0;
            for (std::size_t b = 0; b < unit.bytes; ++b)
                word |= std::uint64_t{p.payload[i * unit.bytes + b]} << (8 * b);
            unit.decode(word, events[base + i]);
        }
    }
    return events;
}

void TestboardDriverBase::write(const std::vector<InputEvent>& events) { Protocol::send(chip_, events); }

void TestboardDriverBase::setConfig(const mirel::configuration::MirelConfiguration& configuration)
{
    // A configuration travels as ordinary write events, by the same path as write().
    write(mirel::Family::translate(configuration));
}

void TestboardDriverBase::startDvsPlot()
{
    std::lock_guard guard(keepReadingMutex_);
    // A loop that is already held makes this call do nothing.
    if (keepReadingThread_.joinable()) return;
    // Set before the thread starts, or the loop could see false and end at once.
    keepReading_.store(true);
    keepReadingThread_ = threads::start([this] {
        while (keepReading_.load()) {
            try {
                // Sleeps only when nothing came, so a backlog is drained without pauses. The
                // events read here are dropped.
                if (read().empty()) std::this_thread::sleep_for(idlePause);
            } catch (const std::exception& e) {
                // An exception leaving the thread's function would end the process, so it is
                // logged and the loop goes on after a pause.
                logger().error("reading the chip failed: %s", e.what());
                std::this_thread::sleep_for(idlePause);
            }
            // Counts empty and failed turns too.
            keepReadingTurns_.fetch_add(1);
        }
    });
}

void TestboardDriverBase::writeConfig(std::uint16_t address, std::uint16_t value)
{
    // The text picks the call's row in the table of TestboardDriver<>, so it must match the name
    // registered there.
    chip_.requireDelivered(chip_.sendRegisterWrite(address, value), kestrum::rowOf<Driver>("writeConfig"));
}

void TestboardDriverBase::writeBistConfig(std::uint16_t address, std::uint16_t value)
{
    bist_.requireDelivered(bist_.sendRegisterWrite(address, value), kestrum::rowOf<Driver>("writeBistConfig"));
}

void TestboardDriverBase::writeRoute()
{
    chip_.requireDelivered(chip_.sendRoute(chip::mireldesign::chipRouteValues), kestrum::rowOf<Driver>("writeRoute"));
}

void TestboardDriverBase::assertReset()
{
    chip_.requireDelivered(chip_.sendAction(chip::mireldesign::action::assertReset),
                           kestrum::rowOf<Driver>("assertReset"));
}

void TestboardDriverBase::deassertReset()
{
    chip_.requireDelivered(chip_.sendAction(chip::mireldesign::action::deassertReset),
                           kestrum::rowOf<Driver>("deassertReset"));
}

void TestboardDriverBase::resetRegisters()
{
    chip_.requireDelivered(chip_.sendAction(chip::mireldesign::action::resetRegisters),
                           kestrum::rowOf<Driver>("resetRegisters"));
}

void TestboardDriverBase::pulseReadout()
{
    chip_.requireDelivered(chip_.sendAction(chip::mireldesign::action::pulseReadoutClk),
                           kestrum::rowOf<Driver>("pulseReadout"));
}

void TestboardDriverBase::pulseBias()
{
    chip_.requireDelivered(chip_.sendAction(pulseBiasAction), kestrum::rowOf<Driver>("pulseBias"));
}

void TestboardDriverBase::startBist()
{
    bist_.requireDelivered(bist_.sendAction(startBistAction), kestrum::rowOf<Driver>("startBist"));
}

// The self test's two routes go to two modules: the call answers for both, named by the
// self-test module's.
void TestboardDriverBase::enableBist()
{
    tolvane::Tickets sent = bist_.sendRoute({64, 257});
    // Adding the tickets lets one delivery check cover both packets.
    sent += chip_.sendRoute({2048});
    bist_.requireDelivered(sent, kestrum::rowOf<Driver>("enableBist"));
}

void TestboardDriverBase::disableBist()
{
    // Sets back both routes that enableBist() changed: the self-test module's to zeros, the chip
    // module's from 2048 to 64.
    tolvane::Tickets sent = bist_.sendRoute({0, 0});
    sent += chip_.sendRoute({64});
    bist_.requireDelivered(sent, kestrum::rowOf<Driver>("disableBist"));
}

void TestboardDriverBase::openDavis(const device::DeviceInfo& info)
{
    // Built before the lock is taken: if opening throws, the camera already held stays in place.
    auto camera = std::make_unique<camera::inivation::Davis>(info);
    std::lock_guard guard(cameraMutex_);
    camera_ = std::move(camera); // the one held before stops as it goes
    camera_->start();
}

void TestboardDriverBase::closeDavis()
{
    // Declared outside the locked block, so the camera is destroyed after the mutex is released
    // and hasCamera() need not wait for its reader to stop.
    std::unique_ptr<camera::inivation::Davis> camera;
    {
        std::lock_guard guard(cameraMutex_);
        camera = std::move(camera_);
    }
    // The camera's destruction stops its reader and closes it.
}

bool TestboardDriverBase::hasCamera() const
{
    std::lock_guard guard(cameraMutex_);
    return camera_ != nullptr;
}

template class TestboardDriver<>;

} // namespace mirelDevKit
