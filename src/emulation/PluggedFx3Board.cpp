#include "emulation/PluggedFx3Board.hpp"

#include <limits>
#include <stdexcept>

#include "emulation/EmulatedBus.hpp"
#include "emulation/ChipRegistry.hpp"

namespace emulation {

PluggedFx3Board::PluggedFx3Board(std::shared_ptr<Fx3Board> board, std::shared_ptr<ChipHandle> chip)
    : PluggedUsbDevice(board, "no board", std::move(chip)), board_(std::move(board))
{
}

int PluggedFx3Board::chipSetId() const
{
    return board_->chipSetId();
}

void PluggedFx3Board::setChipSetId(int id)
{
    board_->setChipSetId(inRange<std::uint8_t>(id, 0, 255, "chip-set id"));
}

std::vector<std::uint8_t> PluggedFx3Board::readFlash(int address, int length) const
{
    const auto at = inRange<std::uint32_t>(address, 0, SpiFlash::Size, "flash address");
    const auto n = inRange<std::size_t>(length, 0, SpiFlash::Size - at, "flash read length");
    return board_->flash().read(at, n);
}

void PluggedFx3Board::writeFlash(int address, const std::vector<std::uint8_t>& bytes)
{
    const auto at = inRange<std::uint32_t>(address, 0, SpiFlash::Size, "flash address");
    inRange<std::size_t>(static_cast<long long>(bytes.size()), 0, SpiFlash::Size - at, "flash write length");
    board_->flash().program(at, bytes);
}

void PluggedFx3Board::eraseFlashSector(int sector)
{
    board_->flash().eraseSector(inRange<unsigned>(sector, 0, SpiFlash::Sectors - 1, "flash sector"));
}

std::vector<unsigned> PluggedFx3Board::flashEraseLog() const
{
    return board_->flash().eraseLog();
}

int PluggedFx3Board::fpgaProgramCount() const
{
    return static_cast<int>(board_->fpga().programsCompleted);
}

std::vector<std::uint8_t> PluggedFx3Board::lastFpgaBitstream() const
{
    return board_->fpga().lastBitstream;
}

int PluggedFx3Board::fpgaLoadsFromFlash() const
{
    return static_cast<int>(board_->fpga().loadsFromFlash);
}

std::vector<std::uint32_t> PluggedFx3Board::lastFpgaFlashLoadWords() const
{
    const auto words = board_->fpga().lastFlashLoadWords;
    return {words[0], words[1]};
}

void PluggedFx3Board::setControlFault(int request, int value, Fault fault, int skip, int count)
{
    board_->setFault(controlFault(request, value, fault, skip, count));
}

void PluggedFx3Board::setBulkFault(int endpoint, Fault fault, int skip, int count)
{
    board_->setFault(bulkFault(endpoint, fault, skip, count));
}

void PluggedFx3Board::clearFaults()
{
    board_->clearFaults();
}

namespace {

template <class Model>
std::shared_ptr<Model> chipAt(Fx3Board& board, int address, const char* kind)
{
    const auto at = inRange<std::uint32_t>(address, 0, 127, "I2C address");
    auto model = board.i2cMaster().slaveAs<Model>(at);
    if (!model) throw std::invalid_argument(std::string("no ") + kind + " at I2C address " + std::to_string(address));
    return model;
}

MonitorModule& monitor(Fx3Board& board, int moduleId)
{
    MonitorModule* module = nullptr;
    if (moduleId == static_cast<int>(ClusterMonitorModuleId)) module = &board.clusterMonitor();
    else if (moduleId == static_cast<int>(AtisMonitorModuleId)) module = &board.atisMonitor();
    else
        throw std::invalid_argument("the monitor modules are 3 (cluster) and 4 (ATIS), not " +
                                    std::to_string(moduleId));
    if (board.gpif().module(module->moduleId()).get() != module)
        throw std::invalid_argument("board " + board.serialNumber() + " has no monitor module " +
                                    std::to_string(moduleId));
    return *module;
}

} // namespace

int PluggedFx3Board::ina226Register(int address, int reg) const
{
    return chipAt<Ina226Model>(*board_, address, "INA226")->reg(inRange<std::uint8_t>(reg, 0, 255, "register"));
}

void PluggedFx3Board::setIna226Register(int address, int reg, int value)
{
    chipAt<Ina226Model>(*board_, address, "INA226")
        ->setRegister(inRange<std::uint8_t>(reg, 0, 255, "register"),
                      inRange<std::uint16_t>(value, 0, 0xFFFF, "register value"));
}

int PluggedFx3Board::ads1119Register(int address, int reg) const
{
    return chipAt<Ads1119Model>(*board_, address, "ADS1119")->reg(inRange<std::uint8_t>(reg, 0, 1, "register"));
}

void PluggedFx3Board::setAds1119Sample(int address, int muxCode, int value)
{
    chipAt<Ads1119Model>(*board_, address, "ADS1119")
        ->setSample(inRange<std::uint8_t>(muxCode, 0, 7, "multiplexer code"),
                    inRange<std::uint16_t>(value, 0, 0xFFFF, "sample"));
}

int PluggedFx3Board::dac7678Register(int address, int command) const
{
    return chipAt<Dac7678Model>(*board_, address, "DAC7678")
        ->registerFor(inRange<std::uint8_t>(command, 0, 255, "command byte"));
}

std::uint64_t PluggedFx3Board::i2cPacketsHandled() const { return board_->i2cMaster().statistics().packets; }

bool PluggedFx3Board::awaitI2cPackets(std::uint64_t n, int timeoutMs) const
{
    return board_->i2cMaster().awaitPackets(
        n, std::chrono::milliseconds(inRange<int>(timeoutMs, 0, std::numeric_limits<int>::max(), "time-out")));
}

void PluggedFx3Board::emitClusterWords(const std::vector<std::uint64_t>& words)
{
    monitor(*board_, ClusterMonitorModuleId).emit(words);
}

void PluggedFx3Board::emitAtisWords(const std::vector<std::uint32_t>& words)
{
    const std::vector<std::uint64_t> wide(words.begin(), words.end());
    monitor(*board_, AtisMonitorModuleId).emit(wide);
}

std::vector<std::uint16_t> PluggedFx3Board::monitorRegisterPairs(int moduleId) const
{
    return monitor(*board_, moduleId).received().registerPairs;
}

std::vector<std::uint32_t> PluggedFx3Board::monitorRawWords(int moduleId) const
{
    return monitor(*board_, moduleId).received().rawWords;
}

std::vector<std::uint16_t> PluggedFx3Board::monitorRouteValues(int moduleId) const
{
    return monitor(*board_, moduleId).received().routeValues;
}

std::uint64_t PluggedFx3Board::monitorPacketsReceived(int moduleId) const
{
    return monitor(*board_, moduleId).received().packets;
}

bool PluggedFx3Board::awaitMonitorReceived(int moduleId, std::uint64_t n, int timeoutMs) const
{
    return monitor(*board_, moduleId)
        .awaitPackets(n, std::chrono::milliseconds(inRange<int>(timeoutMs, 0, std::numeric_limits<int>::max(), "time-out")));
}

std::vector<std::vector<std::uint8_t>> PluggedFx3Board::i2cWrites(int address) const
{
    std::vector<std::vector<std::uint8_t>> writes;
    for (auto& transfer : board_->i2cMaster().transfers(inRange<std::uint32_t>(address, 0, 127, "I2C address")))
        if (!transfer.read) writes.push_back(std::move(transfer.bytes));
    return writes;
}

void PluggedFx3Board::removeI2cSlave(int address)
{
    board_->i2cMaster().removeSlave(inRange<std::uint32_t>(address, 0, 127, "I2C address"));
}

void PluggedFx3Board::restoreI2cSlave(int address)
{
    board_->i2cMaster().restoreSlave(inRange<std::uint32_t>(address, 0, 127, "I2C address"));
}

PluggedFx3Board plugFx3Board(int vendorId, int productId, const std::string& serialNumber, int chipSetId)
{
    const auto vendor = inRange<std::uint16_t>(vendorId, 0, 0xFFFF, "vendor id");
    const auto product = inRange<std::uint16_t>(productId, 0, 0xFFFF, "product id");
    const auto chipSet = inRange<std::uint8_t>(chipSetId, 0, 255, "chip-set id");
    const auto profile = ChipRegistry::instance().find(boardKeyOf(vendor, product, chipSet));
    auto board = std::make_shared<Fx3Board>(usb::VendorId(vendor), usb::ProductId(product), serialNumber, chipSet,
                                            profile ? profile->layout : BoardLayout{});
    std::shared_ptr<ChipHandle> chip;
    if (profile && profile->installChip) chip = profile->installChip(gpifOf(board));
    EmulatedBus::instance().plug(board);
    return PluggedFx3Board(std::move(board), std::move(chip));
}

void unplugAll()
{
    EmulatedBus::instance().unplugAll();
}

} // namespace emulation
