/*
 * Builds the SPI commands sent to the chip and converts their words to and from packet bytes.
 * Single accesses are merged into runs of consecutive addresses, and each run then becomes one
 * link packet with a short header for registers or a long one for memories. The reader works at
 * explicit offsets, so the order in which a packet is written here fixes where a reply's echoed
 * fields are looked for.
 */
#include "arbel/Spi.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "tolvane/Tolvane.hpp"

namespace arbel {

// The reference points into the commands vector, so the next call may invalidate it. The caller
// appends its word at once, because the run's length decides which address adjoins next.
SpiCommand& SpiAccumulator::getCommand(SpiCommand::Mode mode, std::uint32_t address)
{
    if (!commands.empty()) {
        SpiCommand& last = commands.back();
        const std::uint64_t words = last.data.size();
        const bool registers = !last.longForm();
        // 64-bit arithmetic: a run never wraps from the top of the address space to 0.
        const bool adjoins = std::uint64_t{last.startAddress} + words == address;
        const std::uint64_t limit =
            registers ? std::min<std::uint64_t>(maxWordsPerCommand, maxShortFormWords) : maxWordsPerCommand;
        // The last test splits a run at the memory border: 256 adjoins a run ending at 255 but
        // starts a new command. The limit splits long runs too, so by default 40 register reads
        // from 0 become commands of 31 and 9 words.
        if (last.mode == mode && adjoins && words < limit && (address < firstMemoryAddress) == registers)
            return last;
    }
    commands.push_back(SpiCommand{mode, address, {}});
    return commands.back();
}

std::vector<SpiCommand> SpiAccumulator::takeCommands()
{
    std::vector<SpiCommand> taken = std::move(commands);
    // A moved-from vector has unspecified contents, so it is cleared explicitly.
    commands.clear();
    return taken;
}

void SpiPacketBufferAdapter::writeInstruction(std::uint16_t word)
{
    packet_.pushBackSizeCheck(2);
    auto* p = packet_.payload.data() + packet_.count;
    p[0] = static_cast<std::uint8_t>(word >> 8);
    p[1] = static_cast<std::uint8_t>(word);
    packet_.count += 2;
}

void SpiPacketBufferAdapter::writeData(std::uint32_t word)
{
    packet_.pushBackSizeCheck(4);
    auto* p = packet_.payload.data() + packet_.count;
    p[0] = static_cast<std::uint8_t>(word >> 24);
    p[1] = static_cast<std::uint8_t>(word >> 16);
    p[2] = static_cast<std::uint8_t>(word >> 8);
    p[3] = static_cast<std::uint8_t>(word);
    packet_.count += 4;
}

namespace {
void checkWithin(std::uint64_t offset, std::uint64_t bytes, std::size_t readable)
{
    // The size is tested first so that readable - bytes cannot wrap. With 10 readable bytes, a
    // 4-byte word at offset 6 passes and one at 7 throws.
    if (bytes > readable || offset > readable - bytes)
        throw std::out_of_range("SPI word at payload offset " + std::to_string(offset) + " lies past the packet");
}
} // namespace

std::uint16_t ConstSpiPacketBufferAdapter::readInstruction(std::uint64_t offset) const
{
    checkWithin(offset, 2, packet_.readable);
    const auto* p = packet_.payload + offset;
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

std::uint32_t ConstSpiPacketBufferAdapter::readData(std::uint64_t offset) const
{
    checkWithin(offset, 4, packet_.readable);
    const auto* p = packet_.payload + offset;
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

namespace spi {
std::uint16_t shortInstruction(const SpiCommand& command)
{
    const std::size_t n = command.data.size();
    std::uint16_t word = static_cast<std::uint16_t>(command.startAddress & 0xFF);
    word |= static_cast<std::uint16_t>((n & 0x1F) << 8);
    // Bit 14 marks any count other than one. Writing one word to register 5 gives 0x8105; writing
    // two to register 10 gives 0xC20A, the long form's prefix.
    if (n != 1) word |= 1u << 14;
    if (command.mode == SpiCommand::Mode::Write) word |= 1u << 15;
    return word;
}
} // namespace spi

tolvane::PacketBufferPtr generateLinkPacket(std::uint8_t moduleId, const SpiCommand& command, LinkType type)
{
    const std::size_t n = command.data.size();
    // Checked before a buffer is taken. Without it, 32 words would be masked to a count of 0. Six
    // words from address 250 pass, seven would reach 256 and throw.
    if (!command.longForm() &&
        (n > SpiAccumulator::maxShortFormWords || command.startAddress + n > firstMemoryAddress))
        throw std::invalid_argument("A register command covers at most " +
                                    std::to_string(SpiAccumulator::maxShortFormWords) +
                                    " registers below address 256; this one starts at " +
                                    std::to_string(command.startAddress) + " with " + std::to_string(n) + " words");
    auto packet = tolvane::Tolvane::getRawPacketBuffer(moduleId, static_cast<tolvane::HdrExtFmt>(spi::linkExtension),
                                                       tolvane::PktFmt::extended);
    packet->pushBackSizeCheck(4);
    packet->push_back(0, 2);
    packet->push_back(static_cast<std::uint16_t>(type), 2);
    SpiPacketBufferAdapter out(*packet);
    // With the four bytes above, this header ends at byte 16 in the long form and byte 6 in the
    // short one, matching the header sizes decoding uses.
    if (command.longForm()) {
        out.writeInstruction(spi::longFormPrefix);
        out.writeData(command.startAddress);
        out.writeData(static_cast<std::uint32_t>(n));
        out.writeInstruction(command.mode == SpiCommand::Mode::Write ? spi::longFormWrite : spi::longFormRead);
    } else {
        out.writeInstruction(spi::shortInstruction(command));
    }
    // A read sends its zero placeholders too, so its packet is as long as a write of the same run.
    for (const std::uint32_t word : command.data) out.writeData(word);
    packet->prepToSend();
    return packet;
}

} // namespace arbel
