/*
 * Maps each DAC operation to a three-byte write: a command byte, then a 16-bit value. Per-channel
 * commands carry the operation in the high four bits and the channel in the low four, where 0xF
 * addresses all channels. Arguments are checked before anything is sent, so a bad one throws with
 * the chip untouched. Register reads are issued first and collected later by read().
 */
#include "tolvane/dac/Dac7678.hpp"

#include <stdexcept>
#include <string>

#include "tolvane/I2cReply.hpp"

namespace tolvane::dac::dac7678 {

namespace {

std::uint8_t checkedChannel(std::uint8_t channel)
{
    if (channel >= Dac7678::channels)
        throw std::invalid_argument("The DAC7678 has channels 0 to 7, not " + std::to_string(channel));
    return channel;
}

// The 12-bit code fills the upper bits of the word: 0x0ABC becomes 0xABC0. Without the range check
// the shift would silently lose the top bits of a larger code.
std::uint16_t leftAligned(std::uint16_t code)
{
    if (code > Dac7678::maxCode)
        throw std::invalid_argument("A DAC7678 code is 0 to 4095, not " + std::to_string(code));
    return static_cast<std::uint16_t>(code << 4);
}

} // namespace

Dac7678::Dac7678(int address, MasterSlaveInterface& interface)
    : address_(address), interface_(interface), replies_(i2cSlaveName("DAC7678", static_cast<std::uint32_t>(address)))
{
}

void Dac7678::writeRegister(std::uint8_t command, std::uint16_t value)
{
    // High byte first, the order in which read() puts a register's word together again.
    interface_.write(address_, {command, static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
}

void Dac7678::reset() { writeRegister(0x70, 0); }

void Dac7678::issueReadRegister(std::uint8_t command)
{
    // The command byte doubles as the tag, which is how read() knows the register a reply belongs
    // to.
    replies_.issueRead(interface_, address_, 2, command);
}

void Dac7678::writeChannel(std::uint8_t channel, std::uint16_t code)
{
    writeRegister(checkedChannel(channel), leftAligned(code));
}

void Dac7678::writeAllChannels(std::uint16_t code) { writeRegister(0x0F, leftAligned(code)); }

void Dac7678::updateChannel(std::uint8_t channel) { writeRegister(0x10 | checkedChannel(channel), 0); }

void Dac7678::updateAllChannels() { writeRegister(0x1F, 0); }

void Dac7678::writeSingleChannelAndUpdate(std::uint8_t channel, std::uint16_t code)
{
    // Aligned in its own statement, so a bad code is reported before a bad channel.
    const std::uint16_t value = leftAligned(code);
    // Channel 5 gives command 0x35.
    writeRegister(0x30 | checkedChannel(channel), value);
}

void Dac7678::writeAllChannelsAndUpdate(std::uint16_t code) { writeRegister(0x3F, leftAligned(code)); }

void Dac7678::writeSingleChannelAndUpdateAll(std::uint8_t channel, std::uint16_t code)
{
    const std::uint16_t value = leftAligned(code);
    writeRegister(0x20 | checkedChannel(channel), value);
}

void Dac7678::setInternalReferenceEnable(bool enable) { writeRegister(0x80, enable ? 0x10 : 0); }

std::vector<RegisterValue> Dac7678::read()
{
    auto claim = replies_.claim();
    // Every reply is a register's: the command byte it was read with, and its word.
    return decodeI2cReplies<RegisterValue>(
        claim, counts_, [](std::uint32_t) -> std::size_t { return 2; },
        [](const I2cReply& reply) { return RegisterValue{static_cast<std::uint8_t>(reply.tag), bigEndian16(reply.data)}; });
}

} // namespace tolvane::dac::dac7678
