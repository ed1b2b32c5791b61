/*
 * Turns register writes, actions, routes and word arrays for one module into packets and puts them
 * on a shared outgoing queue. Each send fills a pooled packet, calls prepToSend once its payload
 * is complete, and returns the tickets the queue gave, which requireDelivered later turns into an
 * error if the packets did not arrive. A send whose packet the queue refuses raises instead of
 * returning. The clock block code sits on top and expresses rate, enable and pulse as such
 * register writes and actions.
 */
#include "tolvane/ModuleChannel.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "tolvane/Tolvane.hpp"

namespace tolvane {

namespace {

// Checks before narrowing to 8 bits, since an id such as 256 would otherwise wrap to module 0. It
// runs in the constructor's initializer list, so no channel exists with an id out of range.
std::uint8_t checkedModuleId(int moduleId)
{
    if (moduleId < 0 || moduleId > maxModuleId) throw std::out_of_range("Bad target ID");
    return static_cast<std::uint8_t>(moduleId);
}

// The low wordBytes bytes of each word, least significant first. A function of its own,
// so that the packing loop keeps its pointers in registers apart from the tickets that
// the loop over the packets gathers.
void packWords(std::uint8_t* out, std::span<const std::uint64_t> words, std::size_t wordBytes, std::uint64_t orBits)
{
    for (const std::uint64_t word : words) {
        // With wordBytes 2, word 0x1234 and orBits 0x8000 the slot is 0x9234, written as 0x34,
        // 0x92. Bits above wordBytes bytes are dropped, from the word and from orBits alike.
        const std::uint64_t slot = word | orBits;
        for (std::size_t b = 0; b < wordBytes; ++b) *out++ = static_cast<std::uint8_t>(slot >> (8 * b));
    }
}

// A packet the outgoing queue did not take is lost: the caller hears of it.
Tickets enqueueOrRaise(PacketQueue& outgoing, PacketBufferPtr packet)
{
    const std::uint64_t ticket = outgoing.enqueue(std::move(packet));
    if (ticket == 0)
        throw std::runtime_error("A packet for the board was dropped: the outgoing queue is full (" +
                                 std::to_string(outgoing.bound()) + " packets waiting; is the link running?)");
    // One packet was queued, so the range starts and ends at the same ticket.
    return {ticket, ticket};
}

} // namespace

ModuleChannel::ModuleChannel(int moduleId, PacketQueue& outgoing)
    : moduleId_(checkedModuleId(moduleId)), outgoing_(outgoing)
{
}

Tickets ModuleChannel::sendValues(PktFmt format, std::span<const std::uint16_t> values) const
{
    auto packet = Tolvane::getRawPacketBuffer(moduleId_, HdrExtFmt::action, format);
    for (const std::uint16_t value : values) packet->push_back(value, 2);
    packet->prepToSend();
    return enqueueOrRaise(outgoing_, std::move(packet));
}

Tickets ModuleChannel::sendRoute(std::span<const std::uint16_t> values) const
{
    return sendValues(PktFmt::route, values);
}

Tickets ModuleChannel::sendRegisterPairs(std::initializer_list<std::uint16_t> values) const
{
    // The span points into the initializer list's own array, which lives only for this call;
    // sendValues copies the values into the packet before it returns.
    return sendValues(PktFmt::registerPairs, {values.begin(), values.size()});
}

Tickets ModuleChannel::sendRegisterWrite(std::uint16_t address, std::uint16_t value) const
{
    return sendRegisterPairs({address, value});
}

// Writes a 32-bit value as two 16-bit registers, high half first: 0x00012345 at address 0x10 puts
// 0x0001 in 0x10 and 0x2345 in 0x11. Both pairs travel in one packet, so the queue takes or
// refuses them together.
Tickets ModuleChannel::sendDoubleRegisterWrite(std::uint16_t address, std::uint32_t value) const
{
    return sendRegisterPairs({address, static_cast<std::uint16_t>(value >> 16),
                              static_cast<std::uint16_t>(address + 1), static_cast<std::uint16_t>(value)});
}

Tickets ModuleChannel::send(PacketBufferPtr packet) const { return enqueueOrRaise(outgoing_, std::move(packet)); }

Tickets ModuleChannel::sendAction(std::uint16_t action) const
{
    return enqueueOrRaise(outgoing_, Tolvane::getActionPacketBuffer(moduleId_, action));
}

Tickets ModuleChannel::sendRawWords(std::initializer_list<std::uint32_t> words) const
{
    // Checked before a packet is taken, so a list that is too long sends nothing at all rather
    // than a part of it.
    if (words.size() * 4 > maxPayloadBytes)
        throw std::length_error("A raw packet holds at most " + std::to_string(maxPayloadBytes / 4) + " words, not " +
                                std::to_string(words.size()));
    auto packet = Tolvane::getRawPacketBuffer(moduleId_, HdrExtFmt::action, PktFmt::raw);
    for (const std::uint32_t word : words) packet->push_back(word, 4);
    packet->prepToSend();
    return enqueueOrRaise(outgoing_, std::move(packet));
}

Tickets ModuleChannel::sendExtendedWords(std::uint8_t extension, std::span<const std::uint64_t> words,
                                         std::size_t wordBytes, std::uint64_t orBits) const
{
    return sendWords(PktFmt::extended, extension, words, wordBytes, orBits);
}

Tickets ModuleChannel::sendRawWords(std::span<const std::uint64_t> words, std::size_t wordBytes) const
{
    return sendWords(PktFmt::raw, 0, words, wordBytes, 0);
}

// Splits the words over as many packets as they need and returns the tickets of all of them
// together. An empty span queues nothing and gives default Tickets.
Tickets ModuleChannel::sendWords(PktFmt format, std::uint8_t extension, std::span<const std::uint64_t> words,
                                 std::size_t wordBytes, std::uint64_t orBits) const
{
    // Also keeps the shift in packWords at 56 bits or less, within the 64-bit slot.
    if (wordBytes < 1 || wordBytes > 8)
        throw std::invalid_argument("A word of a packet has 1 to 8 bytes, not " + std::to_string(wordBytes));
    const std::size_t perPacket = wordsPerPacket(wordBytes);
    Tickets sent;
    try {
        for (std::size_t first = 0; first < words.size(); first += perPacket) {
            // The last packet takes what remains: at 100 words per packet, 250 words go out as
            // 100, 100 and 50.
            const std::size_t last = std::min(words.size(), first + perPacket);
            auto packet = Tolvane::getRawPacketBuffer(moduleId_, static_cast<HdrExtFmt>(extension), format);
            packWords(packet->payload.data(), words.subspan(first, last - first), wordBytes, orBits);
            // packWords writes straight into the payload, past push_back, so the count has to be
            // set here, before prepToSend.
            packet->count = wordBytes * (last - first);
            packet->prepToSend();
            sent += enqueueOrRaise(outgoing_, std::move(packet));
        }
    } catch (...) {
        // A full queue refused a packet: the words before it do not go out alone.
        outgoing_.withdraw(sent);
        // The caller gets the original error and no tickets, which is why the withdrawal has to
        // happen here.
        throw;
    }
    return sent;
}

// Raises when undelivered gives a reason for these tickets and returns quietly otherwise; the
// row's text tells the caller which call failed.
void ModuleChannel::requireDelivered(const Tickets& tickets, kestrum::RowName row) const
{
    // The text is made only for a call that failed.
    if (auto why = undelivered(outgoing_, tickets))
        throw std::runtime_error("The " + row.text() + " call to module " + std::to_string(moduleId_) +
                                 " did not reach the board: " + *why);
}

ClockBlock::ClockBlock(const ModuleChannel& channel, std::uint16_t block, double baseClockHz)
    : channel_(channel), block_(block), baseClockHz_(baseClockHz)
{
}

// Rounds up to a whole count: a base of 125 MHz and a rate of 10 MHz give 6.25 - 1 = 5.25, so 6.
// At 100 MHz the value is 0.625 - 1 = -0.375, which becomes 0.
std::uint32_t ClockBlock::divider(std::int64_t rate, double baseClockHz)
{
    if (rate <= 0) throw std::invalid_argument("A clock rate must be above 0 Hz. Actual: " + std::to_string(rate));
    // In this order, in double precision; from half the base rate on the value lies in
    // (-1, 0] and gives 0.
    const double value = std::ceil(baseClockHz / static_cast<double>(rate) * 0.5 - 1.0);
    return static_cast<std::uint32_t>(std::max(value, 0.0));
}

// A rate of 0 or below raises in divider, before anything is queued.
Tickets ClockBlock::setRate(std::int64_t rate) const { return setCount(divider(rate, baseClockHz_)); }
// The count fills two registers, its high half at block_ and its low half at block_ + 1.
Tickets ClockBlock::setCount(std::uint32_t count) const { return channel_.sendDoubleRegisterWrite(block_, count); }
Tickets ClockBlock::setEnabled(bool enable) const
{
    // The enable register follows the two that hold the count, so switching the clock on or off
    // leaves the count as it was set.
    return channel_.sendRegisterWrite(static_cast<std::uint16_t>(block_ + 2), enable ? 1 : 0);
}
// Here the block number serves as the action value, not as a register address.
Tickets ClockBlock::pulse() const { return channel_.sendAction(block_); }

} // namespace tolvane
