/*
 * Emulates the board's module together with the chip behind it. Host packets reach the on...
 * handlers, which change module registers, chip registers, memory and records. Link requests pass
 * through takeRequest to readWord or writeWord and leave through answer, while a readout action
 * sends the enabled memory slots and then one frame. Slots and the enable mask must therefore be
 * written before the action that triggers a readout. The handlers take no lock here, whereas the
 * accessors in the last section hold chipMutex() around the same state.
 */
#include "arbel/emulation/Chip.hpp"
#include "emulation/Wire.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace arbel::emulated {

namespace {

// Link types of the SPI link packets (payload bytes 2-3).
constexpr std::uint16_t CommandType = 0, ReadoutFrameType = 2, MemoryReadoutType = 4, RawSpiType = 0x100,
                        VersionReadType = 0x101, CheckType = 0x102, NeuronStateType = 0x103;
// Module registers and actions.
constexpr std::uint16_t SlotBase = 112, EnableRegister = 132, PowerRegister = 82, ModeRegister = 64;
constexpr std::uint16_t TimestampLow = 144, TimestampHigh = 145, TimestampLoad = 146;
constexpr std::uint16_t ReleaseReset = 0, AssertReset = 1, TriggerReadout = 2;
constexpr std::uint8_t ProcessingRegister = 9, LayerSizesRegister = 2;
// The same word address as memory::V_MEM_STATE in Translation.hpp. The readout frame finds the
// output neurons from here, just past the reservoir.
constexpr std::uint32_t MembranePotentials = 0x85D8;

using emulation::le16;
std::uint16_t be16(std::span<const std::uint8_t> p, std::size_t at)
{
    return static_cast<std::uint16_t>(p[at] << 8 | p[at + 1]);
}
std::uint32_t be32(std::span<const std::uint8_t> p, std::size_t at)
{
    // Each byte is widened before its shift, since a byte of 0x80 or more moved up 24 bits would
    // reach the sign bit of an int. The caller checks that four bytes exist.
    return std::uint32_t{p[at]} << 24 | std::uint32_t{p[at + 1]} << 16 | std::uint32_t{p[at + 2]} << 8 | p[at + 3];
}
void putBe32(std::vector<std::uint8_t>& out, std::uint32_t word)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(word >> shift));
}

} // namespace

// The layout onRaw takes apart again: neuron 5 at time 2 gives 0x0000000200000005. Bits 8 to 31
// stay zero.
std::uint64_t spikeWord(std::uint8_t neuronId, std::uint32_t timestamp)
{
    return std::uint64_t{timestamp} << 32 | neuronId;
}

Chip::Chip() : ChipModule(ModuleId, SpikeWordBytes) {}

// ---- What the host sends ----

void Chip::onRaw(std::span<const std::uint8_t> payload)
{
    if (payload.size() % SpikeWordBytes != 0)
        protocolError("a spike packet of " + std::to_string(payload.size()) + " bytes", 0);
    // If protocolError returns, the whole words are still taken; the loop condition leaves an
    // incomplete tail unread.
    for (std::size_t at = 0; at + SpikeWordBytes <= payload.size(); at += SpikeWordBytes) {
        std::uint64_t word = 0;
        // Spike words arrive lowest byte first, unlike the register and memory words of link
        // requests, which are big-endian.
        for (std::size_t b = 0; b < SpikeWordBytes; ++b) word |= std::uint64_t{payload[at + b]} << (8 * b);
        // Counted apart from the kept list, because clearOwnRecords lets the list go but leaves
        // this total alone.
        ++spikeCount_;
        keep(spikes_, event::InputEvent{event::Spike{static_cast<std::uint8_t>(word),
                                                     static_cast<std::uint32_t>(word >> 32)}});
    }
}

void Chip::onRegisterWrite(std::uint16_t address, std::uint16_t value)
{
    // A write past the register array is ignored without a protocol error.
    if (address < moduleRegisters_.size()) moduleRegisters_[address] = value;
    // The two halves have no effect until 1 is written to the load register, so they must be
    // written first. Low 2 and high 1 load 0x00010002.
    if (address == TimestampLoad && value == 1)
        timestamp_ = std::uint32_t{moduleRegisters_[TimestampHigh]} << 16 | moduleRegisters_[TimestampLow];
}

void Chip::onAction(std::uint16_t action)
{
    // Reset is only a recorded flag: asserting it clears neither registers nor memory.
    switch (action) {
    case ReleaseReset: reset_ = false; break;
    case AssertReset: reset_ = true; break;
    case TriggerReadout: sendReadout(); break;
    default: protocolError("an unknown action", action); break;
    }
}

void Chip::onExtended(std::uint8_t code, std::span<const std::uint8_t> payload)
{
    if (code != LinkExtension) return ChipModule::onExtended(code, payload);
    if (payload.size() < 4) return protocolError("a link packet of " + std::to_string(payload.size()) + " bytes", code);
    const std::uint16_t type = le16(payload, 2);
    switch (type) {
    // Raw bytes are only recorded. They get no reply and do not count as requests.
    case RawSpiType: rawSpi_.insert(rawSpi_.end(), payload.begin() + 4, payload.end()); return;
    case CommandType:
    case VersionReadType:
    case CheckType:
    case NeuronStateType: takeRequest(payload); return;
    default: protocolError("a link packet of type " + std::to_string(type), type);
    }
}

// Short form: instruction at 4 (bits 0-7 register, 8-12 count, 14 burst, 15 write),
// words from 6. Long form: the prefix 0xC20A, start and count, the mode word (bit 13
// set; bit 15 write), words from 16.
void Chip::takeRequest(std::span<const std::uint8_t> payload)
{
    if (payload.size() < 6) return protocolError("a request of " + std::to_string(payload.size()) + " bytes", 0);
    const std::uint16_t instruction = be16(payload, 4);
    // The size test comes first so that bytes 14 and 15 exist when read. Without the mode bit,
    // 0xC20A is an ordinary short instruction: a burst write of 2 registers from register 10.
    const bool longForm = instruction == 0xC20A && payload.size() >= 16 && (be16(payload, 14) & 0x2000) != 0;
    std::uint32_t start = 0, count = 0;
    std::size_t header = 6;
    bool write = false;
    if (longForm) {
        start = be32(payload, 6);
        count = be32(payload, 10);
        write = (be16(payload, 14) & 0x8000) != 0;
        header = 16;
    } else {
        start = instruction & 0xFF;
        // Without the burst bit the count field is ignored and one word is meant. A burst of 0 is
        // accepted and answered with the header alone.
        count = (instruction & 0x4000) ? (instruction >> 8) & 0x1F : 1;
        write = (instruction & 0x8000) != 0;
    }
    // Reads must carry their words too, as room for the answer. The 64-bit product keeps a huge
    // long-form count from wrapping to a small size.
    if (payload.size() < header + 4ull * count)
        return protocolError("a request of " + std::to_string(count) + " words in " + std::to_string(payload.size()) +
                                 " bytes",
                             instruction);
    ++requests_;
    // The reply opens with the request's own header, so it carries the same link type and
    // instruction back.
    std::vector<std::uint8_t> reply(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(header));
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t address = start + i;
        // Checked word by word: a run of 10 from register 250 stops at the seventh word. The
        // earlier writes stay and the request stays counted, but no reply goes out.
        if (!longForm && address > 0xFF) return protocolError("a register run past register 255", instruction);
        if (write) {
            const std::uint32_t word = be32(payload, header + 4 * i);
            writeWord(address, word);
            putBe32(reply, word);
        } else {
            putBe32(reply, readWord(address));
        }
    }
    answer(std::move(reply));
}

std::uint32_t Chip::readWord(std::uint32_t address)
{
    // Register 0 reads as the version word, so a value written there is stored but never read
    // back.
    if (address < 256) return address == 0 ? versionWord_ : registers_[address];
    if (address >= MemoryWords) {
        protocolError("a read past the chip's memory", address);
        return 0;
    }
    return memory_[address];
}

void Chip::writeWord(std::uint32_t address, std::uint32_t word)
{
    if (address < 256) {
        registers_[address] = word;
        // Each write with bit 4 set is one processing step, with no need to clear the bit in
        // between. The time stamp advances by one along with it.
        if (address == ProcessingRegister && (word & 16) != 0) {
            ++steps_;
            ++timestamp_;
        }
        return;
    }
    if (address >= MemoryWords) return protocolError("a write past the chip's memory", address);
    memory_[address] = word;
}

void Chip::answer(std::vector<std::uint8_t> payload)
{
    // Tested before the drop count, so a silent chip does not use up pending drops.
    if (silent_) return;
    if (dropReplies_ > 0) {
        --dropReplies_;
        return;
    }
    // At least one byte survives. With 4 bytes to cut, a 10-byte reply keeps 6; with 100 to cut,
    // it keeps 1.
    payload.resize(payload.size() - std::min<std::size_t>(truncateBytes_, payload.size() - 1));
    replyPacket(0x4000, LinkExtension, std::move(payload));
}

// The enabled slots in order, each in packets of at most 62 words, then the frame.
void Chip::sendReadout()
{
    // Readout packets bypass answer, so silence, dropping and truncation do not affect them.
    ++readouts_;
    const std::uint16_t mask = moduleRegisters_[EnableRegister];
    // Six header bytes and 62 words make 254 bytes; a 63rd word would exceed 256.
    constexpr std::size_t wordsPerPacket = (256 - 6) / 4;
    for (std::size_t slot = 0; slot < ReadoutSlots; ++slot) {
        if (!(mask & (1u << slot))) continue;
        // Four registers per slot: start low, start high, length low, length high. Slot 2 begins
        // at register 120.
        const std::uint16_t base = static_cast<std::uint16_t>(SlotBase + 4 * slot);
        const std::uint32_t start = std::uint32_t{moduleRegisters_[base + 1]} << 16 | moduleRegisters_[base];
        const std::uint32_t length = std::uint32_t{moduleRegisters_[base + 3]} << 16 | moduleRegisters_[base + 2];
        // A slot of 100 words goes out as packets of 62 and 38; an enabled slot of length 0 sends
        // none.
        for (std::uint32_t at = 0; at < length; at += wordsPerPacket) {
            std::vector<std::uint8_t> packet{0, 0, MemoryReadoutType, 0, 0, 0};
            const std::uint32_t n = std::min<std::uint32_t>(wordsPerPacket, length - at);
            for (std::uint32_t i = 0; i < n; ++i) putBe32(packet, readWord(start + at + i));
            replyPacket(0x4000, LinkExtension, std::move(packet));
        }
    }
    const std::uint32_t sizes = registers_[LayerSizesRegister];
    // Both size fields hold the size less one: 0x20630000 means 100 reservoir neurons and 3
    // outputs.
    const std::uint32_t reservoir = ((sizes >> 16) & 0x3FF) + 1, outputs = ((sizes >> 28) & 7) + 1;
    std::vector<std::uint8_t> frame{0, 0, ReadoutFrameType, 0};
    putBe32(frame, timestamp_);
    frame.insert(frame.end(), {0, 0});
    for (std::uint32_t k = 0; k < 8; ++k) {
        // Unused outputs are sent as zero, so the frame always has eight values. Only the low 16
        // bits of each word are sent, high byte first.
        const std::uint32_t word = k < outputs ? readWord(MembranePotentials + reservoir + k) : 0;
        frame.push_back(static_cast<std::uint8_t>(word >> 8));
        frame.push_back(static_cast<std::uint8_t>(word));
    }
    replyPacket(0x4000, LinkExtension, std::move(frame));
}

namespace {
// Every output word carries a time stamp.
bool carriesStamp(std::uint32_t) { return true; }
} // namespace

::emulation::ChipModule::Stamp Chip::stamper() const { return &stampHighHalf<carriesStamp>; }

// The counters are left running, so the await functions keep comparing against totals.
void Chip::clearOwnRecords()
{
    letGo(spikes_);
    letGo(rawSpi_);
}

// ---- Reading it from outside ----

std::vector<event::InputEvent> Chip::inputSpikes() const
{
    std::lock_guard lock(chipMutex());
    return spikes_;
}
std::uint64_t Chip::inputSpikeCount() const
{
    std::lock_guard lock(chipMutex());
    return spikeCount_;
}
// Here and in the other await functions, n is a running total, not a number of further events. To
// wait for one more, read the count first and add one.
bool Chip::awaitInputSpikes(std::uint64_t n, std::chrono::milliseconds timeout) const
{
    return awaitCondition(timeout, [&] { return spikeCount_ >= n; });
}
std::vector<std::uint8_t> Chip::rawSpiBytes() const
{
    std::lock_guard lock(chipMutex());
    return rawSpi_;
}
// Counts requests that passed the length check, including those whose reply was silenced, dropped
// or refused midway.
std::uint64_t Chip::spiRequests() const
{
    std::lock_guard lock(chipMutex());
    return requests_;
}
bool Chip::awaitSpiRequests(std::uint64_t n, std::chrono::milliseconds timeout) const
{
    return awaitCondition(timeout, [&] { return requests_ >= n; });
}
std::uint32_t Chip::chipRegister(std::uint8_t address) const
{
    std::lock_guard lock(chipMutex());
    return address == 0 ? versionWord_ : registers_[address];
}
std::uint32_t Chip::memoryWord(std::uint32_t address) const
{
    std::lock_guard lock(chipMutex());
    if (address < 256 || address >= MemoryWords)
        throw std::out_of_range("the chip's memory holds words 256 to " + std::to_string(MemoryWords - 1) + ", not " +
                                std::to_string(address));
    return memory_[address];
}
// Stores directly, without a protocol error or a processing step. Registers are out of reach here,
// as addresses below 256 throw.
void Chip::setMemoryWord(std::uint32_t address, std::uint32_t word)
{
    std::lock_guard lock(chipMutex());
    if (address < 256 || address >= MemoryWords)
        throw std::out_of_range("the chip's memory holds words 256 to " + std::to_string(MemoryWords - 1) + ", not " +
                                std::to_string(address));
    memory_[address] = word;
}
std::uint64_t Chip::processingSteps() const
{
    std::lock_guard lock(chipMutex());
    return steps_;
}
bool Chip::awaitProcessingSteps(std::uint64_t n, std::chrono::milliseconds timeout) const
{
    return awaitCondition(timeout, [&] { return steps_ >= n; });
}
std::uint64_t Chip::readoutsSent() const
{
    std::lock_guard lock(chipMutex());
    return readouts_;
}
bool Chip::awaitReadouts(std::uint64_t n, std::chrono::milliseconds timeout) const
{
    return awaitCondition(timeout, [&] { return readouts_ >= n; });
}
// Decodes the same registers as sendReadout. One lock covers all slots, so the halves of an
// address belong together.
std::array<Chip::Slot, Chip::ReadoutSlots> Chip::readoutSlots() const
{
    std::lock_guard lock(chipMutex());
    std::array<Slot, ReadoutSlots> slots{};
    for (std::size_t i = 0; i < ReadoutSlots; ++i) {
        const std::size_t base = SlotBase + 4 * i;
        slots[i] = Slot{std::uint32_t{moduleRegisters_[base + 1]} << 16 | moduleRegisters_[base],
                        std::uint32_t{moduleRegisters_[base + 3]} << 16 | moduleRegisters_[base + 2],
                        (moduleRegisters_[EnableRegister] & (1u << i)) != 0};
    }
    return slots;
}
bool Chip::resetAsserted() const
{
    std::lock_guard lock(chipMutex());
    return reset_;
}
bool Chip::powered() const
{
    std::lock_guard lock(chipMutex());
    // The whole register must equal 3; 1 or 7 does not count as powered.
    return moduleRegisters_[PowerRegister] == 3;
}
std::uint16_t Chip::operationMode() const
{
    std::lock_guard lock(chipMutex());
    return moduleRegisters_[ModeRegister];
}
std::uint32_t Chip::timestamp() const
{
    std::lock_guard lock(chipMutex());
    return timestamp_;
}
void Chip::setVersionWord(std::uint32_t word)
{
    std::lock_guard lock(chipMutex());
    versionWord_ = word;
}
void Chip::setSilent(bool silent)
{
    std::lock_guard lock(chipMutex());
    silent_ = silent;
}
// Replaces what is left of an earlier count rather than adding to it.
void Chip::dropNextReplies(std::uint32_t n)
{
    std::lock_guard lock(chipMutex());
    dropReplies_ = n;
}
// Stays in force for every later reply until set again, unlike the drop count, which runs down.
void Chip::setTruncatedReplies(std::uint32_t bytes)
{
    std::lock_guard lock(chipMutex());
    truncateBytes_ = bytes;
}

} // namespace arbel::emulated
