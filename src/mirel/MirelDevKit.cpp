#include "mirel/MirelDevKit.hpp"

#include <stdexcept>
#include <string>
#include <thread>

namespace mirelDevKit {

void MirelDevKitWrapper::programFpga(const std::vector<std::uint8_t>& bitstream) { board_->fx3().programFpgaPc(bitstream); }

void MirelDevKitWrapper::resetFpga() { board_->fx3().resetFpgaFromPc(); }

std::vector<std::uint8_t> MirelDevKitWrapper::readTolvaneEndpoint(int blocks)
{
    return board_->readTolvaneEndpoint(blocks);
}

void MirelDevKitWrapper::writeTolvaneEndpoint(const std::vector<std::uint8_t>& bytes)
{
    if (!board_->writeTolvaneEndpoint(bytes))
        throw std::runtime_error("write_tolvane_endpoint: the board did not take all " + std::to_string(bytes.size()) +
                                 " bytes");
}

void MirelDevKitWrapper::writeFlash(const std::vector<std::uint8_t>& data, int address)
{
    board_->fx3().writeSpiFlash(data, address);
}

void MirelDevKitWrapper::eraseFlash(int sector) { board_->fx3().eraseSpiFlash(sector); }

std::vector<std::uint8_t> MirelDevKitWrapper::readFlash(int length, int address)
{
    return board_->fx3().readSpiFlash(length, address);
}

void MirelDevKitWrapper::setFx3Led(bool) {}

void MirelDevKitWrapper::programFpgaFromFlash(int first, int second) { board_->fx3().configFpgaFromFlash(first, second); }

MirelDevKit::MirelDevKit(const device::DeviceInfo& info, BringUpWaits waits) : Fx3LinkBoard(info)
{
    try {
        // Each module queues its set-up packet as it is built: they leave in this order.
        module_ = std::make_unique<TolvaneModule>(outgoingQueue());
        model_ = std::make_unique<mirel::MirelModel>(*module_);
        i2cMaster_ = std::make_unique<tolvane::modules::i2c::I2cMaster>(i2cModuleId, outgoingQueue());
        cluster_ = std::make_unique<tolvane::modules::cluster::Cluster>(clusterModuleId, outgoingQueue());
        atisModule_ = std::make_unique<tolvane::modules::atismodule::AtisModule>(atisModuleId, outgoingQueue());

        // Module 1's extended packets are I2C replies; its raw ones are nobody's. The
        // monitors get a queue each, so one never reads the other's packets.
        auto& routes = dispatcher();
        routes.setDispatchEntryRaw(i2cModuleId,
                                   [master = i2cMaster_.get()](tolvane::PacketBufferPtr p) { master->dispatch(std::move(p)); });
        routes.setDispatchQueue(chipModuleId, module_->inbox());
        routes.setDispatchQueue(clusterModuleId, cluster_->inbox());
        routes.setDispatchQueue(atisModuleId, atisModule_->inbox());

        startReaderWriter();
        bringUp(waits);
        // Opened means every packet of the bring-up reached the board.
        requireOpeningDelivered();
    } catch (...) {
        // Nothing may be dispatched into the modules while they go.
        stopLinkQuietly();
        throw;
    }
}

MirelDevKit::~MirelDevKit()
{
    stopLinkQuietly();
    // The model borrows the chip module: it goes first.
    atisModule_.reset();
    cluster_.reset();
    i2cMaster_.reset();
    model_.reset();
    module_.reset();
}

std::uint64_t MirelDevKit::droppedPackets() const
{
    return module_->droppedPackets() + cluster_->droppedPackets() + atisModule_->droppedPackets();
}

void MirelDevKit::bringUp(const BringUpWaits& waits)
{
    module_->writeConfig(9, 31);
    std::this_thread::sleep_for(waits.afterFirstConfig);
    module_->writeConfig(9, 0);
    std::this_thread::sleep_for(waits.afterSecondConfig);
    module_->writeConfig(2, 15);
    std::this_thread::sleep_for(waits.afterThirdConfig);
    module_->deassertReset();
    std::this_thread::sleep_for(waits.afterDeassert);
    module_->resetRegisters();
}

} // namespace mirelDevKit
