/*
 * Turns calls made with plain ints and vectors into calls on the emulated chip behind chip_, and
 * the chip's answers back into ints. The getters ask the chip at each call and return vectors of
 * their own, so an earlier result does not follow later changes. Coordinates, layers, counters and
 * trailing-byte counts pass through inRange first, which holds them to their limits and narrows
 * them to the type the callee takes.
 */
#include "ocel128/emulation/ChipHandle.hpp"

#include "emulation/PluggedUsbDevice.hpp"

namespace ocel128::emulated {

namespace {
// Lays the pairs end to end, y before x: pixels (3, 5) and (7, 1) become 3, 5, 7, 1. No pixels
// give an empty vector.
std::vector<int> flat(const std::vector<std::pair<std::uint8_t, std::uint8_t>>& pixels)
{
    std::vector<int> out;
    for (const auto& [y, x] : pixels) {
        out.push_back(y);
        out.push_back(x);
    }
    return out;
}
using ::emulation::inRange;
} // namespace

std::vector<event::InputEvent> ChipHandle::inputEvents() const { return chip_->inputEvents(); }

std::uint64_t ChipHandle::inputEventCount() const { return chip_->inputEventCount(); }

bool ChipHandle::awaitInputEvents(std::uint64_t n, int timeoutMs) const
{
    return chip_->awaitInputEvents(n, timeout(timeoutMs));
}

std::vector<int> ChipHandle::registers() const
{
    const auto values = chip_->registers();
    return {values.begin(), values.end()};
}

std::vector<int> ChipHandle::killedPixels() const { return flat(chip_->killedPixels()); }

std::vector<int> ChipHandle::resetPixels() const { return flat(chip_->resetPixels()); }

std::vector<int> ChipHandle::filterCounters(int y, int x) const
{
    // The check runs while the coordinates are still ints: a bare cast to uint8_t would turn 256
    // into 0 and name another cell.
    const auto cell = chip_->filterCounters(inRange<std::uint8_t>(y, 0, 127, "y"), inRange<std::uint8_t>(x, 0, 127, "x"));
    return {cell.current, cell.previous};
}

bool ChipHandle::logicResetReleased() const { return chip_->logicResetReleased(); }

bool ChipHandle::dvsResetReleased() const { return chip_->dvsResetReleased(); }

void ChipHandle::setOutputBeforeResets(bool send) { chip_->setOutputBeforeResets(send); }

std::uint64_t ChipHandle::dvsWord(int layer, bool p, int y, int x, std::uint32_t timestamp) const
{
    return words::dvs(inRange<std::uint8_t>(layer, 0, 15, "layer"), p, inRange<std::uint8_t>(y, 0, 127, "y"),
                      inRange<std::uint8_t>(x, 0, 127, "x"), timestamp);
}

std::uint64_t ChipHandle::filterRecord(int counter, int y, int x, bool previous) const
{
    return words::filterRecord(inRange<std::uint16_t>(counter, 0, 65535, "counter"),
                               inRange<std::uint8_t>(y, 0, 127, "y"), inRange<std::uint8_t>(x, 0, 127, "x"), previous);
}

void ChipHandle::emitFilterRecords(const std::vector<std::uint64_t>& records, int trailingBytes)
{
    chip_->emitFilterRecords(records, inRange<std::size_t>(trailingBytes, 0, 5, "trailing bytes"));
}

void ChipHandle::emitDvsWords(const std::vector<std::uint64_t>& words, int trailingBytes)
{
    // At most 7 trailing bytes, one fewer than a 64-bit word holds, so the tail cannot pass for
    // another whole word.
    chip_->emitDvsWords(words, inRange<std::size_t>(trailingBytes, 0, 7, "trailing bytes"));
}

} // namespace ocel128::emulated

// The ocel128 test board's FX3 board: no I2C chips, the sensor at module 2.
const ::emulation::ChipRegistration ocel128Chips{
    {::emulation::fx3ChipSet(ocel128::emulated::Chip::ChipSetId),
     {"Ocel128Testboard", ::emulation::BoardLayout{std::vector<::emulation::I2cChip>{}, true},
      &::emulation::installChip<ocel128::emulated::Chip, ocel128::emulated::ChipHandle>}},
};
