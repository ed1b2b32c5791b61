#include "mirel/emulation/ChipHandle.hpp"

#include <stdexcept>
#include <string>

namespace mirel::emulated {

namespace {
unsigned checkedGroup(int group)
{
    if (group < 1 || group > static_cast<int>(Chip::GroupCount))
        throw std::invalid_argument("the chip's input groups are 1 to 7, not " + std::to_string(group));
    return static_cast<unsigned>(group);
}

template <class T>
T checkedField(std::int64_t value, std::int64_t largest, const char* what)
{
    if (value < 0 || value > largest)
        throw std::invalid_argument(std::string(what) + " must be 0 to " + std::to_string(largest) + ", not " +
                                    std::to_string(value));
    return static_cast<T>(value);
}

std::vector<std::int64_t> cellOf(const std::optional<Chip::Cell>& cell)
{
    if (!cell) return {};
    return {cell->kill ? 1 : 0, cell->value};
}
} // namespace

std::vector<std::uint64_t> ChipHandle::groupWords(int group) const { return chip_->groupWords(checkedGroup(group)); }

std::uint64_t ChipHandle::groupWordCount(int group) const
{
    return chip_->statistics().groupWords[checkedGroup(group) - 1];
}

bool ChipHandle::awaitGroupWords(int group, std::uint64_t n, int timeoutMs) const
{
    return chip_->awaitGroupWords(checkedGroup(group), n, timeout(timeoutMs));
}

std::uint64_t ChipHandle::readsAnswered() const { return chip_->statistics().readsAnswered; }

std::int64_t ChipHandle::chipRegister(int core, int index) const
{
    const auto value = chip_->chipRegister(checkedField<std::uint8_t>(core, 15, "a core"),
                                           checkedField<std::uint8_t>(index, 63, "a register index"));
    return value ? std::int64_t{*value} : -1;
}

std::int64_t ChipHandle::memory(int core, int address) const
{
    const auto value = chip_->memory(checkedField<std::uint8_t>(core, 15, "a core"),
                                     checkedField<std::uint16_t>(address, 8191, "a memory address"));
    return value ? std::int64_t{*value} : -1;
}

std::vector<std::int64_t> ChipHandle::neuron(int layer, std::int64_t address) const
{
    return cellOf(chip_->neuron(checkedField<std::uint8_t>(layer, 8, "a layer"),
                                checkedField<std::uint32_t>(address, (1 << 18) - 1, "a neuron address")));
}

std::vector<std::int64_t> ChipHandle::weight(int layer, std::int64_t address) const
{
    return cellOf(chip_->weight(checkedField<std::uint8_t>(layer, 8, "a layer"),
                                checkedField<std::uint32_t>(address, (1 << 21) - 1, "a weight address")));
}

std::vector<std::int64_t> ChipHandle::bias(int layer, std::int64_t address) const
{
    return cellOf(chip_->bias(checkedField<std::uint8_t>(layer, 8, "a layer"),
                              checkedField<std::uint32_t>(address, (1 << 10) - 1, "a bias address")));
}

bool ChipHandle::pixelKilled(int y, int x) const
{
    return chip_->pixelKilled(checkedField<std::uint8_t>(y, 127, "y"), checkedField<std::uint8_t>(x, 127, "x"));
}

std::uint64_t ChipHandle::killedPixels() const { return chip_->killedPixels(); }

} // namespace mirel::emulated

// Every 0x5BC1 board carries the chip: the mirel dev kit's and the fennic dev kit's.
const ::emulation::ChipRegistration mirelDesignChips{
    {::emulation::usbProduct(mirel::emulated::Chip::VendorId, mirel::emulated::Chip::ProductId),
     {"MirelDevKit", {},
      &::emulation::installChip<mirel::emulated::Chip, mirel::emulated::ChipHandle>}},
};
