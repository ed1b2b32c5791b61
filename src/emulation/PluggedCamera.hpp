#pragma once
// What a program (Python's private emulation submodule among them) holds of an
// emulated iniVation camera it plugged in: its place and plug, its information record,
// the events it sends, its failure switches, and what the host did with it.
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "camera/event/DvsEvent.hpp"
#include "emulation/EmulatedCamera.hpp"
#include "emulation/PluggedUsbDevice.hpp"
#include "kestrum/meta/Meta.hpp"

namespace emulation {

// Pulling the camera out (unplug) makes a running acquisition call its shutdown
// callback from the library's thread and end; opening it fails until it is plugged in again.
class PluggedCamera : public PluggedUsbDevice {
public:
    explicit PluggedCamera(std::shared_ptr<EmulatedCamera> camera);

    CameraModel model() const;
    // Back on the bus at the lowest free address (nothing when it is plugged in). A
    // handle opened before the unplug works again, as if the cable had come back.
    void plugIn();

    // The information record: model name (the start of its description), logic and
    // firmware versions, master flag. Versions are 16-bit signed.
    void setInfo(const std::string& modelName, int logicVersion, int firmwareVersion, bool isMaster);

    // One container with one polarity packet of these events (x and y below 32768, a
    // 32-bit timestamp), valid marks set.
    void emitEvents(const std::vector<camera::event::DvsEvent>& events);
    // One container with one polarity packet of these bytes as the camera sends them: 8
    // per event, data word then timestamp, little-endian.
    void emitPolarityBytes(const std::vector<std::uint8_t>& bytes);
    // One container of packets of these event types, each holding `eventsEach` events
    // (zeros); -1 is an absent packet. A polarity type gives a packet of invalid zero
    // events at pixel (0, 0).
    void emitPackets(const std::vector<int>& eventTypes, int eventsEach);
    // Polarity events at that rate in containers of that size (0 per second: as fast
    // as the host takes them), until stopped.
    void startGenerator(double eventsPerSecond, int eventsPerContainer);
    void stopGenerator();

    // The first `skip` calls of the step pass, then `count` fail (-1: all).
    void setFault(CameraStep step, int skip, int count);
    void clearFaults();

    // What a configuration parameter holds, -1 when it was never set.
    std::int64_t configValue(int moduleAddress, int parameterAddress) const;
    bool isOpen() const;
    // The library id of the last open, -1 before one.
    int openedId() const;
    bool isAcquiring() const;
    std::uint64_t containersDelivered() const;
    std::uint64_t eventsDelivered() const;
    std::uint64_t dataStarts() const;
    std::uint64_t dataStops() const;
    std::uint64_t shutdownCalls() const;
    // Waits until the count reaches n; False when the time-out passes first.
    bool awaitEventsDelivered(std::uint64_t n, int timeoutMs) const;
    bool awaitDataStops(std::uint64_t n, int timeoutMs) const;
    bool awaitShutdownCalls(std::uint64_t n, int timeoutMs) const;
    // Waits until a host's stop of the acquisition is under way; False when the time-out passes first.
    bool awaitStopping(int timeoutMs) const;

private:
    std::shared_ptr<EmulatedCamera> camera_;
};

// Plugs in a new emulated camera of that model at the next free address of the
// emulated bus, and puts the emulated cameras behind the camera library.
PluggedCamera plugCamera(CameraModel model, const std::string& serialNumber);

} // namespace emulation

KESTRUM_MEMBERS(emulation::PluggedCamera, "_emulation::Camera", (), ());
KESTRUM_FUNCTIONS(emulation::PluggedCamera, KESTRUM_FUNCTION(model),
                  KESTRUM_FUNCTION(busNumber)
                      .documented("The emulated USB bus the device is on (256)."),
                  KESTRUM_FUNCTION(deviceAddress)
                      .documented("The device's address on the emulated bus."),
                  KESTRUM_FUNCTION(serialNumber), KESTRUM_FUNCTION(isPlugged),
                  KESTRUM_FUNCTION(unplug)
                      .documented("Pulls the camera out: a stream stops, and opening it fails; plug_in() puts it "
                                  "back."),
                  KESTRUM_FUNCTION(plugIn)
                      .documented("Puts the device back on the bus, at the lowest free address."),
                  KESTRUM_FUNCTION(setInfo, "model_name", "logic_version", "firmware_version", "is_master"),
                  KESTRUM_FUNCTION(emitEvents, "events")
                      .documented("The emulated camera sends these DvsEvents, one container, while it acquires."),
                  KESTRUM_FUNCTION(emitPolarityBytes, "bytes")
                      .documented("The emulated camera sends raw polarity events: data word, then time stamp, 8 "
                                  "bytes each."),
                  KESTRUM_FUNCTION(emitPackets, "event_types", "events_each"),
                  KESTRUM_FUNCTION(startGenerator, "events_per_second", "per_container")
                      .documented("Generates polarity events at events_per_second (0: as fast as the host takes "
                                  "them), events_per_container per container, until stopped."),
                  KESTRUM_FUNCTION(stopGenerator),
                  KESTRUM_FUNCTION(setFault, "step", "skip", "count")
                      .documented("Makes a step of the device fail: the first skip calls of step pass, then count "
                                  "fail (-1: all)."),
                  KESTRUM_FUNCTION(clearFaults)
                      .documented("Clears every fault switch set on the device."),
                  KESTRUM_FUNCTION(configValue, "module_address", "parameter_address")
                      .documented("What a configuration parameter of the device holds, -1 when it was never set."),
                  KESTRUM_FUNCTION(isOpen)
                      .documented("Whether a host holds the device open."),
                  KESTRUM_FUNCTION(openedId)
                      .documented("The library id of the device's last open, -1 before one."),
                  KESTRUM_FUNCTION(isAcquiring), KESTRUM_FUNCTION(containersDelivered),
                  KESTRUM_FUNCTION(eventsDelivered)
                      .documented("The events the device has delivered to the host."),
                  KESTRUM_FUNCTION(dataStarts), KESTRUM_FUNCTION(dataStops), KESTRUM_FUNCTION(shutdownCalls),
                  KESTRUM_WAITING_FUNCTION(awaitEventsDelivered, "n", "timeout_ms"),
                  KESTRUM_WAITING_FUNCTION(awaitDataStops, "n", "timeout_ms")
                      .documented("Waits until the device's data acquisition stopped n times, at most timeout_ms "
                                  "milliseconds; False when the time ran out."),
                  KESTRUM_WAITING_FUNCTION(awaitShutdownCalls, "n", "timeout_ms"));

template <>
struct kestrum::MetaHolder<emulation::CameraModel> {
    static constexpr std::string_view name = "_emulation::CameraModel";
    static constexpr std::tuple<> members{};
    static constexpr std::tuple<> constructors{};
};

template <>
struct kestrum::MetaHolder<emulation::CameraStep> {
    static constexpr std::string_view name = "_emulation::CameraStep";
    static constexpr std::tuple<> members{};
    static constexpr std::tuple<> constructors{};
};
