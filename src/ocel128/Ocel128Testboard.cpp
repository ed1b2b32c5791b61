#include "ocel128/Ocel128Testboard.hpp"

#include <thread>

namespace ocel128Testboard {

namespace {
const device::DeviceInfo& checked(const device::DeviceInfo& info)
{
    boards::common::checkUsbIds(info, OCEL128_TEST_BOARD_VENDOR_ID, OCEL128_TEST_BOARD_PRODUCT_ID,
                                OCEL128_TEST_BOARD_NAME);
    return info;
}
} // namespace

Ocel128Testboard::Ocel128Testboard(const device::DeviceInfo& info) : Fx3LinkBoard(checked(info))
{
    boards::common::checkChipSetId(fx3(), OCEL128_CHIP_SET_ID, info, OCEL128_TEST_BOARD_NAME);
    module_ = std::make_unique<TolvaneModule>(outgoingQueue(), chipModuleId);
    model_ = std::make_unique<ocel128::Ocel128Model>(*module_);
    // Both formats of module 2 reach the module's inbox; it decodes only the sensor's kinds.
    dispatcher().setDispatchQueue(chipModuleId, module_->inbox());
}

Ocel128Testboard::~Ocel128Testboard()
{
    // Nothing may be dispatched into the module while it goes.
    stopLinkQuietly();
    model_.reset();
    module_.reset();
}

void Ocel128Testboard::Setup()
{
    std::lock_guard guard(setupMutex_);
    const auto& channel = module_->channel();
    tolvane::Tickets sent = channel.sendRegisterPairs({setupRegister, setupValue});
    std::this_thread::sleep_for(setupPause);
    sent += module_->deassertLogicReset();
    std::this_thread::sleep_for(setupPause);
    sent += module_->deassertDvsReset();
    // One wait for the three: the pauses already gave the link time for the first two.
    channel.requireDelivered(sent, kestrum::rowOf<Ocel128Testboard>("Setup"));
}

} // namespace ocel128Testboard
