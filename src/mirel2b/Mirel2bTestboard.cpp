#include "mirel2b/Mirel2bTestboard.hpp"

#include <string>

namespace mirel2bTestboard {

namespace {

// The io rail's DAC codes step 0.214 mV down from 2.6 V, the chip core's 0.222 mV down
// from 1.3 V.
constexpr boards::common::SupplyRail rails[railCount] = {
    {"io", ioRail, 2.6, 0.000214, 0.0},
    {"ram", ramRail, 1.3, 0.000222, 0.0},
    {"logic", logicRail, 1.3, 0.000222, 0.0},
    {"pixel digital", pixelDigitalRail, 1.3, 0.000222, 0.0},
    {"pixel analog", pixelAnalogRail, 1.3, 0.000222, 0.0},
};

// Refuses another board before anything is opened.
const device::DeviceInfo& checked(const device::DeviceInfo& info)
{
    boards::common::checkUsbIds(info, MIREL2B_TESTBOARD_VENDOR_ID, MIREL2B_TESTBOARD_PRODUCT_ID,
                                MIREL2B_TESTBOARD_NAME);
    return info;
}

} // namespace

Mirel2bTestboard::Mirel2bTestboard(const device::DeviceInfo& info)
    : Fx3LinkBoard(checked(info)), module_(outgoingQueue(), chipModuleId), model_(module_),
      i2c_(i2cModuleId, outgoingQueue()), rails_(i2c_, dacAddress, rails)
{
    boards::common::checkChipSetId(fx3(), MIREL2B_CHIP_SET_ID, info, MIREL2B_TESTBOARD_NAME);
    auto& packets = dispatcher();
    // I2C replies come as module 1's extended packets and go on by slave address.
    packets.setDispatchEntryRaw(i2cModuleId, [this](tolvane::PacketBufferPtr packet) { i2c_.dispatch(std::move(packet)); });
    rails_.routeReplies(i2c_.getLinkDispatcher());
    // Both formats of module 2 reach the chip module's inbox; it decodes only the chip's words.
    packets.setDispatchQueue(chipModuleId, module_.inbox());
}

Mirel2bTestboard::~Mirel2bTestboard()
{
    // Nothing is dispatched into what is being destroyed.
    stopLinkQuietly();
}

std::uint64_t Mirel2bTestboard::droppedPackets() const
{
    return module_.droppedPackets() + rails_.dac().droppedReplies();
}

} // namespace mirel2bTestboard
