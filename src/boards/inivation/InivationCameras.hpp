#pragma once
// The iniVation event cameras: the DAVIS240 and DAVIS346 (one class, `Davis`) and the
// DVXplorer, opened and configured through the camera library, each with a reader
// thread that turns the library's polarity packets into batches of camera events on
// the camera's source node; and the discoverers that list them for the device registry.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "caer/CaerDevices.hpp"
#include "camera/event/DvsEvent.hpp"
#include "device/DeviceInfo.hpp"
#include "deviceserver/DeviceFactory.hpp"
#include "graph/SourceNode.hpp"
#include "kestrum/meta/Meta.hpp"

namespace camera::inivation {

inline constexpr const char* DAVIS_240_NAME = "Davis 240";
inline constexpr const char* DAVIS_346_NAME = "Davis 346";
inline constexpr const char* DVX_PLORER_NAME = "DVXplorer";

inline constexpr std::uint16_t INIVATION_VENDOR_ID = 0x152A;
inline constexpr std::uint16_t DAVIS_240_PRODUCT_ID = 0x841B;
inline constexpr std::uint16_t DAVIS_346_PRODUCT_ID = 0x841A;
inline constexpr std::uint16_t DVX_PLORER_PRODUCT_ID = 0x8419;

namespace detail {

// Appends one camera event per event of the container's polarity packets, in container
// and packet order; absent packets and packets of other types add nothing. The valid
// mark is not consulted; the timestamp is the event's own 32 bits, sign-extended.
void appendPolarityEvents(const libcaer::events::EventPacketContainer& container,
                          std::vector<event::DvsEvent>& batch);

// What both camera classes are: an opened library device, a source node, and a reader
// thread that runs between start and stop.
template <class Device>
class CameraStream {
public:
    CameraStream(const CameraStream&) = delete;
    CameraStream& operator=(const CameraStream&) = delete;

    // Starts the reader, unless one runs. A reader that ended by itself (the camera went
    // away, or the library failed) is joined first.
    void start();
    // Clears the running flag and waits for the reader; nothing when none was started.
    void stop();
    graph::nodes::BasicSourceNode<event::DvsEvent>& getSourceNode() { return sourceNode_; }

protected:
    // Opens the camera with that library id at the description's place (the low 8 bits
    // of bus and address) and serial number (none when empty).
    CameraStream(std::uint16_t deviceId, const device::DeviceInfo& info, const char* className);
    // Stops the reader first; then the source node goes, then the device, which closes
    // the camera.
    ~CameraStream();

    const Device& libraryDevice() const { return device_; }

private:
    void readerLoop();
    // Handed to the library as its shutdown callback; runs on the library's thread. It
    // only clears the running flag: the thread that stops or restarts the camera joins
    // the reader, so no thread ever waits for itself.
    static void usbShutdownHandler(void* camera);

    std::mutex control_; // start, stop and destruction, from any thread
    const char* className_;
    std::thread readerThread_;
    std::atomic<bool> running_{false};
    Device device_;
    graph::nodes::BasicSourceNode<event::DvsEvent> sourceNode_;
};

extern template class CameraStream<libcaer::devices::davis>;
extern template class CameraStream<libcaer::devices::dvXplorer>;

} // namespace detail

// A DAVIS240 or DAVIS346: both open and configure alike.
class Davis : public detail::CameraStream<libcaer::devices::davis> {
public:
    explicit Davis(const device::DeviceInfo& info);

    void start() { CameraStream::start(); }
    void stop() { CameraStream::stop(); }
    graph::nodes::BasicSourceNode<event::DvsEvent>& getSourceNode() { return CameraStream::getSourceNode(); }

    // The next library id; counts from 1, once per camera constructed.
    static std::atomic<std::int32_t> deviceId;
};

class DvXplorer : public detail::CameraStream<libcaer::devices::dvXplorer> {
public:
    explicit DvXplorer(const device::DeviceInfo& info);

    void start() { CameraStream::start(); }
    void stop() { CameraStream::stop(); }
    graph::nodes::BasicSourceNode<event::DvsEvent>& getSourceNode() { return CameraStream::getSourceNode(); }

    static std::atomic<std::int32_t> deviceId;
};

// List the connected cameras of one model, in the USB layer's order, named by the
// model's device type name. A build without a camera back end lists none.
class Davis240Discoverer : public device::DeviceDiscovererInterface {
public:
    std::vector<device::DeviceInfo> getDevices() const override;
};

class Davis346Discoverer : public device::DeviceDiscovererInterface {
public:
    std::vector<device::DeviceInfo> getDevices() const override;
};

class DvXplorerDiscoverer : public device::DeviceDiscovererInterface {
public:
    std::vector<device::DeviceInfo> getDevices() const override;
};

} // namespace camera::inivation

KESTRUM_MEMBERS(camera::inivation::Davis, "camera::inivation::Davis", (), ());
KESTRUM_FUNCTIONS(camera::inivation::Davis,
                  KESTRUM_FUNCTION(start)
                      .documented("Starts the camera's stream into its source node; a camera started already goes "
                                  "on."),
                  KESTRUM_WAITING_FUNCTION(stop)
                      .documented("Stops the camera's stream; nothing when it was not started."),
                  KESTRUM_FUNCTION(getSourceNode)
                      .documented("The node the events come out of, to wire into graphs with add_destination."));
KESTRUM_MEMBERS(camera::inivation::DvXplorer, "camera::inivation::DvXplorer", (), ());
KESTRUM_FUNCTIONS(camera::inivation::DvXplorer,
                  KESTRUM_FUNCTION(start)
                      .documented("Starts the camera's stream into its source node; a camera started already goes "
                                  "on."),
                  KESTRUM_WAITING_FUNCTION(stop)
                      .documented("Stops the camera's stream; nothing when it was not started."),
                  KESTRUM_FUNCTION(getSourceNode)
                      .documented("The node the events come out of, to wire into graphs with add_destination."));
