/*
 * Opens a fennic board, runs its bring-up, and then serves rail readings and drop counts.
 * Construction has a fixed order: check the USB ids, build the modules on the outgoing queue,
 * register the routes, and only then start the link, so that the first packet to arrive finds its
 * receiver. Packets then go from the link's dispatcher into module queues or, for I2C, through the
 * master's own dispatcher to the monitor with that slave address.
 */
#include "fennic/FennicDevKit.hpp"

#include <array>
#include <atomic>
#include <exception>
#include <thread>
#include <utility>

#include "fennic/MonitorData.hpp"

namespace fennicDevKit {

namespace {

// Shared by all boards in the process; atomic, so it can be changed while another thread is in
// init.
std::atomic<double> pauseScale{1.0};

// The configuration register pairs of the chip's bring-up, between its pauses.
constexpr std::uint16_t clockRegister = 9;
constexpr std::uint16_t clocksOn = 31;
constexpr std::uint16_t interfaceRegisters[] = {0xA001, 0x2000, 0x2001, 0x2002, 0x2003};
constexpr std::uint16_t interfaceValue = 2;
constexpr std::uint16_t enableRegister = 2;
constexpr std::uint16_t enableValue = 15;

constexpr std::chrono::milliseconds longPause{1000};
constexpr std::chrono::milliseconds shortPause{100};

} // namespace

void FennicDevKit::setPauseScale(double scale) { pauseScale.store(scale < 0 ? 0 : scale); }

// Returns its argument so that the check can sit in the base initialiser: ids that do not match
// throw before Fx3LinkBoard is constructed.
const device::DeviceInfo& FennicDevKit::checked(const device::DeviceInfo& info)
{
    boards::common::checkUsbIds(info, FENNIC_VENDOR_ID, FENNIC_PRODUCT_ID, FENNIC_BOARD_NAME);
    return info;
}

// Members are built in declaration order: model_ borrows module_ and the monitors take i2c_, so
// each must stay declared after what it uses.
FennicDevKit::FennicDevKit(const device::DeviceInfo& info)
    : Fx3LinkBoard(checked(info)), module_(outgoingQueue()), model_(module_), i2c_(i2cModuleId, outgoingQueue()),
      cluster_(clusterModuleId, outgoingQueue()), atis_(atisModuleId, outgoingQueue()), ram_(ramMonitorAddress, i2c_),
      logic_(logicMonitorAddress, i2c_), io_(ioMonitorAddress, i2c_)
{
    // A constructor that throws never gets its destructor run, so the handler does the same stop
    // itself.
    try {
        routes();
        init();
    } catch (...) {
        // The members go next: the link must not hand them packets any more.
        stopLinkQuietly();
        throw;
    }
}

// The body runs before the members are destroyed, while the base is destroyed after them, so the
// stop has to happen here.
FennicDevKit::~FennicDevKit() { stopLinkQuietly(); }

void FennicDevKit::routes()
{
    auto& dispatcher = this->dispatcher();
    // I2C replies come as module 1's extended packets and go on by slave address.
    dispatcher.setDispatchEntryRaw(i2cModuleId, [this](tolvane::PacketBufferPtr packet) {
        i2c_.dispatch(std::move(packet));
    });
    auto& links = i2c_.getLinkDispatcher();
    // Each route captures a pointer to a member of this board, which holds only while the board
    // stays at its address.
    for (auto* monitor : {&ram_, &logic_, &io_})
        links.setDispatchEntry(monitor->address(), [monitor](tolvane::PacketBufferPtr packet) {
            monitor->deliverReply(std::move(packet));
        });
    // Both formats of each module to its own bounded queue: the chip module decodes
    // only the chip's words, each monitor module only its own packets.
    dispatcher.setDispatchQueue(chipModuleId, module_.inbox());
    dispatcher.setDispatchQueue(clusterModuleId, cluster_.inbox());
    dispatcher.setDispatchQueue(atisModuleId, atis_.inbox());
}

void FennicDevKit::pause(std::chrono::milliseconds length) const
{
    // Read once, so one pause uses one scale: at 0.1 the long pause sleeps 100 ms, and at 0 it
    // returns at once.
    const double scale = pauseScale.load();
    if (scale <= 0) return;
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(static_cast<double>(length.count()) * scale));
}

// The one long and five short pauses add up to 1.5 s at scale 1.
void FennicDevKit::init()
{
    startReaderWriter();
    module_.writeConfig(clockRegister, clocksOn);
    pause(longPause);
    module_.writeConfig(clockRegister, 0);
    pause(shortPause);
    for (const auto address : interfaceRegisters) module_.writeConfig(address, interfaceValue);
    pause(shortPause);
    module_.writeConfig(enableRegister, enableValue);
    pause(shortPause);
    module_.deassertReset();
    pause(shortPause);
    module_.resetRegisters();
    pause(shortPause);
    killAllPixels();
    monitorInit();
    // Opened means every packet of the bring-up reached the board.
    requireOpeningDelivered();
}

void FennicDevKit::monitorInit()
{
    tolvane::monitor::ina226::Configuration configuration;
    // These are register codes, not quantities: conversion time 0 selects 140 us and averaging
    // mode 1 selects 4 samples.
    configuration.operatingMode = 7;
    configuration.vShuntConversionTime = 0;
    configuration.vBusConversionTime = 0;
    configuration.averagingMode = 1;
    for (auto* monitor : {&ram_, &logic_, &io_}) {
        monitor->configure(configuration);
        monitor->calibrateForMaximumAccuracy(shuntOhms);
    }
}

void FennicDevKit::killAllPixels()
{
    constexpr unsigned side = fennic::Family::sensorSize;
    std::vector<fennic::event::InputEvent> events;
    // 128 x 128 makes 16384 events, handed to the model in one write; coordinates end at 127, so
    // the casts to a byte lose nothing.
    events.reserve(side * side);
    for (unsigned y = 0; y < side; ++y)
        for (unsigned x = 0; x < side; ++x) {
            fennic::event::KillSensorPixel kill{};
            kill.y = static_cast<std::uint8_t>(y);
            kill.x = static_cast<std::uint8_t>(x);
            events.emplace_back(kill);
        }
    model_.write(events);
}

std::vector<fennic::event::Measurement> FennicDevKit::readMeasurements()
{
    std::vector<fennic::event::Measurement> measurements;
    tolvane::readEachClaimed(
        [&](const auto& monitor, const auto& replies) {
            // The monitor is recognised by its address, which is why the lambda takes it by
            // reference. Whatever is neither ram_ nor logic_ gets channel 4, so a further monitor
            // would need its own case.
            const auto channel = &monitor == &ram_ ? ramChannel : &monitor == &logic_ ? logicChannel : ioChannel;
            const auto decoded = fennic::event::decodeMonitorData(channel, replies);
            measurements.insert(measurements.end(), decoded.begin(), decoded.end());
        },
        ram_, logic_, io_);
    return measurements;
}

std::uint64_t FennicDevKit::droppedPackets() const
{
    // The counters are read one after another, so the sum is not a snapshot of a single moment
    // while the link runs.
    return module_.droppedPackets() + cluster_.droppedPackets() + atis_.droppedPackets() + ram_.droppedReplies() +
           logic_.droppedReplies() + io_.droppedReplies();
}

void FennicDevKit::setForgetAfter(std::chrono::milliseconds after)
{
    for (auto* monitor : {&ram_, &logic_, &io_}) monitor->setForgetAfter(after);
}

void FennicDevKit::setReplyTimeout(std::chrono::milliseconds timeout)
{
    for (auto* monitor : {&ram_, &logic_, &io_}) monitor->setReplyTimeout(timeout);
}

} // namespace fennicDevKit
