#include "tolvane/modules/I2cMaster.hpp"

#include <stdexcept>
#include <string>

#include "tolvane/Tolvane.hpp"

namespace tolvane::modules::i2c {

namespace {

constexpr std::uint16_t routeValue = 64;

std::uint32_t checkedSlave(int slave)
{
    if (slave < 0 || slave > I2cMaster::maxSlaveAddress)
        throw std::invalid_argument("I2C slave address " + std::to_string(slave) + " is outside 0 to " +
                                    std::to_string(I2cMaster::maxSlaveAddress));
    return static_cast<std::uint32_t>(slave);
}

} // namespace

I2cMaster::I2cMaster(std::uint32_t moduleId, PacketQueue& outgoing)
    : channel_(moduleId > maxModuleId ? -1 : static_cast<int>(moduleId), outgoing)
{
    writeRoute();
}

void I2cMaster::writeRoute() { channel_.sendRoute({routeValue}); }

void I2cMaster::writeConfig(std::uint16_t address, std::uint16_t value) { channel_.sendRegisterWrite(address, value); }

void I2cMaster::write(int slave, const std::vector<std::uint8_t>& bytes)
{
    const std::uint32_t address = checkedSlave(slave);
    if (bytes.size() > maxWriteBytes)
        throw std::invalid_argument("An I2C write carries at most " + std::to_string(maxWriteBytes) + " bytes, not " +
                                    std::to_string(bytes.size()));
    auto packet = Tolvane::getRawPacketBuffer(channel_.moduleId(), HdrExtFmt::i2c, PktFmt::extended);
    packet->push_back(address, 4);
    for (const auto byte : bytes) packet->push_back(byte, 1);
    packet->prepToSend();
    channel_.outgoing().enqueue(std::move(packet));
}

void I2cMaster::issueRead(int slave, int count, int tag)
{
    const std::uint32_t address = checkedSlave(slave);
    if (count < 1 || count > maxReadBytes)
        throw std::invalid_argument("An I2C read asks for 1 to " + std::to_string(maxReadBytes) + " bytes, not " +
                                    std::to_string(count));
    auto packet =
        Tolvane::getRawPacketBuffer(channel_.moduleId(), HdrExtFmt::action, PktFmt::extended);
    packet->push_back(0, 2);
    packet->push_back(address, 4);
    packet->push_back(static_cast<std::uint16_t>(count), 2);
    packet->push_back(static_cast<std::uint32_t>(tag), 4); // the tag's bits as they are: the board echoes them
    packet->prepToSend();
    channel_.outgoing().enqueue(std::move(packet));
}

} // namespace tolvane::modules::i2c
