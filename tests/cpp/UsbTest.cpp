// The USB layer on real libusb, with no emulated board in the process: what a
// machine without boards must answer.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "usb/LibUSBDevice.hpp"
#include "usb/UsbTypes.hpp"

namespace {

TEST(LibUsb, AMachineWithoutBoardsListsNoneAndCannotOpenOne)
{
    EXPECT_TRUE(usb::getDevicesWithVidPid(usb::VendorId(0x04B4), usb::ProductId(0x5BC2)).empty());
    EXPECT_FALSE(usb::IsLibUsbDeviceReadyToClaim(1, 200));
    try {
        usb::LibUSBDevice device(1, 200);
        FAIL() << "opened a device that is not there";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Device not found");
    }
}

TEST(LibUsb, SetupStageIsEightLittleEndianBytesWithTheDataLength)
{
    struct Case {
        usb::USBSetupPacket setup;
        std::uint16_t length;
        std::array<std::uint8_t, 8> wire;
    };
    const Case cases[] = {
        {{0x40, 0xC3, 1, 0}, 0, {0x40, 0xC3, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {{0x40, 0xB1, 1, 0}, 8, {0x40, 0xB1, 0x01, 0x00, 0x00, 0x00, 0x08, 0x00}},
        {{0xC0, 0xB2, 0, 0}, 2048, {0xC0, 0xB2, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08}},
        {{0x40, 0xB0, 0x1234, 0xABCD}, 0xFFFF, {0x40, 0xB0, 0x34, 0x12, 0xCD, 0xAB, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) EXPECT_EQ(usb::encodeSetupStage(c.setup, c.length), c.wire);
}

} // namespace
