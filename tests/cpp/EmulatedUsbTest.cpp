// Emulated devices behind the USB seam: listed, checked and opened by place like real
// ones, claimed by one opener at a time, and gone for good once unplugged.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "EmulatedFx3.hpp"
#include "usb/LibUSBDevice.hpp"
#include "usb/UsbBackend.hpp"

using testsupport::PluggedFx3;

namespace {

// The device is a local of the try block, so a successful open is closed again before "opened" is
// returned and the probe leaves no claim behind. Only std::runtime_error becomes text; another
// exception type would escape and fail the calling test.
std::string openError(std::uint16_t bus, std::uint16_t address)
{
    try {
        usb::LibUSBDevice device(bus, address);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "opened";
}

TEST(EmulatedUsb, BoardsAreListedByTheirIdsWithTheirPlacesAndSerialNumbers)
{
    PluggedFx3 first("SN-A", 0x7E, 0x5BC2);
    PluggedFx3 second("SN-B", 4, 0x5BC2);
    PluggedFx3 other("SN-C", 0x7E, 0x5BC1);

    auto listed = usb::getDevicesWithVidPid(usb::VendorId(0x04B4), usb::ProductId(0x5BC2));
    ASSERT_EQ(listed.size(), 2u);
    // The listing's order is not relied on: sorting by serial number puts SN-A at index 0 and SN-B
    // at index 1, matching the pairs below.
    std::sort(listed.begin(), listed.end(),
              [](const auto& a, const auto& b) { return a.serial_number < b.serial_number; });
    for (const auto& [info, board] : {std::pair{listed[0], first.board}, std::pair{listed[1], second.board}}) {
        EXPECT_EQ(info.serial_number, board->serialNumber());
        EXPECT_EQ(info.usb_bus_number, emulation::EmulatedBusNumber);
        EXPECT_EQ(info.usb_device_address, board->deviceAddress());
        EXPECT_EQ(info.device_type_name, "usb");
        EXPECT_EQ(info.logic_version, 0);
        EXPECT_EQ(info.daughter_board_num, 0);
    }
    // Both boards report the same bus number, so only the address tells their places apart.
    EXPECT_NE(listed[0].usb_device_address, listed[1].usb_device_address);

    const auto dev = usb::getDevicesWithVidPid(usb::VendorId(0x04B4), usb::ProductId(0x5BC1));
    ASSERT_EQ(dev.size(), 1u);
    EXPECT_EQ(dev[0].serial_number, "SN-C");
    // Both numbers are in use, but with vendor and product swapped, so a match that ignored which
    // is which would show up here.
    EXPECT_TRUE(usb::getDevicesWithVidPid(usb::VendorId(0x5BC2), usb::ProductId(0x04B4)).empty());
}

// What a board opened by its place alone is known by across a restart: the serial number the
// listing gives at that place, an opened board's too; nothing where no device is.
TEST(EmulatedUsb, APlaceTellsTheSerialNumberItsListingGivesThere)
{
    // Each board gets its own product id, so the lookup by ids in the loop yields exactly one
    // entry to compare with.
    PluggedFx3 first("SN-A", 0x7E, 0x5BC2);
    PluggedFx3 second("SN-B", 4, 0x5BC5);
    PluggedFx3 unnamed("", 4, 0x5BC3);
    PluggedFx3 longName(std::string(60, 'L'), 4, 0x5BC4);
    // Keeps the first board open to the end of the test, so its serial number is looked up while
    // it is claimed.
    const auto held = first.openUsb();

    for (const auto* plugged : {&first, &second, &unnamed, &longName}) {
        const auto& board = *plugged->board;
        const auto listed = usb::getDevicesWithVidPid(board.vendorId(), board.productId());
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(usb::serialNumberAt(board.busNumber(), board.deviceAddress()), listed[0].serial_number);
    }
    // The loop only shows that the two lookups agree; these fixed values catch both being wrong
    // alike. The 60-character serial number comes back cut to 49.
    EXPECT_EQ(usb::serialNumberAt(second.board->busNumber(), second.board->deviceAddress()), "SN-B");
    EXPECT_EQ(usb::serialNumberAt(unnamed.board->busNumber(), unnamed.board->deviceAddress()), "");
    EXPECT_EQ(usb::serialNumberAt(longName.board->busNumber(), longName.board->deviceAddress()),
              std::string(49, 'L'));

    auto gone = std::make_unique<PluggedFx3>("SN-GONE", 0x7E, 0x5BC9);
    // The place is copied out first, because the board can no longer be asked through the holder
    // once that is reset.
    const auto bus = gone->board->busNumber();
    const auto address = gone->board->deviceAddress();
    gone.reset();
    EXPECT_EQ(usb::serialNumberAt(bus, address), std::nullopt);
    // No back end has a device there: libusb's bus numbers are 8-bit.
    EXPECT_EQ(usb::serialNumberAt(0x1FF, 1), std::nullopt);
}

TEST(EmulatedUsb, OneOpenerClaimsABoardUntilItCloses)
{
    PluggedFx3 plugged;
    const auto bus = plugged.board->busNumber();
    const auto address = plugged.board->deviceAddress();
    EXPECT_TRUE(usb::IsLibUsbDeviceReadyToClaim(bus, address));
    {
        // The inner block bounds the claim: the checks after it rely on the device being destroyed
        // at its closing brace.
        auto device = plugged.openUsb();
        // A read answered with fewer bytes than asked leaves the rest of the range alone.
        std::vector<std::uint8_t> id(4, 0xAA);
        // The result is the number of bytes received: four are asked for, one arrives, and the
        // 0xAA filler shows that the other three were not written.
        EXPECT_EQ(device->controlRead({0xC0, 0xA0, 1, 0}, id.begin(), id.end(), 2000), 1);
        EXPECT_EQ(id, (std::vector<std::uint8_t>{plugged.board->chipSetId(), 0xAA, 0xAA, 0xAA}));
        EXPECT_FALSE(usb::IsLibUsbDeviceReadyToClaim(bus, address));
        EXPECT_EQ(openError(bus, address),
                  "Error claiming interface: the board is already held (opened by this process or by another program)");
    }
    EXPECT_TRUE(usb::IsLibUsbDeviceReadyToClaim(bus, address));
    // Opening for real shows that neither the refused attempt nor the readiness checks left the
    // board claimed.
    EXPECT_EQ(openError(bus, address), "opened");
}

TEST(EmulatedUsb, AnUnpluggedBoardIsGoneForListingOpeningAndTransfers)
{
    auto plugged = std::make_unique<PluggedFx3>("SN-GONE", 0x7E, 0x5BC9);
    const auto bus = plugged->board->busNumber();
    const auto address = plugged->board->deviceAddress();
    auto device = plugged->openUsb();
    // Unplugging through the bus, rather than destroying the holder, keeps the board object and
    // the open device alive for the calls below.
    emulation::EmulatedBus::instance().unplug(*plugged->board);

    EXPECT_TRUE(usb::getDevicesWithVidPid(usb::VendorId(0x04B4), usb::ProductId(0x5BC9)).empty());
    EXPECT_FALSE(usb::IsLibUsbDeviceReadyToClaim(bus, address));
    EXPECT_EQ(openError(bus, address), "Device not found");
    std::uint8_t byte = 0;
    // A device opened before the unplugging reports the loss as a return value, for control and
    // bulk transfers alike, while a new open throws.
    EXPECT_EQ(device->controlRead({0xC0, 0xA0, 1, 0}, std::span(&byte, 1), 2000), usb::DeviceGone);
    std::vector<std::uint8_t> block(1024);
    EXPECT_EQ(device->bulkRead(0x81, block, 2000), usb::DeviceGone);
}

TEST(EmulatedUsb, APlaceIsNeverGivenTwice)
{
    PluggedFx3 plugged;
    auto another = std::make_shared<emulation::Fx3Board>(usb::VendorId(0x04B4), usb::ProductId(0x5BC2), "X", 1);
    auto& bus = emulation::EmulatedBus::instance();
    EXPECT_THROW(bus.plug(another, emulation::UsbPlace{plugged.board->busNumber(), plugged.board->deviceAddress()}),
                 std::invalid_argument);
    // USB keeps address 0 for devices that have not been given an address yet, so it is no valid
    // place even when free.
    EXPECT_THROW(bus.plug(another, emulation::UsbPlace{emulation::EmulatedBusNumber, 0}), std::invalid_argument);
    // No place is asked for here, so the refusal comes from the board being on the bus already.
    EXPECT_THROW(bus.plug(plugged.board), std::invalid_argument);
    EXPECT_FALSE(another->plugged());
}

TEST(EmulatedUsb, TransfersWithoutATimeOutAreRefusedBeforeTheyReachTheDevice)
{
    PluggedFx3 plugged;
    auto device = plugged.openUsb();
    // Recording starts after the open, so the record can hold only what the four calls below send.
    plugged.board->recordTransfers(true);
    std::uint8_t byte = 0;
    std::vector<std::uint8_t> block(1024);
    // To libusb a time-out of 0 means waiting without limit, which could block a caller for good;
    // the negative value below is refused likewise.
    EXPECT_EQ(device->controlRead({0xC0, 0xA0, 1, 0}, std::span(&byte, 1), 0), usb::InvalidTransfer);
    EXPECT_EQ(device->controlWrite({0x40, 0xC3, 1, 0}, std::span<const std::uint8_t>(), -1), usb::InvalidTransfer);
    EXPECT_EQ(device->bulkRead(0x81, block, 0), usb::InvalidTransfer);
    EXPECT_EQ(device->bulkWrite(0x01, block, 0), usb::InvalidTransfer);
    // The return codes alone would not show whether the board saw a request; the empty record
    // does.
    EXPECT_TRUE(plugged.board->takeTransferRecord().empty());
}

// A caller waiting on a silent device is released by a cancellation, by unplugging,
// and otherwise by its time-out.
TEST(EmulatedUsb, ASilentTransferEndsByCancellationUnplugOrTimeOut)
{
    enum class Ending { cancel, unplug, timeout };
    for (const auto ending : {Ending::cancel, Ending::unplug, Ending::timeout}) {
        PluggedFx3 plugged;
        // The fault is set before the reader starts and names the endpoint it reads, so no data
        // can complete the transfer first.
        plugged.board->setFault({emulation::TransferKind::bulk, 0x81, -1, emulation::Fault::silence});
        auto device = plugged.openUsb();
        // Ten minutes for the cancel and unplug rounds keeps the time-out from being what ends
        // them; 50 ms keeps the time-out round short.
        const int timeoutMs = ending == Ending::timeout ? 50 : 600000;
        int result = 0;
        std::thread reader([&] {
            std::vector<std::uint8_t> blocks(8192);
            result = device->bulkRead(0x81, blocks, timeoutMs);
        });
        // Cancelling or unplugging must meet a transfer that is really waiting, not one the reader
        // has yet to submit.
        ASSERT_TRUE(testsupport::eventually([&] { return plugged.board->transfersInFlight() == 1; }));
        if (ending == Ending::cancel) device->cancelTransfers();
        if (ending == Ending::unplug) emulation::EmulatedBus::instance().unplug(*plugged.board);
        // The result is a plain int written by the reader, so it may be read only after the join.
        reader.join();
        // Indexed by the enum's value, so the order must follow Ending: unplug is 1 and selects
        // DeviceGone.
        const int expected[] = {usb::TransferCancelled, usb::DeviceGone, usb::TransferTimedOut};
        EXPECT_EQ(result, expected[static_cast<int>(ending)]);
    }
}

} // namespace
