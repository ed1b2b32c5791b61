#pragma once
// What a program holds of the emulated chip of the mirel design (board.chip() on a
// 0x5BC1 board), over a family's tag: the chip base's records and script player, the
// words of each input group and the chip's state. Words stay words: each family decodes
// them with its own codec. The output words a client scripts the chip with come beside it.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "chip/mireldesign/emulation/Chip.hpp"
#include "emulation/ChipHandle.hpp"
#include "emulation/PluggedUsbDevice.hpp"

namespace chip::mireldesign::emulated {

// The chip's output words, from values a client gives; std::invalid_argument for a field
// outside its range (layer 0 to 8, feature 0 to 1023, y and x 0 to 63 for a spike; y and
// x 0 to 127 and layer 9 or 10 for a DVS event).
inline std::uint64_t spikeWord(int layer, int feature, int y, int x, std::uint32_t timestamp)
{
    using ::emulation::inRange;
    return words::spike(inRange<std::uint8_t>(layer, 0, 8, "layer"), inRange<std::uint16_t>(feature, 0, 1023, "feature"),
                        inRange<std::uint8_t>(y, 0, 63, "y"), inRange<std::uint8_t>(x, 0, 63, "x"), timestamp);
}

inline std::uint64_t dvsWord(bool p, int y, int x, int layer, std::uint32_t timestamp)
{
    using ::emulation::inRange;
    return words::dvs(p, inRange<std::uint8_t>(y, 0, 127, "y"), inRange<std::uint8_t>(x, 0, 127, "x"),
                      inRange<std::uint8_t>(layer, 9, 10, "layer"), timestamp);
}

template <class Tag>
class ChipHandle : public ::emulation::ChipHandleOf<Chip<Tag>> {
public:
    using Base = ::emulation::ChipHandleOf<Chip<Tag>>;
    using Base::Base;

    // The words of input group 1 to 7 (ValueError for another group), in arrival order.
    std::vector<std::uint64_t> groupWords(int group) const { return this->chip_->groupWords(checkedGroup(group)); }
    std::uint64_t groupWordCount(int group) const
    {
        return this->chip_->statistics().groupWords[checkedGroup(group) - 1];
    }
    bool awaitGroupWords(int group, std::uint64_t n, int timeoutMs) const
    {
        return this->chip_->awaitGroupWords(checkedGroup(group), n, this->timeout(timeoutMs));
    }
    std::uint64_t readsAnswered() const { return this->chip_->statistics().readsAnswered; }

    // The state: -1 for what was never written; a cell as [kill, value], empty when unwritten.
    std::int64_t chipRegister(int core, int index) const
    {
        const auto value = this->chip_->chipRegister(checkedField<std::uint8_t>(core, 15, "a core"),
                                                     checkedField<std::uint8_t>(index, 63, "a register index"));
        return value ? std::int64_t{*value} : -1;
    }
    std::int64_t memory(int core, int address) const
    {
        const auto value = this->chip_->memory(checkedField<std::uint8_t>(core, 15, "a core"),
                                               checkedField<std::uint16_t>(address, 8191, "a memory address"));
        return value ? std::int64_t{*value} : -1;
    }
    std::vector<std::int64_t> neuron(int layer, std::int64_t address) const
    {
        return cellOf(this->chip_->neuron(checkedField<std::uint8_t>(layer, 8, "a layer"),
                                          checkedField<std::uint32_t>(address, (1 << 18) - 1, "a neuron address")));
    }
    std::vector<std::int64_t> weight(int layer, std::int64_t address) const
    {
        return cellOf(this->chip_->weight(checkedField<std::uint8_t>(layer, 8, "a layer"),
                                          checkedField<std::uint32_t>(address, (1 << 21) - 1, "a weight address")));
    }
    std::vector<std::int64_t> bias(int layer, std::int64_t address) const
    {
        return cellOf(this->chip_->bias(checkedField<std::uint8_t>(layer, 8, "a layer"),
                                        checkedField<std::uint32_t>(address, (1 << 10) - 1, "a bias address")));
    }
    bool pixelKilled(int y, int x) const
    {
        return this->chip_->pixelKilled(checkedField<std::uint8_t>(y, 127, "y"), checkedField<std::uint8_t>(x, 127, "x"));
    }
    std::uint64_t killedPixels() const { return this->chip_->killedPixels(); }

private:
    static unsigned checkedGroup(int group)
    {
        if (group < 1 || group > static_cast<int>(Chip<Tag>::GroupCount))
            throw std::invalid_argument("the chip's input groups are 1 to 7, not " + std::to_string(group));
        return static_cast<unsigned>(group);
    }

    template <class T>
    static T checkedField(std::int64_t value, std::int64_t largest, const char* what)
    {
        if (value < 0 || value > largest)
            throw std::invalid_argument(std::string(what) + " must be 0 to " + std::to_string(largest) + ", not " +
                                        std::to_string(value));
        return static_cast<T>(value);
    }

    static std::vector<std::int64_t> cellOf(const std::optional<typename Chip<Tag>::Cell>& cell)
    {
        if (!cell) return {};
        return {cell->kill ? 1 : 0, cell->value};
    }
};

} // namespace chip::mireldesign::emulated
