/*
 * Drives the stack board in both directions, with the chip index packed into the words. Outgoing
 * calls check the chip against the current count, then pass their words to the shared send
 * helpers. Incoming packets enter at receiveRawEvents, which queues errors and sorts measurements
 * into the per-chip stores that the getters read. The count is atomic because these paths read it
 * without modelMutex, while fixing it happens under that lock. The two output flags follow the
 * enable mask through enableMaskSent.
 */
#include "corvex2/Corvex2Stack.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace corvex2 {

namespace {

// Its error events are 8 bytes each.
constexpr Corvex2BoardProfile StackProfile{CORVEX2_STACK_KIT, 8};

// The top six bits can name 64 chips, far more than the stores hold, so the result must be checked
// against the count before it is used as an index.
constexpr std::uint32_t chipOf(std::uint32_t word0) { return word0 >> 26; }

void checkCore(std::uint32_t core)
{
    if (core >= NumCores)
        throw std::invalid_argument("core < NumCores does not hold: core " + std::to_string(core));
}

} // namespace

Corvex2Stack::Corvex2Stack(const device::DeviceInfo& info, Corvex2QueueBounds bounds)
    : Corvex2Board(info, StackProfile, bounds)
{
}

// Called here because the base destructor starts only after the stores of this class are destroyed
// and receiveRawEvents no longer resolves to this override.
Corvex2Stack::~Corvex2Stack() { tearDown(); }

void Corvex2Stack::checkChip(std::uint32_t chip) const
{
    if (chip >= numberOfChips.load())
        throw std::invalid_argument("chip < numberOfChips does not hold: chip " + std::to_string(chip) + ", " +
                                    std::to_string(numberOfChips.load()) + " chips");
}

bool Corvex2Stack::setNumberOfChips(std::uint32_t n)
{
    std::lock_guard lock(modelMutex);
    if (n == 0 || chipCountFixed) return false;
    // Asking for 7 chips stores 4 and still returns true. Zero is refused above, so the count is
    // at least 1 and chip 0 passes checkChip.
    numberOfChips.store(std::min(n, MaxChips));
    chipCountFixed = true;
    return true;
}

void Corvex2Stack::enableMaskSent(std::uint16_t mask)
{
    // These bit positions must match the ones enableOutput packs: 0x84 means both outputs are on.
    gridBusOutputEnabled = (mask >> 2) & 1U;
    sadcOutputEnabled = (mask >> 7) & 1U;
}

void Corvex2Stack::setFpgaCorvex2ModuleConfig(Corvex2ModuleConfigGroup group, Corvex2ModuleConfigName name,
                                                std::uint16_t value)
{
    setModuleConfig(group, name, value, kestrum::rowOf<Corvex2Stack>("setFpgaCorvex2ModuleConfig"));
}

void Corvex2Stack::inputInterfaceWriteRaw(std::uint32_t chip, std::vector<std::uint64_t> words)
{
    writeChipWords(chip, words, kestrum::rowOf<Corvex2Stack>("inputInterfaceWriteRaw"));
}

void Corvex2Stack::writeChipWords(std::uint32_t chip, const std::vector<std::uint64_t>& words, kestrum::RowName row)
{
    checkChip(chip);
    corvex2Module.requireDelivered(sendRawWordsCommon(corvex2Module, words, 6, chip), row);
}

void Corvex2Stack::inputInterfaceWriteEvents(std::uint32_t chip, std::vector<std::uint32_t> events)
{
    writeEvents(BusId::II, chip, events);
}

void Corvex2Stack::gridBusWriteEvents(std::vector<std::uint32_t> events) { writeEvents(BusId::W, 0, events); }

// The checks come before the send, so a call they reject puts no word on its way.
void Corvex2Stack::writeEvents(BusId bus, std::uint32_t chip, const std::vector<std::uint32_t>& events)
{
    checkBusId(bus);
    checkChip(chip);
    checkEventPairs(events);
    // Bus sits at bit 29, chip at bit 23, and the event keeps the low 23 bits. Bus value 1 and
    // chip 2 give 0x21000000; the mask keeps stray high bits of an event from changing either
    // field.
    const std::uint32_t high = static_cast<std::uint32_t>(bus) << 29 | chip << 23;
    sendEventWordsCommon(*this, events, [high](std::uint32_t w) { return high | (w & 0x7FFFFFU); });
}

void Corvex2Stack::enableOutput(BusId bus, bool on)
{
    checkBusId(bus);
    // One register carries both outputs, so the other flag is sent along unchanged; otherwise
    // switching one bus would turn the other off. The members are not set here but in
    // enableMaskSent. A bus other than these two sends nothing.
    bool grid = gridBusOutputEnabled, sadc = sadcOutputEnabled;
    if (bus == BusId::W) grid = on;
    else if (bus == BusId::sADC) sadc = on;
    else return;
    writeModuleConfig(Corvex2ModuleConfigGroup::Global, Corvex2ModuleConfigName::ENABLE_MASK,
                      static_cast<std::uint16_t>(unsigned{grid} << 2 | unsigned{sadc} << 7),
                      kestrum::rowOf<Corvex2Stack>("enableOutput"));
}

bool Corvex2Stack::getOutputEnableStatus(BusId bus) const
{
    if (bus == BusId::W) return gridBusOutputEnabled;
    if (bus == BusId::sADC) return sadcOutputEnabled;
    return false;
}

bool Corvex2Stack::sendReset(ResetType type, std::uint8_t chips)
{
    checkResetType(type);
    // Only the model's reset row reaches it: named so.
    corvex2Module.requireDelivered(sendResetCommon(corvex2Module, type, static_cast<std::uint8_t>(type), chips & 0xFU),
                                   kestrum::rowOf<Corvex2Model>("reset"));
    return true;
}

std::array<std::uint32_t, SadcChannels> Corvex2Stack::getSadcValues(std::uint32_t chip) const
{
    checkChip(chip);
    return sadcValues[chip].get();
}

std::uint32_t Corvex2Stack::getSadcValue(std::uint32_t chip, std::uint32_t channel) const
{
    checkChip(chip);
    return sadcValues[chip].at(channel);
}

std::array<std::uint32_t, NeuronsPerCore> Corvex2Stack::getFiringRates(std::uint32_t chip, std::uint32_t core) const
{
    checkChip(chip);
    checkCore(core);
    return firingRates[chip][core].get();
}

std::uint32_t Corvex2Stack::getFiringRate(std::uint32_t chip, std::uint32_t core, std::uint32_t neuron) const
{
    checkChip(chip);
    checkCore(core);
    if (neuron >= NeuronsPerCore)
        throw std::invalid_argument("neuron < NeuronsPerCore does not hold: neuron " + std::to_string(neuron));
    return firingRates[chip][core].at(neuron);
}

void Corvex2Stack::receiveRawEvents(tolvane::PacketBufferPtr packet)
{
    const auto type = static_cast<std::uint8_t>(packet->header >> 24);
    if (type == ErrorPacketType) {
        errorQueue.add(std::move(packet));
        return;
    }
    if (type != SadcPacketType && type != FiringRatePacketType) {
        counters.unknownPackets.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // The exact size makes the fixed-length memcpy below valid. Type, size and chip are tested in
    // this order and each failure returns at once, so a dropped packet raises one counter only.
    if (packet->count != MeasurementWords * 4) {
        counters.shortMeasurements.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    std::array<std::uint32_t, MeasurementWords> words;
    std::memcpy(words.data(), packet->payload.data(), sizeof(words));
    if (chipOf(words[0]) >= numberOfChips.load()) {
        counters.badChipPackets.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (type == SadcPacketType) handleAdcSampleData(words.data());
    else handleRateData(words.data());
}

void Corvex2Stack::handleAdcSampleData(const std::uint32_t* payload)
{
    const std::uint32_t chip = chipOf(payload[0]);
    // Tested again because this method is public and can be called without receiveRawEvents; here
    // a bad chip is dropped without being counted. The payload must hold MeasurementWords words.
    if (chip >= numberOfChips.load()) return;
    std::array<std::uint32_t, MeasurementWords> words;
    std::copy(payload, payload + MeasurementWords, words.begin());
    // Clears the chip index, which shares the first word with the first sample.
    words[0] &= 0x3FFFFFFU;
    sadcValues[chip].set(words.data());
}

void Corvex2Stack::handleRateData(const std::uint32_t* payload)
{
    const std::uint32_t chip = chipOf(payload[0]);
    if (chip >= numberOfChips.load()) return;
    // The first word holds chip, core, block and the first rate. 0x05800064 means chip 1, core 1,
    // block 2 and rate 100; the mask below leaves only those low 20 bits.
    const std::uint32_t core = (payload[0] >> 24) & 0x3U, block = (payload[0] >> 22) & 0x3U;
    std::array<std::uint32_t, MeasurementWords> words;
    std::copy(payload, payload + MeasurementWords, words.begin());
    words[0] &= 0xFFFFFU;
    // One packet covers one block, so the write starts at block * MeasurementWords and is limited
    // to that slice of the core's rates.
    firingRates[chip][core].setRange(block * MeasurementWords, words.data(), MeasurementWords);
}

} // namespace corvex2
