#pragma once
// Fake board types of the device tests: discoverers that list what a test puts in
// their listing, and boards that log their constructions and destructions.
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/DeviceInfo.hpp"
#include "deviceserver/DeviceFactory.hpp"
#include "kestrum/meta/Meta.hpp"

namespace fakes {

using device::DeviceInfo;

// What each fake discoverer lists, by the name it is registered under.
inline std::map<std::string, std::vector<DeviceInfo>>& listings()
{
    static std::map<std::string, std::vector<DeviceInfo>> lists;
    return lists;
}

template <const char* Name>
class ListingDiscoverer : public device::DeviceDiscovererInterface {
public:
    // Plain, so that discoverers the registry keeps to the end may count safely then.
    static inline int destroyed = 0;
    ~ListingDiscoverer() override { ++destroyed; }
    std::vector<DeviceInfo> getDevices() const override { return listings()[Name]; }
};

struct BoardLog {
    int built = 0;
    std::vector<std::string> destroyed; // descriptions, in order
};
inline BoardLog& boardLog()
{
    static BoardLog log;
    return log;
}

class FakeBoard {
public:
    explicit FakeBoard(const DeviceInfo& info) : info_(info)
    {
        if (info.serial_number == "broken") throw std::runtime_error("no board at " + info.getDescription());
        ++boardLog().built;
    }
    ~FakeBoard() { boardLog().destroyed.push_back(info_.getDescription()); }
    FakeBoard(const FakeBoard&) = delete;
    FakeBoard& operator=(const FakeBoard&) = delete;

    std::string serial() const { return info_.serial_number; }

private:
    DeviceInfo info_;
};

// Another board class, for a store helper that cannot take what the builder made.
class OtherBoard {
public:
    explicit OtherBoard(const DeviceInfo&) {}
    int answer() const { return 42; }
};

inline constexpr char alpha[] = "FakeAlpha";
inline constexpr char beta[] = "FakeBeta";
inline constexpr char first[] = "TieFirst";
inline constexpr char second[] = "TieSecond";

// A board of a fake type at a place; the serial number names the place unless given.
inline DeviceInfo board(std::uint32_t bus, std::uint32_t address, const std::string& type = alpha,
                        const std::string& serial = "")
{
    DeviceInfo info(serial.empty() ? "S" + std::to_string(bus) + "-" + std::to_string(address) : serial, 0, 0, 7,
                    type);
    info.usb_bus_number = bus;
    info.usb_device_address = address;
    return info;
}

} // namespace fakes

KESTRUM_MEMBERS(fakes::FakeBoard, "fakes::FakeBoard", (), ());
KESTRUM_FUNCTIONS(fakes::FakeBoard, KESTRUM_FUNCTION(serial));
KESTRUM_MEMBERS(fakes::OtherBoard, "fakes::OtherBoard", (), ());
KESTRUM_FUNCTIONS(fakes::OtherBoard, KESTRUM_FUNCTION(answer));

