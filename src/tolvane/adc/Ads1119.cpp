/*
 * Turns driver calls into command bytes on the I2C interface, and the replies that come back into
 * events. Each read request carries a 16-bit tag, command in the low byte and register number or
 * multiplexer code in the high byte, and decoding relies on that tag alone, so a later
 * configuration change does not relabel a reply still on its way. The chip_ mutex covers each send
 * together with the remembered configuration; decoding takes no such lock.
 */
#include "tolvane/adc/Ads1119.hpp"

#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "tolvane/I2cReply.hpp"
#include "util/Output.hpp"

namespace tolvane::adc::ads1119 {

namespace {
constexpr std::uint8_t resetCommand = 0x06;
constexpr std::uint8_t startCommand = 0x08;
constexpr std::uint8_t powerDownCommand = 0x02;
constexpr std::uint8_t readDataCommand = 0x10;
constexpr std::uint8_t readRegisterCommand = 0x20;
constexpr std::uint8_t writeRegisterCommand = 0x40;
} // namespace

std::uint8_t configToRegisterTranslator(const Configuration& c)
{
    // The masks keep an oversized field from spilling into its neighbours: dataRate 5 counts as 1.
    // With dataRate 2, gain4 and inputMuxSel 3 the byte is 0x08 | 0x10 | 0x60 = 0x78.
    return static_cast<std::uint8_t>((c.externalReference ? 1 : 0) | (c.continuousConversion ? 2 : 0) |
                                     (c.dataRate & 3) << 2 | (c.gain4 ? 0x10 : 0) | (c.inputMuxSel & 7) << 5);
}

std::uint8_t channelPairToMuxSelTranslator(const ChannelPair& pair)
{
    if (pair.bothToHalfVdd) return 7;
    // Inputs 0 to 3 become codes 3 to 6, so p = 2 gives 5.
    if (pair.singleEnded) return pair.p >= 0 && pair.p <= 3 ? static_cast<std::uint8_t>(3 + pair.p) : noMuxCode;
    // Order matters for differential pairs: (0, 1) has a code, (1, 0) has none.
    if (pair.p == 0 && pair.n == 1) return 0;
    if (pair.p == 2 && pair.n == 3) return 1;
    if (pair.p == 1 && pair.n == 2) return 2;
    return noMuxCode;
}

ChannelPair muxSelToChannelPairTranslator(std::uint8_t code)
{
    switch (code) {
    case 1: return {2, 3, false, false};
    case 2: return {1, 2, false, false};
    // In the single-ended cases n = 1 is just the default of ChannelPair.
    case 3: return {0, 1, true, false};
    case 4: return {1, 1, true, false};
    case 5: return {2, 1, true, false};
    case 6: return {3, 1, true, false};
    case 7: return {0, 1, false, true};
    default: return {0, 1, false, false};
    }
}

Ads1119::Ads1119(int address, MasterSlaveInterface& interface)
    : address_(address), interface_(interface), replies_(i2cSlaveName("ADS1119", static_cast<std::uint32_t>(address)))
{
}

void Ads1119::command(std::uint8_t byte) { interface_.write(address_, {byte}); }

void Ads1119::reset()
{
    std::lock_guard chip(chip_);
    command(resetCommand);
    // Reached only if the write did not throw, so a failed reset leaves the remembered
    // configuration alone.
    config_ = Configuration{};
}

void Ads1119::startConversion()
{
    std::lock_guard chip(chip_);
    command(startCommand);
}

void Ads1119::powerDown()
{
    std::lock_guard chip(chip_);
    command(powerDownCommand);
}

void Ads1119::configure(const Configuration& configuration)
{
    std::lock_guard chip(chip_);
    configureLocked(configuration);
}

// The caller holds chip_. The mutex is not recursive, so code that already has it must call this
// and not configure().
void Ads1119::configureLocked(const Configuration& configuration)
{
    interface_.write(address_, {writeRegisterCommand, configToRegisterTranslator(configuration)});
    config_ = configuration;
}

void Ads1119::setChannelConfiguration(const ChannelPair& pair)
{
    const std::uint8_t code = channelPairToMuxSelTranslator(pair);
    if (code == noMuxCode) {
        std::ostringstream message;
        message << "Adc (address: " << std::hex << address_ << std::dec
                << ") wrong channel configuration: P channel = " << pair.p << " , N channel = " << pair.n
                << " , Single ended = " << pair.singleEnded << " , Both to half vdd = " << pair.bothToHalfVdd
                << "; Aborting channel configuration!\n";
        util::writeWhole(util::standardError(), message.str());
        return;
    }
    std::lock_guard chip(chip_);
    // Copy, change and write happen under one lock, so a configure() from another thread cannot be
    // overwritten with stale fields.
    Configuration next = config_;
    next.inputMuxSel = code;
    configureLocked(next);
}

void Ads1119::issueReadRegister(std::uint8_t reg)
{
    if (reg > 1)
        throw std::invalid_argument("The ADS1119 has registers 0 (configuration) and 1 (status), not " +
                                    std::to_string(reg));
    std::lock_guard chip(chip_);
    // For register 1 the tag is 0x0120, while the command byte sent is 0x24, as the chip takes the
    // register number at bit 2.
    const auto own = static_cast<std::uint16_t>(reg << 8 | readRegisterCommand);
    replies_.issueRead(interface_, address_, 1, own, {static_cast<std::uint8_t>(readRegisterCommand | reg << 2)});
}

void Ads1119::issueReadData()
{
    std::lock_guard chip(chip_);
    // The code the chip is set to: only the low three bits reach its register.
    const auto own = static_cast<std::uint16_t>((config_.inputMuxSel & 7) << 8 | readDataCommand);
    replies_.issueRead(interface_, address_, 2, own, {readDataCommand});
}

std::vector<OutputEvent> Ads1119::read() { return readClaimedOf(*this); }

std::vector<OutputEvent> Ads1119::readClaimed(ReplyClaim& claim)
{
    // These lengths must match the byte counts that issueReadData and issueReadRegister request.
    const auto needs = [](std::uint32_t tag) -> std::size_t {
        switch (tag & 0xFF) {
        case readDataCommand: return 2;
        case readRegisterCommand: return 1;
        default: return 0;
        }
    };
    return decodeI2cReplies<OutputEvent>(claim, counts_, needs, [](const I2cReply& reply) -> OutputEvent {
        const auto high = static_cast<std::uint8_t>(reply.tag >> 8);
        if ((reply.tag & 0xFF) == readDataCommand)
            return Sample{muxSelToChannelPairTranslator(high), bigEndian16(reply.data)};
        return RegisterValue{static_cast<std::uint8_t>(high & 1), reply.data[0]};
    });
}

} // namespace tolvane::adc::ads1119
