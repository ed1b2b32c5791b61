/*
 * Turns I2C writes, read requests and the master's own settings into board-link packets. Each
 * packet is filled, prepared and queued, and its ticket then goes to requireDelivered with a text
 * naming the operation. A read only sends its request here; the bytes come back later through the
 * link dispatcher, matched by slave address.
 */
#include "tolvane/modules/I2cMaster.hpp"

#include <stdexcept>
#include <string>

#include "tolvane/Tolvane.hpp"

namespace tolvane::modules::i2c {

namespace {

constexpr std::uint16_t routeValue = 64;

std::uint32_t checkedSlave(int slave)
{
    // Checked while still signed: after the cast, -1 would be 4294967295.
    if (slave < 0 || slave > I2cMaster::maxSlaveAddress)
        throw std::invalid_argument("I2C slave address " + std::to_string(slave) + " is outside 0 to " +
                                    std::to_string(I2cMaster::maxSlaveAddress));
    return static_cast<std::uint32_t>(slave);
}

} // namespace

I2cMaster::I2cMaster(std::uint32_t moduleId, PacketQueue& outgoing) : moduleId_(moduleId), outgoing_(outgoing)
{
    // Must come before writeRoute, which narrows the id to 8 bits: 256 would otherwise address
    // module 0.
    if (moduleId > maxModuleId) throw std::out_of_range("Bad target ID");
    writeRoute();
}

void I2cMaster::writeRoute()
{
    auto packet = Tolvane::getRawPacketBuffer(static_cast<std::uint8_t>(moduleId_), HdrExtFmt::action, PktFmt::route);
    packet->push_back(routeValue, 2);
    packet->prepToSend();
    const auto ticket = outgoing_.enqueue(std::move(packet));
    // The ticket is given twice, as first and last, because the range to check is a single packet.
    requireDelivered(outgoing_, ticket, ticket, "The I2C master's route");
}

void I2cMaster::writeConfig(std::uint16_t address, std::uint16_t value)
{
    auto packet =
        Tolvane::getRawPacketBuffer(static_cast<std::uint8_t>(moduleId_), HdrExtFmt::action, PktFmt::registerPairs);
    packet->push_back(address, 2);
    packet->push_back(value, 2);
    packet->prepToSend();
    const auto ticket = outgoing_.enqueue(std::move(packet));
    requireDelivered(outgoing_, ticket, ticket, "The I2C master's configuration");
}

void I2cMaster::write(int slave, const std::vector<std::uint8_t>& bytes)
{
    const std::uint32_t address = checkedSlave(slave);
    // The 4 address bytes share the payload with the data: 252 + 4 fills its 256 bytes. A refused
    // write queues nothing.
    if (bytes.size() > maxWriteBytes)
        throw std::invalid_argument("An I2C write carries at most " + std::to_string(maxWriteBytes) + " bytes, not " +
                                    std::to_string(bytes.size()));
    auto packet = Tolvane::getRawPacketBuffer(static_cast<std::uint8_t>(moduleId_), HdrExtFmt::i2c, PktFmt::extended);
    packet->push_back(address, 4);
    for (const auto byte : bytes) packet->push_back(byte, 1);
    packet->prepToSend();
    // The call answers for its write: it returns once the packet is on the board.
    const auto ticket = outgoing_.enqueue(std::move(packet));
    requireDelivered(outgoing_, ticket, ticket, "The I2C write to slave " + std::to_string(address));
}

void I2cMaster::issueRead(int slave, int count, int tag)
{
    // For callers that need no record of the queued packet; it is filled in and let go.
    Sending sending;
    issueRead(slave, count, tag, sending);
}

void I2cMaster::issueRead(int slave, int count, int tag, Sending& sending)
{
    const std::uint32_t address = checkedSlave(slave);
    if (count < 1 || count > maxReadBytes)
        throw std::invalid_argument("An I2C read asks for 1 to " + std::to_string(maxReadBytes) + " bytes, not " +
                                    std::to_string(count));
    auto packet =
        Tolvane::getRawPacketBuffer(static_cast<std::uint8_t>(moduleId_), HdrExtFmt::action, PktFmt::extended);
    // The request's payload is always 12 bytes: 2 of zero, 4 of slave address, 2 of count, 4 of
    // tag.
    packet->push_back(0, 2);
    packet->push_back(address, 4);
    packet->push_back(static_cast<std::uint16_t>(count), 2);
    // A negative tag is allowed: -1 goes out as 0xFFFFFFFF.
    packet->push_back(static_cast<std::uint32_t>(tag), 4); // the tag's bits as they are: the board echoes them
    packet->prepToSend();
    const auto ticket = outgoing_.enqueue(std::move(packet));
    // Set before the delivery check, so that the caller knows the queue and ticket even when that
    // check throws. If an argument is refused, sending stays as it was.
    sending = {&outgoing_, ticket};
    requireDelivered(outgoing_, ticket, ticket, "The I2C read request to slave " + std::to_string(address));
}

} // namespace tolvane::modules::i2c
