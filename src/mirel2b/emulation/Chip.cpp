/*
 * Packs the DVS filter's output words and keeps the emulated chip's filter cells: a write stores a
 * counter under (y, x), a read replies with it, and both are recorded as events.
 */
#include "mirel2b/emulation/Chip.hpp"

template class chip::cnn::emulated::Chip<mirel2b::emulated::InputWords>;

namespace mirel2b::emulated {

namespace words {

std::uint64_t filterCurrent(std::uint16_t counter) { return withKind(10, 4u << 19 | counter); }

std::uint64_t filterDvs(bool p, std::uint8_t y, std::uint8_t x)
{
    // The masks stop a large x from spilling into y, or y into p: x = 128 becomes 0.
    return withKind(10, 6u << 19 | (p ? 1u : 0u) << 14 | (y & 0x7Fu) << 7 | (x & 0x7Fu));
}

} // namespace words

void Chip::takeOwnData(unsigned operation, std::uint32_t pointer, std::uint32_t word)
{
    // Pointer 259 is 2 * 128 + 3, so y = 2 and x = 3.
    const auto y = static_cast<std::uint8_t>(bits(pointer, 7, 7));
    const auto x = static_cast<std::uint8_t>(bits(pointer, 0, 7));
    if (operation == 1) {
        const auto data = static_cast<std::uint16_t>(bits(word, 0, 16));
        filterCells_[{y, x}] = data;
        record(event::WriteFilterValue{x, y, data});
    } else {
        // A cell without an entry is answered with 0.
        record(event::ReadFilterValue{x, y});
        // The cell's current counter answers a filter read.
        reply(words::filterCurrent(lookUp(filterCells_, PixelKey{y, x}).value_or(0)));
    }
}

std::optional<std::uint16_t> Chip::filterCell(std::uint8_t y, std::uint8_t x) const
{
    std::lock_guard lock(chipMutex());
    return lookUp(filterCells_, PixelKey{y, x});
}

} // namespace mirel2b::emulated
