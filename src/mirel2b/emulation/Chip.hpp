#pragma once
// The emulated mirel2b chip: the CNN chips' emulated chip (chip/cnn/emulation/Chip.hpp)
// over mirel2b's input-interface words, behind module 2 of the test board's FX3 board,
// with the DVS filter's cells of its own: filter runs closed by their last pointer
// write the cells, and a filter read is answered with a current-counter word of the cell.
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "chip/cnn/emulation/Chip.hpp"
#include "mirel2b/Event.hpp"

namespace mirel2b::emulated {

// The chip's 64-bit output words: every CNN chip's, and the DVS filter's of this one.
// Fields are cut to their widths.
namespace words {
using namespace ::chip::cnn::emulated::words;
std::uint64_t filterCurrent(std::uint16_t counter);
std::uint64_t filterDvs(bool p, std::uint8_t y, std::uint8_t x);
} // namespace words

// mirel2b's input-interface words: lock words whose bit 11 clears the pointer lock, bit
// 12 the command lock and bit 13 the memory and register enables, which end a register
// and memory sequence. The last data word under a router pointer that changes next is
// framed by the pointer lock cleared alone. Bits 6-9 of an asynchronous command are its
// target: 10 the DVS filter's cells, 12 the router input, 14 the sensor pixels, any
// other a layer's memories by its operation (bits 3-5).
struct InputWords {
    using InputEvent = event::InputEvent;
    using Command = ::chip::cnn::emulated::Command;
    using Access = ::chip::cnn::emulated::Access;

    // The daughter-board chip-set id of a mirel2b test board.
    static constexpr std::uint8_t chipSetId = 8;
    // CNN layers 0 to 8 have memories.
    static constexpr std::uint8_t layerCount = 9;
    static constexpr std::uint32_t clearPointerLock = 1u << 11;
    static constexpr std::uint32_t clearCommandLock = 1u << 12;
    static constexpr std::uint32_t clearEnables = 1u << 13;
    static constexpr bool framesPointerChanges = true;
    // Resetting the chip keeps its memories.
    static constexpr bool resetClearsMemories = false;

    static constexpr std::uint32_t FilterTarget = 10, RouterTarget = 12, SensorTarget = 14;

    static constexpr Command runOf(std::uint32_t command)
    {
        const std::uint32_t target = (command >> 6) & 0xF, operation = (command >> 3) & 7;
        if (target == RouterTarget) return {Command::router};
        if (target == SensorTarget) return {Command::sensor};
        if (target == FilterTarget) {
            if (operation > 1) return {Command::refused, "a filter command of no operation"};
            return {Command::own};
        }
        if (target >= layerCount) return {Command::refused, "a memory command of a layer the chip does not have"};
        if (operation == 2 || operation == 3) return {Command::refused, "a memory command of no operation"};
        return {Command::memory};
    }
    // Bit 16: clear a register access (bits 10-15 clear too), set a memory access.
    static constexpr Access accessOf(std::uint32_t command)
    {
        if (command & 0x10000) return {Access::memoryAccess};
        if (((command >> 10) & 0x7F) != 0)
            return {Access::refused, "a register command with bits set outside its address"};
        return {Access::registerAccess};
    }

    static constexpr ::chip::cnn::emulated::Texts texts{
        .runWord = "a word in a run that is neither data nor the lock before its last data word",
        .lastData = "no data word after a lock word that announced one",
        .memoryPointer = "a memory or filter run without its pointer",
        .memoryData = "a memory or filter pointer without data",
        .accessAddress = "a memory access without its address",
        .sequenceEnd = "a register or memory sequence without its end",
        .sequenceState = "a register or memory sequence in a state it cannot have",
    };
};

} // namespace mirel2b::emulated

extern template class chip::cnn::emulated::Chip<mirel2b::emulated::InputWords>;

namespace mirel2b::emulated {

class Chip : public ::chip::cnn::emulated::Chip<InputWords> {
public:
    static constexpr std::uint8_t LayerCount = InputWords::layerCount;

    std::optional<std::uint16_t> filterCell(std::uint8_t y, std::uint8_t x) const;

protected:
    // A filter run's data word under its pointer (the cell: y in bits 7-13, x in bits
    // 0-6): operation 1 writes the cell, 0 reads it.
    void takeOwnData(unsigned operation, std::uint32_t pointer, std::uint32_t word) override;
    void resetOwnState() override { filterCells_.clear(); }

private:
    using PixelKey = std::pair<std::uint8_t, std::uint8_t>;
    std::map<PixelKey, std::uint16_t> filterCells_;
};

} // namespace mirel2b::emulated
