// Kit profile rows and their one discoverer against emulated boards behind the USB back
// end: rows told apart by their daughter board's chip-set id, and rows whose USB ids
// alone make the kit.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "EmulatedFx3.hpp"
#include "EmulatedOpalKelly.hpp"
#include "boards/common/KitProfile.hpp"
#include "fxtree/FxTreeDevice.hpp"

// A namespace of its own: the test units are compiled together.
namespace kitprofiletest {

using boards::common::KitDiscoverer;
using boards::common::KitProfile;
using testsupport::PluggedFx3;
using testsupport::PluggedOpalKelly;

constexpr std::uint16_t MotherBoard = emulation::Fx3MotherBoardProductId;
constexpr std::uint16_t DevKit = 0x5BC1;
constexpr std::uint16_t OpalKellyProduct = 0x0001; // what PluggedOpalKelly plugs

// Two daughter boards on the FX3 mother board, and kits that their ids alone make.
constexpr KitProfile PairOnMotherBoard{"PairOnMotherBoard", emulation::Fx3VendorId, MotherBoard, 0x21, 2};
constexpr KitProfile OneOnMotherBoard{"OneOnMotherBoard", emulation::Fx3VendorId, MotherBoard, 0x22, 1};
constexpr KitProfile AnyMotherBoard{"AnyMotherBoard", emulation::Fx3VendorId, MotherBoard, std::nullopt, 1};
constexpr KitProfile DevKitById{"DevKitById", emulation::Fx3VendorId, DevKit, std::nullopt, 0};
constexpr KitProfile OpalKellyKit{"OpalKellyKit", emulation::OpalKellyVendorId, OpalKellyProduct, std::nullopt, 3};

device::DeviceInfo at(std::uint16_t bus, std::uint16_t address)
{
    return device::DeviceInfo("", bus, address, 0, "wanted");
}
device::DeviceInfo at(const PluggedFx3& plugged)
{
    return at(plugged.board->busNumber(), plugged.board->deviceAddress());
}

std::vector<std::string> serials(const std::vector<device::DeviceInfo>& infos)
{
    std::vector<std::string> out;
    for (const auto& info : infos) out.push_back(info.serial_number);
    return out;
}

void expectNamedAndCounted(const std::vector<device::DeviceInfo>& infos, const KitProfile& profile)
{
    for (const auto& info : infos) {
        EXPECT_EQ(info.device_type_name, profile.name) << info.serial_number;
        EXPECT_EQ(info.daughter_board_num, profile.daughterBoards) << info.serial_number;
    }
}

emulation::FaultSwitch chipSetRequestFails()
{
    emulation::FaultSwitch fault;
    fault.code = fxtree::request::ChipSetId;
    return fault;
}

TEST(KitProfile, AChipSetRowListsTheFreeBoardsAnsweringItsIdInUsbOrder)
{
    PluggedFx3 first("FIRST", 0x21);
    PluggedFx3 other("OTHER", 0x22);
    PluggedFx3 held("HELD", 0x21);
    PluggedFx3 second("SECOND", 0x21);
    PluggedFx3 devKit("DEVKIT", 0x21, DevKit); // the chip-set id, other USB ids
    const auto holder = held.openUsb();        // another program has it

    const KitDiscoverer<PairOnMotherBoard> discoverer;
    const auto found = discoverer.getDevices();
    EXPECT_EQ(serials(found), (std::vector<std::string>{"FIRST", "SECOND"}));
    expectNamedAndCounted(found, PairOnMotherBoard);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].usb_bus_number, second.board->busNumber());
    EXPECT_EQ(found[1].usb_device_address, second.board->deviceAddress());
    const auto others = KitDiscoverer<OneOnMotherBoard>().getDevices();
    EXPECT_EQ(serials(others), std::vector<std::string>{"OTHER"});
    expectNamedAndCounted(others, OneOnMotherBoard);
    // Every board asked was closed again.
    for (const auto* board : {&first, &other, &second, &devKit}) EXPECT_FALSE(board->board->claimed());

    const auto kit = discoverer.findDevice(at(second));
    ASSERT_TRUE(kit);
    EXPECT_EQ(kit->serial_number, "SECOND");
    EXPECT_EQ(kit->device_type_name, "PairOnMotherBoard");
    EXPECT_EQ(kit->daughter_board_num, 2);
    EXPECT_FALSE(discoverer.findDevice(at(other))) << "another daughter board";
    EXPECT_FALSE(discoverer.findDevice(at(held))) << "held by another program";
    EXPECT_FALSE(discoverer.findDevice(at(devKit))) << "other USB ids";
    EXPECT_FALSE(discoverer.findDevice(at(second.board->busNumber(), 120))) << "nothing there";
}

TEST(KitProfile, AnIdsRowListsEveryBoardOfItsIdsWithoutOpeningAny)
{
    PluggedFx3 first("FIRST", 0x21, DevKit);
    PluggedFx3 motherBoard("MB", 0x21);
    PluggedFx3 held("HELD", 0x22, DevKit);
    PluggedOpalKelly module("OK-1");
    const auto holder = held.openUsb();
    // Asking it anything would fail the listing.
    first.board->setFault(chipSetRequestFails());
    first.board->recordTransfers(true);

    const KitDiscoverer<DevKitById> discoverer;
    const auto found = discoverer.getDevices();
    EXPECT_EQ(serials(found), (std::vector<std::string>{"FIRST", "HELD"})) << "a held board is listed too";
    expectNamedAndCounted(found, DevKitById);
    EXPECT_TRUE(first.board->takeTransferRecord().empty());
    EXPECT_FALSE(first.board->claimed());

    const auto kit = discoverer.findDevice(at(held));
    ASSERT_TRUE(kit);
    EXPECT_EQ(kit->serial_number, "HELD");
    EXPECT_EQ(kit->device_type_name, "DevKitById");
    EXPECT_FALSE(discoverer.findDevice(at(motherBoard))) << "other USB ids";

    // Any vendor's board: an Opal Kelly module.
    const auto modules = KitDiscoverer<OpalKellyKit>().getDevices();
    EXPECT_EQ(serials(modules), std::vector<std::string>{"OK-1"});
    expectNamedAndCounted(modules, OpalKellyKit);
    const auto atModule = KitDiscoverer<OpalKellyKit>().findDevice(
        at(static_cast<std::uint16_t>(module.plugged.busNumber()), static_cast<std::uint16_t>(module.plugged.deviceAddress())));
    ASSERT_TRUE(atModule);
    EXPECT_EQ(atModule->daughter_board_num, 3);
    EXPECT_FALSE(KitDiscoverer<OpalKellyKit>().findDevice(at(first)));
}

// One board, two rows: the row with a chip-set id must ask it and fails with it; the row
// of its ids alone lists it.
TEST(KitProfile, OnlyAChipSetRowAsksTheBoard)
{
    PluggedFx3 board("BROKEN", 0x21);
    board.board->setFault(chipSetRequestFails());

    EXPECT_THROW(boards::common::findKits(PairOnMotherBoard), std::runtime_error);
    EXPECT_THROW(boards::common::findKitAt(PairOnMotherBoard, at(board)), std::runtime_error);
    EXPECT_FALSE(board.board->claimed());
    const auto found = boards::common::findKits(AnyMotherBoard);
    EXPECT_EQ(serials(found), std::vector<std::string>{"BROKEN"});
    expectNamedAndCounted(found, AnyMotherBoard);
    EXPECT_EQ(boards::common::listBoards(AnyMotherBoard).at(0).device_type_name, "usb")
        << "the USB layer's own listing, unnamed";
}

} // namespace kitprofiletest
