#pragma once
// The emulated mirel2 chip: the CNN chips' emulated chip (chip/cnn/emulation/Chip.hpp)
// over mirel2's input-interface words, behind module 2 of the dev kit's FX3 board.
#include <cstdint>

#include "chip/cnn/emulation/Chip.hpp"
#include "mirel2/Event.hpp"

namespace mirel2::emulated {

// The chip's 64-bit output words: every CNN chip's, and the monitor words of this one.
// Fields are cut to their widths.
namespace words {
using namespace ::chip::cnn::emulated::words;
std::uint64_t monitor(std::uint32_t value);
} // namespace words

// mirel2's input-interface words: lock words whose bits 12 and 13 clear the pointer and
// the command lock; a pointer word inside a router run changes its pointer, unframed; a
// synchronous command with bits 15-16 at 1 ends a register and memory sequence.
struct InputWords {
    using InputEvent = event::InputEvent;
    using Command = ::chip::cnn::emulated::Command;
    using Access = ::chip::cnn::emulated::Access;

    // The daughter-board chip-set id of a mirel2 dev kit.
    static constexpr std::uint8_t chipSetId = 4;
    static constexpr std::uint32_t clearPointerLock = 1u << 12;
    static constexpr std::uint32_t clearCommandLock = 1u << 13;
    static constexpr std::uint32_t clearEnables = 0;
    static constexpr bool framesPointerChanges = false;
    static constexpr bool resetClearsMemories = true;

    // Bits 7-9: 7 sensor pixels, 6 router and DVS events, anything else a run on the
    // memories of the layer in bits 6-9.
    static constexpr Command runOf(std::uint32_t command)
    {
        switch ((command >> 7) & 7) {
        case 7: return {Command::sensor};
        case 6: return {Command::router};
        default: return {Command::memory};
        }
    }
    // Bits 15-16: 0 a register access, 1 the end of the sequence, else a memory access.
    static constexpr Access accessOf(std::uint32_t command)
    {
        switch ((command >> 15) & 3) {
        case 0: return {Access::registerAccess};
        case 1: return {Access::end};
        default: return {Access::memoryAccess};
        }
    }

    static constexpr ::chip::cnn::emulated::Texts texts{
        .runWord = "a word in a run that is neither data, pointer nor its last lock",
        .lastData = "no data word after a run's last lock",
        .memoryPointer = "a memory run without its pointer",
        .memoryData = "a memory run's pointer without data",
        .accessAddress = "a memory command without its address",
        .sequenceEnd = "a synchronous sequence without its end",
        .sequenceState = "a synchronous sequence in a state it cannot have",
    };
};

using Chip = ::chip::cnn::emulated::Chip<InputWords>;

} // namespace mirel2::emulated

extern template class chip::cnn::emulated::Chip<mirel2::emulated::InputWords>;
