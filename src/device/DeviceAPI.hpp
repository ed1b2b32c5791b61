#pragma once
// The base of every chip's device interface: what a model talks to, whatever carries
// its words (a board-link module, a test double).
#include <string>

namespace device {

class DeviceAPI {
public:
    DeviceAPI() = default;
    DeviceAPI(const DeviceAPI&) = delete;
    DeviceAPI& operator=(const DeviceAPI&) = delete;
    virtual ~DeviceAPI() = default;

    virtual std::string getDeviceTypeName() const { return "generic device"; }
};

} // namespace device
