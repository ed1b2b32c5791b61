#pragma once
// An emulated ocel128 sensor behind its FPGA module (module 2) on an emulated board link.
// It is written from the word layouts alone, so that it checks the host's side instead
// of sharing its code. It takes the three kinds of words the host sends (pixel and
// filter words, 6 bytes, extension 1; register writes, 4 bytes, extension 3; register
// reads, 2 bytes, extension 4), keeps the sensor's 64 eight-bit registers, its killed and
// reset pixels and its filter counters, and answers register reads with register-value
// words (extension 8) and filter reads with filter records (extension 1). Its DVS output
// is a played script of 8-byte words in raw packets; by default the script waits until
// the host has released both the logic and the DVS reset, as the sensor sends nothing
// before. Records, waits and the player come with the chip base.
//
// Where the sensor's behaviour is not given by its words, this chip decides:
//   - a filter read is answered with two records of the cell, its current counter and
//     then its previous one (bit 31 set), in one packet;
//   - a filter write moves the cell's current counter to its previous one;
//   - register reads are answered whether or not the resets were released;
//   - action 1 releases the logic reset, action 3 the DVS reset; other actions are kept only.
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "emulation/ChipModule.hpp"
#include "ocel128/Event.hpp"

namespace ocel128::emulated {

// The sensor's output words, built from their bit fields; fields are cut to their widths.
namespace words {
std::uint64_t dvs(std::uint8_t layer, bool p, std::uint8_t y, std::uint8_t x, std::uint32_t timestamp);
std::uint64_t filterRecord(std::uint16_t counter, std::uint8_t y, std::uint8_t x, bool previous);
std::uint64_t registerValue(std::uint8_t index, std::uint8_t data);
} // namespace words

class Chip : public ::emulation::ChipModule {
public:
    static constexpr unsigned ModuleId = 2;
    // The daughter-board chip-set id of an ocel128 test board.
    static constexpr std::uint8_t ChipSetId = 7;
    static constexpr std::size_t OutputWordBytes = 8;
    static constexpr std::uint8_t PixelExtension = 1, RegisterWriteExtension = 3, RegisterReadExtension = 4;
    static constexpr std::uint8_t FilterRecordExtension = 1, RegisterValueExtension = 8;
    static constexpr std::size_t PixelWordBytes = 6, RegisterWriteBytes = 4, RegisterReadBytes = 2;
    static constexpr std::size_t FilterRecordBytes = 6, RegisterValueBytes = 4;
    static constexpr std::uint16_t LogicResetRelease = 1, DvsResetRelease = 3;
    static constexpr std::size_t RegisterCount = 64;

    struct Counters {
        std::uint16_t current = 0;
        std::uint16_t previous = 0;
        bool operator==(const Counters&) const = default;
    };

    Chip();

    // The events the sensor parsed from the host's words, in order, as the host's records.
    std::vector<event::InputEvent> inputEvents() const;
    std::uint64_t inputEventCount() const;
    // Waits until the sensor has parsed n input events; false when the time-out passes first.
    bool awaitInputEvents(std::uint64_t n, std::chrono::milliseconds timeout) const;

    // ---- The sensor's state ----
    std::array<std::uint8_t, RegisterCount> registers() const;
    // Pixels killed and reset, (y, x), in the order the host sent them.
    std::vector<std::pair<std::uint8_t, std::uint8_t>> killedPixels() const;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> resetPixels() const;
    Counters filterCounters(std::uint8_t y, std::uint8_t x) const;
    bool logicResetReleased() const;
    bool dvsResetReleased() const;
    // Whether a played script sends before both resets are released (not by default).
    void setOutputBeforeResets(bool send);

    // ---- Output the host must cope with ----
    // One extension-1 packet of these 6-byte records (filter values or not) and then
    // `trailingBytes` more bytes of no whole record.
    void emitFilterRecords(std::span<const std::uint64_t> records, std::size_t trailingBytes);
    // One raw packet of these 8-byte words and then `trailingBytes` more bytes.
    void emitDvsWords(std::span<const std::uint64_t> words, std::size_t trailingBytes);

protected:
    void onAction(std::uint16_t action) override;
    void onExtended(std::uint8_t code, std::span<const std::uint8_t> payload) override;
    void clearOwnRecords() override;

private:
    void takePixelWord(std::uint64_t word);
    void record(event::InputEvent event);
    void updateHold();
    void emitWithTrail(std::uint32_t format, std::uint8_t extension, std::span<const std::uint64_t> words,
                       std::size_t bytesPerWord, std::size_t trailingBytes);

    std::vector<event::InputEvent> events_;
    std::uint64_t inputEvents_ = 0;
    std::array<std::uint8_t, RegisterCount> registers_{};
    std::vector<std::pair<std::uint8_t, std::uint8_t>> killed_, reset_;
    std::map<std::pair<std::uint8_t, std::uint8_t>, Counters> filters_;
    bool logicReleased_ = false;
    bool dvsReleased_ = false;
    bool outputBeforeResets_ = false;
};

} // namespace ocel128::emulated
