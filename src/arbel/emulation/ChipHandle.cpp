/*
 * Forwards a program's calls to the emulated chip in chip_, which holds the registers, memory,
 * counters and fault switches. Plain ints are narrowed through inRange and waits get their
 * milliseconds through timeout, both before the chip is called, so a refused value leaves the chip
 * as it was. The registration at the end ties the FX3 chip-set id to the board's name, its I2C
 * layout and the installer that pairs Chip with this handle.
 */
#include "arbel/emulation/ChipHandle.hpp"

#include "emulation/I2cPeripherals.hpp"
#include "emulation/PluggedUsbDevice.hpp"

namespace arbel::emulated {

using ::emulation::inRange;

std::vector<event::InputEvent> ChipHandle::inputSpikes() const { return chip_->inputSpikes(); }
std::uint64_t ChipHandle::inputSpikeCount() const { return chip_->inputSpikeCount(); }
bool ChipHandle::awaitInputSpikes(std::uint64_t n, int timeoutMs) const
{
    return chip_->awaitInputSpikes(n, timeout(timeoutMs));
}
std::vector<std::uint8_t> ChipHandle::rawSpiBytes() const { return chip_->rawSpiBytes(); }
std::uint64_t ChipHandle::spiRequests() const { return chip_->spiRequests(); }
bool ChipHandle::awaitSpiRequests(std::uint64_t n, int timeoutMs) const
{
    return chip_->awaitSpiRequests(n, timeout(timeoutMs));
}

std::uint32_t ChipHandle::chipRegister(int address) const
{
    // The int parameter lets a wrong address arrive whole: 256 is refused here, where a plain
    // conversion to uint8_t would read register 0.
    return chip_->chipRegister(inRange<std::uint8_t>(address, 0, 255, "register"));
}
std::uint32_t ChipHandle::memoryWord(std::int64_t address) const
{
    // Addresses 0 to 255 are refused because registers are read through chipRegister; the last
    // word allowed is 0x23FFF.
    return chip_->memoryWord(inRange<std::uint32_t>(address, 256, Chip::MemoryWords - 1, "memory address"));
}
void ChipHandle::setMemoryWord(std::int64_t address, std::uint32_t word)
{
    chip_->setMemoryWord(inRange<std::uint32_t>(address, 256, Chip::MemoryWords - 1, "memory address"), word);
}
std::uint64_t ChipHandle::processingSteps() const { return chip_->processingSteps(); }
bool ChipHandle::awaitProcessingSteps(std::uint64_t n, int timeoutMs) const
{
    return chip_->awaitProcessingSteps(n, timeout(timeoutMs));
}
std::uint64_t ChipHandle::readoutsSent() const { return chip_->readoutsSent(); }
bool ChipHandle::awaitReadouts(std::uint64_t n, int timeoutMs) const
{
    return chip_->awaitReadouts(n, timeout(timeoutMs));
}
std::vector<std::int64_t> ChipHandle::readoutSlots() const
{
    std::vector<std::int64_t> out;
    // Flattens the slots into one list, three numbers each, so slot i begins at index 3 * i and
    // five slots give 15 numbers.
    for (const auto& slot : chip_->readoutSlots()) out.insert(out.end(), {slot.start, slot.length, slot.enabled ? 1 : 0});
    return out;
}
bool ChipHandle::resetAsserted() const { return chip_->resetAsserted(); }
bool ChipHandle::powered() const { return chip_->powered(); }
int ChipHandle::operationMode() const { return chip_->operationMode(); }
std::uint32_t ChipHandle::timestamp() const { return chip_->timestamp(); }
void ChipHandle::setVersionWord(std::uint32_t word) { chip_->setVersionWord(word); }
void ChipHandle::setSilent(bool silent) { chip_->setSilent(silent); }
// The lower bound matters: -1 cast to uint32_t would drop 4294967295 replies.
void ChipHandle::dropNextReplies(int n) { chip_->dropNextReplies(inRange<std::uint32_t>(n, 0, 1 << 30, "replies")); }
void ChipHandle::setTruncatedReplies(int bytes)
{
    chip_->setTruncatedReplies(inRange<std::uint32_t>(bytes, 0, 255, "bytes"));
}
std::uint64_t ChipHandle::spikeWord(int neuronId, std::uint32_t timestamp) const
{
    // The qualified name is needed, as a bare spikeWord would find this member and not the free
    // function.
    return arbel::emulated::spikeWord(inRange<std::uint8_t>(neuronId, 0, 255, "neuron id"), timestamp);
}

} // namespace arbel::emulated

// The arbel dev kit's FX3 board: the supply-current ADC at 64 on the I2C master, the chip
// at module 2, no monitor modules.
const ::emulation::ChipRegistration arbelChips{
    {::emulation::fx3ChipSet(arbel::emulated::Chip::ChipSetId),
     {"ArbelDevKit",
      ::emulation::BoardLayout{
          std::vector<::emulation::I2cChip>{{64, [] { return std::make_shared<::emulation::Ads1119Model>(); }}},
          false},
      &::emulation::installChip<arbel::emulated::Chip, arbel::emulated::ChipHandle>}},
};
