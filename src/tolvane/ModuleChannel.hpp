#pragma once
// What the host sends to one FPGA module of a board: the route packet, register
// writes (one 16-bit register, or a 32-bit value over two), actions, raw words, and
// extended packets of N-byte words packed as many to a packet as its payload holds.
// Every packet goes to the board's outgoing queue, in the order of the calls.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "tolvane/PacketBuffer.hpp"
#include "tolvane/PacketQueue.hpp"

namespace tolvane {

class ModuleChannel {
public:
    // The queue must outlive the channel. std::out_of_range "Bad target ID" for a
    // module id outside 0 to 63.
    ModuleChannel(int moduleId, PacketQueue& outgoing);

    std::uint8_t moduleId() const { return moduleId_; }
    PacketQueue& outgoing() const { return outgoing_; }

    void sendRoute(std::span<const std::uint16_t> values) const;
    void sendRoute(std::initializer_list<std::uint16_t> values) const { sendRoute({values.begin(), values.size()}); }
    // Address and value pairs in one packet.
    void sendRegisterPairs(std::initializer_list<std::uint16_t> values) const;
    void sendRegisterWrite(std::uint16_t address, std::uint16_t value) const;
    // The high half to address, the low half to address + 1, in one packet.
    void sendDoubleRegisterWrite(std::uint16_t address, std::uint32_t value) const;
    void sendAction(std::uint16_t action) const;
    // One raw packet of 32-bit words. std::length_error for more than a payload holds.
    void sendRawWords(std::initializer_list<std::uint32_t> words) const;
    // The low wordBytes bytes of each word, least significant first, as many words to
    // an extended packet of this extension code as whole fit in its payload. Nothing
    // for no words; std::invalid_argument for wordBytes outside 1 to 8.
    void sendExtendedWords(std::uint8_t extension, std::span<const std::uint64_t> words,
                           std::size_t wordBytes) const;
    // The same in raw packets (extension code 0).
    void sendRawWords(std::span<const std::uint64_t> words, std::size_t wordBytes) const;

    // Words of wordBytes bytes one extended packet carries.
    static constexpr std::size_t wordsPerPacket(std::size_t wordBytes) { return maxPayloadBytes / wordBytes; }

private:
    void sendValues(PktFmt format, std::span<const std::uint16_t> values) const;
    void sendWords(PktFmt format, std::uint8_t extension, std::span<const std::uint64_t> words,
                   std::size_t wordBytes) const;

    std::uint8_t moduleId_;
    PacketQueue& outgoing_;
};

// A clock (or counter) of an FPGA module as a block of three registers: the 32-bit
// count over block and block + 1, the enable at block + 2; its pulse is the action
// numbered block.
class ClockBlock {
public:
    ClockBlock(const ModuleChannel& channel, std::uint16_t block, double baseClockHz);

    // The divider of the rate in Hz: ceil(base / rate / 2 - 1), at least 0.
    // std::invalid_argument for a rate of 0 or below.
    void setRate(std::int64_t rate) const;
    // A count of base clock periods as it is.
    void setCount(std::uint32_t count) const;
    void setEnabled(bool enable) const;
    void pulse() const;

    std::uint16_t block() const { return block_; }
    static std::uint32_t divider(std::int64_t rate, double baseClockHz);

private:
    const ModuleChannel& channel_;
    std::uint16_t block_;
    double baseClockHz_;
};

} // namespace tolvane
