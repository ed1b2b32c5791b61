#pragma once
// What the host sends to one FPGA module of a board: the route packet, register
// writes (one 16-bit register, or a 32-bit value over two), actions, raw words, and
// extended packets of N-byte words packed as many to a packet as its payload holds.
// Every packet goes to the board's outgoing queue, in the order of the calls; each send
// answers the tickets its packets got, so that a call can answer for what it wrote.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "kestrum/meta/RowName.hpp"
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

    // A packet built for the module, finished (prepToSend). std::runtime_error when the
    // outgoing queue is full: the packet is then dropped and counted there.
    Tickets send(PacketBufferPtr packet) const;
    Tickets sendRoute(std::span<const std::uint16_t> values) const;
    Tickets sendRoute(std::initializer_list<std::uint16_t> values) const
    {
        return sendRoute({values.begin(), values.size()});
    }
    // Address and value pairs in one packet.
    Tickets sendRegisterPairs(std::initializer_list<std::uint16_t> values) const;
    Tickets sendRegisterWrite(std::uint16_t address, std::uint16_t value) const;
    // The high half to address, the low half to address + 1, in one packet.
    Tickets sendDoubleRegisterWrite(std::uint16_t address, std::uint32_t value) const;
    Tickets sendAction(std::uint16_t action) const;
    // One raw packet of 32-bit words. std::length_error for more than a payload holds.
    Tickets sendRawWords(std::initializer_list<std::uint32_t> words) const;
    // The low wordBytes bytes of each word, least significant first, as many words to
    // an extended packet of this extension code as whole fit in its payload. Nothing
    // for no words; std::invalid_argument for wordBytes outside 1 to 8. A packet the
    // outgoing queue refuses raises, and the call's earlier packets are withdrawn.
    // `orBits` goes into every word first: a field above the words' own, a chip index say.
    Tickets sendExtendedWords(std::uint8_t extension, std::span<const std::uint64_t> words, std::size_t wordBytes,
                              std::uint64_t orBits = 0) const;
    // The same in raw packets (extension code 0).
    Tickets sendRawWords(std::span<const std::uint64_t> words, std::size_t wordBytes) const;

    // What a call that writes registers or actions does once it has queued all its
    // packets: waits, once, until the link has settled them, and raises the error of
    // requireDelivered when it lost any, or gave up on them: "The <row> call to module
    // <id> did not reach the board: ...", the row named as its callers call it (its
    // reflection table's row: kestrum::rowOf). Packets queued while no link runs wait for
    // its start: no loss, and no wait. Event batches do not come here: the streaming
    // worker writes them one after the other and must not stall on each.
    void requireDelivered(const Tickets& tickets, kestrum::RowName row) const;

    // Words of wordBytes bytes one extended packet carries.
    static constexpr std::size_t wordsPerPacket(std::size_t wordBytes) { return maxPayloadBytes / wordBytes; }

private:
    Tickets sendValues(PktFmt format, std::span<const std::uint16_t> values) const;
    Tickets sendWords(PktFmt format, std::uint8_t extension, std::span<const std::uint64_t> words,
                      std::size_t wordBytes, std::uint64_t orBits) const;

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
    Tickets setRate(std::int64_t rate) const;
    // A count of base clock periods as it is.
    Tickets setCount(std::uint32_t count) const;
    Tickets setEnabled(bool enable) const;
    Tickets pulse() const;

    static std::uint32_t divider(std::int64_t rate, double baseClockHz);

private:
    const ModuleChannel& channel_;
    std::uint16_t block_;
    double baseClockHz_;
};

} // namespace tolvane
