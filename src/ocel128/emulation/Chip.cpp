/*
 * Plays the sensor's side of the link: it parses the host's words, updates its registers, pixels
 * and filter cells, and answers reads. Extended packets enter at onExtended, which cuts them into
 * words and hands pixel and filter words to takePixelWord; both record what they parsed as events.
 * Actions release the two resets, and updateHold derives from them whether the scripted output is
 * held. The emit functions build packets from given words and trailing bytes, and the public
 * getters copy the state under chipMutex.
 */
#include "ocel128/emulation/Chip.hpp"

#include <stdexcept>
#include <string>

namespace ocel128::emulated {

namespace {
constexpr std::uint64_t bits(std::uint64_t word, unsigned low, unsigned width)
{
    // The width must stay below 64, since shifting by the full word size is undefined. For
    // example, bits(0x050012, 16, 6) is 5.
    return (word >> low) & ((std::uint64_t{1} << width) - 1);
}
constexpr std::uint64_t field(std::uint64_t value, unsigned low, unsigned width)
{
    return (value & ((std::uint64_t{1} << width) - 1)) << low;
}

// Heads of the pixel and filter words, bits 40-41.
constexpr std::uint64_t PixelHead = 2, FilterHead = 3;
// What marks a filter record, bits 38-41.
constexpr std::uint64_t FilterMark = 7;

std::uint64_t littleEndian(std::span<const std::uint8_t> bytes)
{
    std::uint64_t word = 0;
    // Takes at most 8 bytes, as a longer span would shift past the word. The bytes 0x34, 0x12 give
    // 0x1234, and an empty span gives 0.
    for (std::size_t b = 0; b < bytes.size(); ++b) word |= std::uint64_t{bytes[b]} << (8 * b);
    return word;
}
} // namespace

namespace words {
std::uint64_t dvs(std::uint8_t layer, bool p, std::uint8_t y, std::uint8_t x, std::uint32_t timestamp)
{
    // For layer 1, p true, y 2, x 3 and timestamp 1, the low 32 bits are 0x01004103 and the high
    // 32 bits are 1.
    return field(timestamp, 32, 32) | field(layer, 24, 4) | field(p ? 1 : 0, 14, 1) | field(y, 7, 7) | field(x, 0, 7);
}
std::uint64_t filterRecord(std::uint16_t counter, std::uint8_t y, std::uint8_t x, bool previous)
{
    return field(FilterMark, 38, 4) | field(previous ? 1 : 0, 31, 1) | field(counter, 15, 16) | field(y, 7, 7) |
           field(x, 0, 7);
}
std::uint64_t registerValue(std::uint8_t index, std::uint8_t data) { return field(index, 16, 6) | field(data, 0, 8); }
} // namespace words

Chip::Chip() : ChipModule(ModuleId, OutputWordBytes) { holdOutput(true); }

void Chip::record(event::InputEvent event)
{
    // Counted apart from the list because clearOwnRecords empties the list while this total goes
    // on; awaitInputEvents waits on the total.
    ++inputEvents_;
    keep(events_, std::move(event));
}

void Chip::onExtended(std::uint8_t code, std::span<const std::uint8_t> payload)
{
    std::size_t bytes = 0;
    switch (code) {
    case PixelExtension: bytes = PixelWordBytes; break;
    case RegisterWriteExtension: bytes = RegisterWriteBytes; break;
    case RegisterReadExtension: bytes = RegisterReadBytes; break;
    default: return ChipModule::onExtended(code, payload);
    }
    if (payload.size() % bytes != 0)
        protocolError("a packet of extension " + std::to_string(code) + " with " + std::to_string(payload.size()) +
                          " bytes, not whole words of " + std::to_string(bytes),
                      code);
    // The bound admits whole words only: with 4-byte words and 10 bytes the loop ends after two.
    // An empty packet passes the check above and yields no word.
    for (std::size_t at = 0; at + bytes <= payload.size(); at += bytes) {
        const std::uint64_t word = littleEndian(payload.subspan(at, bytes));
        if (code == PixelExtension) {
            takePixelWord(word);
        } else if (code == RegisterWriteExtension) {
            // Six bits give 0 to 63, exactly the range of registers_, so the index needs no
            // further bounds check.
            const auto index = static_cast<std::uint8_t>(bits(word, 16, 6));
            const auto data = static_cast<std::uint8_t>(bits(word, 0, 8));
            registers_[index] = data;
            record(event::WriteRegisterValue{index, data});
        } else {
            const auto index = static_cast<std::uint8_t>(bits(word, 0, 6));
            record(event::ReadRegisterValue{index});
            // Answers with the register as it stands now, so a write handled earlier is already
            // visible; a register not yet written reads 0.
            replyExtended(RegisterValueExtension, words::registerValue(index, registers_[index]), RegisterValueBytes);
        }
    }
}

void Chip::takePixelWord(std::uint64_t word)
{
    const auto y = static_cast<std::uint8_t>(bits(word, 7, 7));
    const auto x = static_cast<std::uint8_t>(bits(word, 0, 7));
    switch (bits(word, 40, 2)) {
    case PixelHead:
        if (bits(word, 14, 1)) {
            keep(reset_, std::make_pair(y, x));
            record(event::ResetSensorPixel{y, x});
        } else {
            keep(killed_, std::make_pair(y, x));
            record(event::KillSensorPixel{y, x});
        }
        return;
    case FilterHead: {
        // The lookup creates a missing cell with both counters 0, so reading an untouched cell
        // answers two zero counters and leaves an entry behind.
        auto& cell = filters_[{y, x}];
        if (bits(word, 33, 1)) {
            const auto counter = static_cast<std::uint16_t>(bits(word, 15, 16));
            // The old value has to move before it is overwritten: writing 5 and then 9 leaves
            // current 9 and previous 5.
            cell.previous = cell.current;
            cell.current = counter;
            record(event::WriteFilterValue{counter, y, x});
        } else {
            record(event::ReadFilterValue{y, x});
            replyExtended(FilterRecordExtension, words::filterRecord(cell.current, y, x, false), FilterRecordBytes);
            replyExtended(FilterRecordExtension, words::filterRecord(cell.previous, y, x, true), FilterRecordBytes);
        }
        return;
    }
    default:
        protocolError("a pixel or filter word of head " + std::to_string(bits(word, 40, 2)),
                      static_cast<std::uint32_t>(word));
        return;
    }
}

void Chip::onAction(std::uint16_t action)
{
    // The flags are set here and not cleared again, so the releases may come in either order and
    // repeats change nothing.
    if (action == LogicResetRelease) logicReleased_ = true;
    else if (action == DvsResetRelease) dvsReleased_ = true;
    updateHold();
}

// Holds until both resets are released, unless outputBeforeResets_ lifts the hold. It takes no
// lock itself; setOutputBeforeResets calls it with chipMutex held.
void Chip::updateHold() { holdOutput(!outputBeforeResets_ && !(logicReleased_ && dvsReleased_)); }

void Chip::setOutputBeforeResets(bool send)
{
    std::lock_guard lock(chipMutex());
    outputBeforeResets_ = send;
    updateHold();
}

void Chip::emitWithTrail(std::uint32_t format, std::uint8_t extension, std::span<const std::uint64_t> words,
                         std::size_t bytesPerWord, std::size_t trailingBytes)
{
    std::vector<std::uint8_t> payload;
    // The lowest byte goes first, and the part of a word above bytesPerWord is left out: a filter
    // record sends its low 6 bytes.
    for (const auto word : words)
        for (std::size_t b = 0; b < bytesPerWord; ++b) payload.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
    payload.insert(payload.end(), trailingBytes, 0xA5);
    // Trailing bytes count too: 32 DVS words already fill the 256 bytes, so one trailing byte more
    // makes this throw.
    if (payload.empty() || payload.size() > MaxPayloadBytes)
        throw std::invalid_argument("a packet holds 1 to 256 bytes, not " + std::to_string(payload.size()));
    emitPacket(format, extension, payload);
}

void Chip::emitFilterRecords(std::span<const std::uint64_t> records, std::size_t trailingBytes)
{
    emitWithTrail(::emulation::linkword::ExtendedFormat, FilterRecordExtension, records, FilterRecordBytes,
                  trailingBytes);
}

void Chip::emitDvsWords(std::span<const std::uint64_t> words, std::size_t trailingBytes)
{
    emitWithTrail(::emulation::linkword::RawFormat, 0, words, OutputWordBytes, trailingBytes);
}

void Chip::clearOwnRecords()
{
    letGo(events_);
}

bool Chip::awaitInputEvents(std::uint64_t n, std::chrono::milliseconds timeout) const
{
    return awaitCondition(timeout, [&] { return inputEvents_ >= n; });
}

std::vector<event::InputEvent> Chip::inputEvents() const
{
    std::lock_guard lock(chipMutex());
    return events_;
}

std::uint64_t Chip::inputEventCount() const
{
    std::lock_guard lock(chipMutex());
    return inputEvents_;
}

std::array<std::uint8_t, Chip::RegisterCount> Chip::registers() const
{
    std::lock_guard lock(chipMutex());
    return registers_;
}

std::vector<std::pair<std::uint8_t, std::uint8_t>> Chip::killedPixels() const
{
    std::lock_guard lock(chipMutex());
    return killed_;
}

std::vector<std::pair<std::uint8_t, std::uint8_t>> Chip::resetPixels() const
{
    std::lock_guard lock(chipMutex());
    return reset_;
}

Chip::Counters Chip::filterCounters(std::uint8_t y, std::uint8_t x) const
{
    std::lock_guard lock(chipMutex());
    // Uses find so that asking does not create a cell, unlike the packet path; an unknown cell
    // reports zeros.
    const auto it = filters_.find({y, x});
    return it == filters_.end() ? Counters{} : it->second;
}

bool Chip::logicResetReleased() const
{
    std::lock_guard lock(chipMutex());
    return logicReleased_;
}

bool Chip::dvsResetReleased() const
{
    std::lock_guard lock(chipMutex());
    return dvsReleased_;
}

} // namespace ocel128::emulated
