#pragma once
// What a program holds of an emulated ocel128 sensor (board.chip() on a plugged ocel128
// test board): the chip base's records and script player, the events the sensor parsed
// as the host's input events, its registers, pixels and filter counters, the words to
// script it with, and the hostile packets it can send. Filed for the FX3 test board with
// chip-set id 7, whose I2C bus carries nothing.
#include <cstdint>
#include <memory>
#include <vector>

#include "emulation/ChipHandle.hpp"
#include "emulation/ChipRegistry.hpp"
#include "kestrum/meta/BaseClasses.hpp"
#include "ocel128/Event.hpp"
#include "ocel128/emulation/Chip.hpp"

namespace ocel128::emulated {

class ChipHandle : public ::emulation::ChipHandleOf<Chip> {
public:
    using ChipHandleOf::ChipHandleOf;

    std::vector<event::InputEvent> inputEvents() const;
    std::uint64_t inputEventCount() const;
    // Waits until the sensor holds n parsed events; false when the time-out passes first.
    bool awaitInputEvents(std::uint64_t n, int timeoutMs) const;
    // The 64 registers, by index.
    std::vector<int> registers() const;
    // (y, x, y, x, ...) in the order the host sent them.
    std::vector<int> killedPixels() const;
    std::vector<int> resetPixels() const;
    // (current, previous) of a filter cell.
    std::vector<int> filterCounters(int y, int x) const;
    bool logicResetReleased() const;
    bool dvsResetReleased() const;
    void setOutputBeforeResets(bool send);

    // The sensor's words; ValueError for a field that does not fit.
    std::uint64_t dvsWord(int layer, bool p, int y, int x, std::uint32_t timestamp) const;
    std::uint64_t filterRecord(int counter, int y, int x, bool previous) const;
    // Hostile output: a packet of whole records or words and then trailing bytes.
    void emitFilterRecords(const std::vector<std::uint64_t>& records, int trailingBytes);
    void emitDvsWords(const std::vector<std::uint64_t>& words, int trailingBytes);
};

} // namespace ocel128::emulated

EMULATION_LINK_CHIPS(ocel128Chips);

KESTRUM_MEMBERS(ocel128::emulated::ChipHandle, "_emulation::Ocel128Chip", (), ());
KESTRUM_BASES(ocel128::emulated::ChipHandle, emulation::ChipHandle);
KESTRUM_FUNCTIONS(ocel128::emulated::ChipHandle,
                  KESTRUM_FUNCTION(inputEvents)
                      .documented("The events the emulated chip parsed from what the host sent, in order."),
                  KESTRUM_FUNCTION(inputEventCount),
                  KESTRUM_WAITING_FUNCTION(awaitInputEvents, "n", "timeout_ms")
                      .documented("Waits until the emulated chip holds n events from the host, at most timeout_ms "
                                  "milliseconds; False when the time ran out."),
                  KESTRUM_FUNCTION(registers)
                      .documented("The emulated sensor's registers, by index."),
                  KESTRUM_FUNCTION(killedPixels)
                      .documented("The pixels the host killed, (y, x, y, x, ...) in order."),
                  KESTRUM_FUNCTION(resetPixels),
                  KESTRUM_FUNCTION(filterCounters, "y", "x")
                      .documented("The (current, previous) counters of the filter cell at y, x."),
                  KESTRUM_FUNCTION(logicResetReleased), KESTRUM_FUNCTION(dvsResetReleased),
                  KESTRUM_FUNCTION(setOutputBeforeResets, "send")
                      .documented("Whether what plays goes out before both resets are released (not by default)."),
                  KESTRUM_FUNCTION(dvsWord, "layer", "p", "y", "x", "timestamp")
                      .documented("The chip's output word of one DVS event, for play; ValueError for a field out of "
                                  "range."),
                  KESTRUM_FUNCTION(filterRecord, "counter", "y", "x", "previous"),
                  KESTRUM_FUNCTION(emitFilterRecords, "records", "trailing_bytes"),
                  KESTRUM_FUNCTION(emitDvsWords, "words", "trailing_bytes"));
