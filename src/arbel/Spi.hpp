#pragma once
// The SPI link to the arbel chip as the board FPGA tunnels it through link packets:
// commands over runs of consecutive chip addresses, the accumulator that merges single
// accesses into them, big-endian word access to packet payloads, the link type codes
// and the packet of one command.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tolvane/PacketBuffer.hpp"
#include "tolvane/ReceivedPacket.hpp"

namespace arbel {

// Addresses below this are registers, reached by the short instruction form; the
// memories from here on use the long form.
inline constexpr std::uint32_t firstMemoryAddress = 256;

struct SpiCommand {
    enum class Mode : std::uint32_t { Read = 0, Write = 1 };

    Mode mode = Mode::Read;
    std::uint32_t startAddress = 0;
    // One word per address. A read holds a zero placeholder per word it reads.
    std::vector<std::uint32_t> data;

    void append(std::uint32_t word) { data.push_back(word); }
    bool longForm() const { return startAddress >= firstMemoryAddress; }
    bool operator==(const SpiCommand&) const = default;
};

// Merges accesses into commands: a command grows only at its end, so a change of
// direction, a gap or a step back in the addresses starts a new one.
struct SpiAccumulator {
    // The short form's count field has five bits.
    static constexpr std::size_t maxShortFormWords = 31;
    // 60 words of a long-form command fill a packet's payload exactly.
    static constexpr std::uint64_t defaultMaxWordsPerCommand = 60;

    std::vector<SpiCommand> commands;
    std::uint64_t maxWordsPerCommand = defaultMaxWordsPerCommand;

    SpiAccumulator() = default;
    explicit SpiAccumulator(std::uint64_t maxWords) : maxWordsPerCommand(maxWords) {}

    // The command the next word of an access at `address` belongs to. A register run
    // never passes 31 words nor reaches the memories.
    SpiCommand& getCommand(SpiCommand::Mode mode, std::uint32_t address);
    void addRead(std::uint32_t address) { getCommand(SpiCommand::Mode::Read, address).append(0); }
    void addWrite(std::uint32_t address, std::uint32_t value)
    {
        getCommand(SpiCommand::Mode::Write, address).append(value);
    }
    // The commands so far; the accumulator starts afresh.
    std::vector<SpiCommand> takeCommands();
};

// Appends SPI words to a packet being filled, most significant byte first.
class SpiPacketBufferAdapter {
public:
    explicit SpiPacketBufferAdapter(tolvane::PacketBuffer& packet) : packet_(packet) {}
    // std::length_error when the word does not fit.
    void writeInstruction(std::uint16_t word);
    void writeData(std::uint32_t word);

private:
    tolvane::PacketBuffer& packet_;
};

// Reads SPI words of a received packet. The caller keeps the offset within the bytes
// that arrived; an offset past what the packet holds (a buffer's payload, a view's words)
// raises std::out_of_range.
class ConstSpiPacketBufferAdapter {
public:
    explicit ConstSpiPacketBufferAdapter(const tolvane::PacketView& packet) : packet_(packet) {}
    std::uint16_t readInstruction(std::uint64_t offset) const;
    std::uint32_t readData(std::uint64_t offset) const;

private:
    const tolvane::PacketView packet_;
};

// Bytes 2-3 of every link packet's payload; a reply carries its request's code.
enum class LinkType : std::uint16_t {
    Command = 0,
    ReadoutFrame = 2,
    MemoryReadout = 4,
    RawSpi = 0x100,
    VersionRead = 0x101,
    CommunicationCheck = 0x102,
    NeuronStateRead = 0x103,
};

namespace spi {
// Header extension of link traffic.
inline constexpr std::uint8_t linkExtension = 14;
// The long form's prefix: a short-form write of two words (start, count) to register 10.
inline constexpr std::uint16_t longFormPrefix = 0xC20A;
inline constexpr std::uint16_t longFormWrite = 0xE000;
inline constexpr std::uint16_t longFormRead = 0x6000;
// Payload bytes ahead of the first data word.
inline constexpr std::size_t shortFormHeaderBytes = 6;
inline constexpr std::size_t longFormHeaderBytes = 16;
// Caller's bytes one raw SPI packet carries.
inline constexpr std::size_t rawBytesPerPacket = 252;

// The short form's instruction word of a register command.
std::uint16_t shortInstruction(const SpiCommand& command);
} // namespace spi

// The finished link packet of one command for module `moduleId`. std::invalid_argument
// for a register command past 31 words or reaching the memories (the short form cannot
// say it); std::out_of_range "Bad target ID" for a module id above 63.
tolvane::PacketBufferPtr generateLinkPacket(std::uint8_t moduleId, const SpiCommand& command, LinkType type);

} // namespace arbel
