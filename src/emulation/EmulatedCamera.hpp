#pragma once
// An emulated iniVation camera: on the emulated USB bus under its vendor and product
// id (so that the cameras' discoverers find it), and behind the camera library's back
// end (so that the camera drivers open, configure and read it). It holds an
// information record, a configuration, an event source (scripted containers, or a
// generator at a given rate or as fast as the host takes them), a failure switch per
// library step, and the library devices' acquisition.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "emulation/EmulatedLibraryDevice.hpp"

namespace emulation {

enum class CameraModel : std::uint8_t { davis240 = 0, davis346 = 1, dvxplorer = 2 };

// The library steps a failure switch can hit.
enum class CameraStep : std::uint8_t {
    open = 0,
    sendDefaultConfig = 1,
    configSet = 2,
    configGet = 3,
    dataStart = 4,
    dataStop = 5,
    dataGet = 6,
};

inline constexpr std::uint16_t InivationVendorId = 0x152A;
std::uint16_t productIdOf(CameraModel model);

// What the information record reports besides the place, serial number and id.
struct CameraIdentity {
    std::string modelName;
    std::int16_t dvsSizeX = 0;
    std::int16_t dvsSizeY = 0;
    std::int16_t logicVersion = 0;
    std::int16_t firmwareVersion = 0;
    bool isMaster = true;
};

class EmulatedCamera final : public SteppedLibraryDevice<CameraStep> {
public:
    // The longest wait of one get with the blocking option.
    static constexpr std::chrono::milliseconds BlockingWait{10};

    EmulatedCamera(CameraModel model, std::string serialNumber);
    ~EmulatedCamera() override;

    CameraModel model() const { return model_; }
    // The library's device type of the model.
    std::uint16_t deviceType() const;

    CameraIdentity identity() const;
    void setIdentity(CameraIdentity identity);

    // The event source. Scripted containers go to the host in order while the
    // acquisition runs (those scripted before it starts wait for it). The generator's
    // containers hold polarity events: pixels sweep the sensor row by row with
    // alternating polarity; timestamps count microseconds at the rate (1 per event
    // when unthrottled).
    void emit(std::unique_ptr<Container> container);

    // The value a configuration parameter holds, if set.
    std::optional<std::uint32_t> configValue(std::int8_t moduleAddress, std::uint8_t parameterAddress) const;

    std::uint16_t libraryDeviceType() const override { return deviceType(); }

private:
    caer::CameraInfo info(std::uint16_t deviceId) const override;
    bool sendDefaultConfig() override;
    bool configSet(std::int8_t moduleAddress, std::uint8_t parameterAddress, std::uint32_t value) override;
    bool configGet(std::int8_t moduleAddress, std::uint8_t parameterAddress, std::uint32_t& value) override;
    std::unique_ptr<Container> dataGet() override;
    std::unique_ptr<Container> generate(std::size_t events, double rate, Sweep& sweep) override;

    const CameraModel model_;

    CameraIdentity identity_;                                             // under lock_
    std::map<std::pair<std::int8_t, std::uint8_t>, std::uint32_t> config_; // under lock_
};

} // namespace emulation
