/*
 * Decodes link packets from the chip into output events and pairs replies with the commands that
 * asked for them. Sent commands wait in a queue in sending order; an arriving packet's type code
 * decides whether it is matched against that queue, walked through the memory readout ranges, or
 * decoded on the spot. Pairing rests on the fields a reply echoes and on queue order. Packets that
 * are too short, unexpected or unmatched raise a counter and yield no event.
 */
#include "arbel/LinkDecoding.hpp"

#include <algorithm>

namespace arbel::detail {

namespace {

// Testing against base first keeps the unsigned difference from wrapping, and comparing the
// difference avoids a sum base + words that could overflow. With base 100 and 8 words, 107 is
// within and 108 is not.
constexpr bool within(std::uint32_t address, std::uint32_t base, std::uint32_t words)
{
    return address >= base && address - base < words;
}

// Neurons each state memory holds: reservoir and output neurons, or reservoir only.
constexpr std::uint32_t bothLayers = 1008;
constexpr std::uint32_t reservoirOnly = 1000;

// Little-endian, unlike the big-endian SPI words in the same payload: bytes 04 01 give 0x0104.
// There is no bounds check, so the caller makes sure both bytes arrived.
std::uint16_t le16(const tolvane::PacketView& packet, std::size_t offset)
{
    return static_cast<std::uint16_t>(packet.payload[offset] | packet.payload[offset + 1] << 8);
}

} // namespace

std::int32_t memoryWordData(std::uint32_t a, std::uint32_t word)
{
    using namespace memory;
    // Bits above the low byte are ignored: 0x1FF gives -1 and 0x80 gives -128.
    if (within(a, INPUT_WEIGHTS, 16000) || within(a, INPUT_WEIGHTS_2, 16000) || within(a, CONNECTION_WEIGHT, 32000) ||
        within(a, CONNECTION_WEIGHT_2, 32000) || within(a, READOUT_WEIGHTS, 8000))
        return static_cast<std::int8_t>(word & 0xFF);
    if (within(a, I_SYN_STATE, bothLayers) || within(a, I_SYN2_STATE, reservoirOnly) ||
        within(a, V_MEM_STATE, bothLayers) || within(a, THRESHOLD, bothLayers))
        return static_cast<std::int16_t>(word & 0xFFFF);
    // SPIKE_STATE is not listed above, so spike counts stay unsigned here: 0xFFFF gives 65535,
    // where a membrane potential gives -1.
    return static_cast<std::int32_t>(word & 0xFFFF);
}

event::OutputEvent neuronStateEvent(std::uint32_t a, std::uint32_t word)
{
    using namespace memory;
    const auto value = static_cast<std::int16_t>(word & 0xFFFF);
    // The neuron id is the distance from the memory's base. It stays below 1008, so the cast to 16
    // bits loses nothing.
    if (within(a, V_MEM_STATE, bothLayers))
        return event::MembranePotential{static_cast<std::uint16_t>(a - V_MEM_STATE), value};
    if (within(a, I_SYN_STATE, bothLayers))
        return event::SynapticCurrent{static_cast<std::uint16_t>(a - I_SYN_STATE), value};
    if (within(a, I_SYN2_STATE, reservoirOnly))
        return event::ReservoirSynapticCurrent2{static_cast<std::uint16_t>(a - I_SYN2_STATE), value};
    if (within(a, SPIKE_STATE, reservoirOnly))
        return event::ReservoirSpike{static_cast<std::uint16_t>(a - SPIKE_STATE), static_cast<std::uint8_t>(word)};
    return event::MemoryValue{a, memoryWordData(a, word)};
}

bool MemoryReadoutDecoder::appendDecodedEvents(const tolvane::PacketView& packet,
                                               std::vector<event::OutputEvent>& out)
{
    // The low header byte holds the length minus one, so 0x0D means 14 bytes. The result is capped
    // by the packet's count and the payload maximum, so a header that claims more does not lead
    // past them.
    const std::size_t length = std::min<std::size_t>(
        (packet.header & 0xFF) + 1, std::min<std::uint64_t>(packet.count, tolvane::maxPayloadBytes));
    return appendDecodedEvents(packet, length, out);
}

bool MemoryReadoutDecoder::appendDecodedEvents(const tolvane::PacketView& packet, std::size_t length,
                                               std::vector<event::OutputEvent>& out)
{
    if (ranges_.empty()) return false;
    // Bytes short of a whole word are ignored: 17 bytes give (17 - 6) / 4 = 2 words. The
    // comparison keeps the unsigned subtraction from wrapping on a shorter packet.
    const std::size_t words = length > spi::shortFormHeaderBytes ? (length - spi::shortFormHeaderBytes) / 4 : 0;
    const MemoryRange& range = ranges_[static_cast<std::size_t>(rangeIndex_)];
    const std::size_t left = range.length > wordOffset_ ? range.length - wordOffset_ : 0;
    // The offset lives on between packets. For a range of 100 words and packets of 60, the first
    // packet is taken whole; the second gives 40 words, counts 20 as overrun and ends the range.
    const std::size_t taken = std::min(words, left);
    const ConstSpiPacketBufferAdapter in(packet);
    out.reserve(out.size() + taken);
    for (std::size_t i = 0; i < taken; ++i) {
        const std::uint32_t word = in.readData(spi::shortFormHeaderBytes + 4 * i);
        out.push_back(neuronStateEvent(range.startAddress + wordOffset_, word));
        ++wordOffset_;
    }
    overrunWords_ += words - taken;
    // Tested once per packet, so a packet completes at most one range. After the last range the
    // walk starts again at the first.
    if (wordOffset_ >= range.length) {
        rangeIndex_ = static_cast<std::int32_t>((static_cast<std::size_t>(rangeIndex_) + 1) % ranges_.size());
        wordOffset_ = 0;
    }
    return true;
}

void LinkState::record(const SpiCommand& command, LinkType type)
{
    if (pending_.size() >= maxPending) {
        pending_.pop_front();
        ++statistics_.droppedPending;
    }
    // Only the word count is kept, not the data, because matching a reply needs no more.
    pending_.push_back(
        PendingCommand{type, command.mode, command.startAddress, static_cast<std::uint32_t>(command.data.size())});
}

std::future<event::Version> LinkState::expectVersion()
{
    // Replacing an unanswered promise destroys it, and its future then reports broken_promise. The
    // flag must be cleared along with it, or the new promise would never be set.
    versionPromise_.emplace();
    versionAnswered_ = false;
    return versionPromise_->get_future();
}

LinkStatistics LinkState::statistics() const
{
    LinkStatistics s = statistics_;
    // The decoder keeps its own overrun count; adding it to the copy keeps repeated calls from
    // counting it twice.
    if (decoder_) s.overrunWords += decoder_->overrunWords();
    return s;
}

void LinkState::decodeLinkPacket(const tolvane::PacketView& packet, std::size_t length,
                                 std::vector<event::OutputEvent>& out)
{
    if (length < 4) {
        ++statistics_.shortFrames;
        return;
    }
    const auto type = static_cast<LinkType>(le16(packet, 2));
    const ConstSpiPacketBufferAdapter in(packet);
    // A case that handles its packet returns; a break means the packet is too short for its type
    // and leads to the shortFrames count at the end.
    switch (type) {
    case LinkType::Command:
    case LinkType::NeuronStateRead:
        decodeReply(packet, length, type, out);
        return;
    case LinkType::ReadoutFrame: {
        // Eight 2-byte values from offset 10 end at byte 26. The timestamp takes bytes 4 to 7;
        // bytes 8 and 9 are not read.
        if (length < 26) break;
        event::Readout readout;
        readout.timestamp = in.readData(4);
        readout.neuron_values.reserve(8);
        for (std::size_t i = 0; i < 8; ++i)
            readout.neuron_values.push_back(static_cast<std::int16_t>(in.readInstruction(10 + 2 * i)));
        out.emplace_back(std::move(readout));
        return;
    }
    case LinkType::MemoryReadout:
        if (length < spi::shortFormHeaderBytes) break;
        if (!decoder_ || !decoder_->appendDecodedEvents(packet, length, out)) ++statistics_.unexpectedPackets;
        return;
    case LinkType::VersionRead:
    case LinkType::CommunicationCheck: {
        if (length < spi::shortFormHeaderBytes + 4) break;
        const std::uint32_t word = in.readData(spi::shortFormHeaderBytes);
        const event::Version version{static_cast<std::uint16_t>(word >> 16), static_cast<std::uint16_t>(word)};
        // A version read becomes an event, while a communication check only fulfils the waiting
        // promise. The flag guards against a second reply, since setting a promise twice throws.
        if (type == LinkType::VersionRead) {
            out.emplace_back(version);
        } else if (versionPromise_ && !versionAnswered_) {
            versionPromise_->set_value(version);
            versionAnswered_ = true;
        } else {
            ++statistics_.unexpectedPackets;
        }
        return;
    }
    default:
        ++statistics_.unexpectedPackets;
        return;
    }
    ++statistics_.shortFrames;
}

// The oldest pending command whose link type and instruction words the reply echoes
// takes it; those older were answered by nothing and go.
void LinkState::decodeReply(const tolvane::PacketView& packet, std::size_t length, LinkType type,
                            std::vector<event::OutputEvent>& out)
{
    if (length < spi::shortFormHeaderBytes) {
        ++statistics_.shortFrames;
        return;
    }
    const ConstSpiPacketBufferAdapter in(packet);
    const std::uint16_t instruction = in.readInstruction(4);
    // The long header's fields are read only when all 16 bytes arrived; the zeros otherwise are
    // placeholders that no match relies on.
    const bool longFormHeader = length >= spi::longFormHeaderBytes;
    const std::uint32_t start = longFormHeader ? in.readData(6) : 0;
    const std::uint32_t count = longFormHeader ? in.readData(10) : 0;
    const std::uint16_t mode = longFormHeader ? in.readInstruction(14) : 0;
    const auto matches = [&](const PendingCommand& c) {
        if (c.type != type) return false;
        if (c.startAddress < firstMemoryAddress) {
            // The expected instruction is rebuilt from the record. Only the size of the data
            // counts, so zeros will do: a read of 3 registers from 0x10 must echo 0x4310.
            SpiCommand shortCommand{c.mode, c.startAddress, {}};
            shortCommand.data.resize(c.words);
            return instruction == spi::shortInstruction(shortCommand);
        }
        return longFormHeader && instruction == spi::longFormPrefix && start == c.startAddress && count == c.words &&
               mode == (c.mode == SpiCommand::Mode::Write ? spi::longFormWrite : spi::longFormRead);
    };
    const auto found = std::find_if(pending_.begin(), pending_.end(), matches);
    if (found == pending_.end()) {
        // A long-form reply cut short before its start, count and mode cannot be paired.
        if (instruction == spi::longFormPrefix && !longFormHeader) ++statistics_.shortFrames;
        else ++statistics_.unmatchedReplies;
        return;
    }
    // Copied first, because the erase below destroys the element. A match at index 2 counts two
    // commands as dropped and removes three.
    const PendingCommand command = *found;
    statistics_.droppedPending += static_cast<std::uint64_t>(found - pending_.begin());
    pending_.erase(pending_.begin(), found + 1);

    const std::size_t header = command.startAddress >= firstMemoryAddress ? spi::longFormHeaderBytes
                                                                          : spi::shortFormHeaderBytes;
    // This cannot wrap: a memory command matches only when the long header is complete, and the
    // short header was checked on entry.
    const std::size_t present = (length - header) / 4;
    // Counted before the write returns, so short write replies count too. A long-form read of 8
    // words answered with 38 bytes gives (38 - 16) / 4 = 5 events; the command is already off the
    // queue, so nothing waits for the other three.
    if (present < command.words) ++statistics_.shortReplies;
    if (command.mode == SpiCommand::Mode::Write) return;
    const std::size_t words = std::min<std::size_t>(present, command.words);
    out.reserve(out.size() + words);
    for (std::size_t i = 0; i < words; ++i) {
        const std::uint32_t word = in.readData(header + 4 * i);
        const std::uint32_t address = command.startAddress + static_cast<std::uint32_t>(i);
        if (type == LinkType::NeuronStateRead) out.push_back(neuronStateEvent(address, word));
        else if (command.startAddress >= firstMemoryAddress)
            out.emplace_back(event::MemoryValue{address, memoryWordData(address, word)});
        else out.emplace_back(event::RegisterValue{static_cast<std::uint8_t>(address & 0xFF), word});
    }
}

} // namespace arbel::detail
