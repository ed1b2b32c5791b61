#pragma once
// What a program holds of the emulated chip of the mirel design (board.chip() on a
// 0x5BC1 board): the chip base's records and script player, the words of each input
// group and the chip's state. Words stay words: each family decodes them with its own codec.
#include <cstdint>
#include <memory>
#include <vector>

#include "emulation/ChipHandle.hpp"
#include "emulation/ChipRegistry.hpp"
#include "kestrum/BaseClasses.hpp"
#include "mirel/emulation/Chip.hpp"

namespace mirel::emulated {

class ChipHandle : public ::emulation::ChipHandleOf<Chip> {
public:
    using ChipHandleOf::ChipHandleOf;

    // The words of input group 1 to 7 (ValueError for another group), in arrival order.
    std::vector<std::uint64_t> groupWords(int group) const;
    std::uint64_t groupWordCount(int group) const;
    bool awaitGroupWords(int group, std::uint64_t n, int timeoutMs) const;
    std::uint64_t readsAnswered() const;
    // The state: -1 for what was never written; a cell as [kill, value], empty when unwritten.
    std::int64_t chipRegister(int core, int index) const;
    std::int64_t memory(int core, int address) const;
    std::vector<std::int64_t> neuron(int layer, std::int64_t address) const;
    std::vector<std::int64_t> weight(int layer, std::int64_t address) const;
    std::vector<std::int64_t> bias(int layer, std::int64_t address) const;
    bool pixelKilled(int y, int x) const;
    std::uint64_t killedPixels() const;
};

} // namespace mirel::emulated

EMULATION_LINK_CHIPS(mirelDesignChips);

KESTRUM_MEMBERS(mirel::emulated::ChipHandle, "_emulation::MirelDesignChip", (), ());
KESTRUM_BASES(mirel::emulated::ChipHandle, emulation::ChipHandle);
KESTRUM_FUNCTIONS(mirel::emulated::ChipHandle, KESTRUM_FUNCTION(groupWords), KESTRUM_FUNCTION(groupWordCount),
                  KESTRUM_WAITING_FUNCTION(awaitGroupWords), KESTRUM_FUNCTION(readsAnswered),
                  KESTRUM_FUNCTION(chipRegister), KESTRUM_FUNCTION(memory), KESTRUM_FUNCTION(neuron),
                  KESTRUM_FUNCTION(weight), KESTRUM_FUNCTION(bias), KESTRUM_FUNCTION(pixelKilled),
                  KESTRUM_FUNCTION(killedPixels));
