/*
 * Carries calls for one chip to the board's FPGA modules and sorts what comes back. Device words
 * go through writeChipWords and event words through otherInterfaceWriteEvents, which stamps the
 * bus into each word. enableOutput and getOutputEnableStatus work from a local copy of the enable
 * mask, which enableMaskSent sets. Incoming packets reach receiveRawEvents, which stores the SADC
 * sample that the getters read, queues errors and counts what it cannot use.
 */
#include "corvex2/Corvex2DevBoard.hpp"

#include <cstring>
#include <stdexcept>

namespace corvex2 {

namespace {

// Its error events are 5 bytes each.
constexpr Corvex2BoardProfile DevBoardProfile{CORVEX2_DEV_BOARD_KIT, 5};
// The development board resets its chip's configuration with code 3.
constexpr std::uint8_t DevBoardConfigResetCode = 3;

} // namespace

Corvex2DevBoard::Corvex2DevBoard(const device::DeviceInfo& info, Corvex2QueueBounds bounds)
    : Corvex2Board(info, DevBoardProfile, bounds)
{
}

// tearDown runs here while sadcValues and this class's overrides still exist; by the time a base
// destructor runs, both are gone.
Corvex2DevBoard::~Corvex2DevBoard() { tearDown(); }

// The one place that changes the local mask. It keeps eight bits, the same range that
// getOutputEnableStatus accepts.
void Corvex2DevBoard::enableMaskSent(std::uint16_t mask) { outputEnable = mask & 0xFFU; }

void Corvex2DevBoard::setFpgaCorvex2ModuleConfig(Corvex2ModuleConfigGroup group, Corvex2ModuleConfigName name,
                                                   std::uint16_t value)
{
    setModuleConfig(group, name, value, kestrum::rowOf<Corvex2DevBoard>("setFpgaCorvex2ModuleConfig"));
}

void Corvex2DevBoard::inputInterfaceWriteRaw(std::uint32_t chip, std::vector<std::uint64_t> words)
{
    writeChipWords(chip, words, kestrum::rowOf<Corvex2DevBoard>("inputInterfaceWriteRaw"));
}

// The row comes from the caller, so delivery is checked under the name of the function that was
// called rather than this helper's. The chip index is ignored, as the board has one chip.
void Corvex2DevBoard::writeChipWords(std::uint32_t, const std::vector<std::uint64_t>& words, kestrum::RowName row)
{
    corvex2Module.requireDelivered(sendRawWordsCommon(corvex2Module, words, 5, 0), row);
}

void Corvex2DevBoard::inputInterfaceWriteEvents(std::uint32_t, std::vector<std::uint32_t> events)
{
    otherInterfaceWriteEvents(BusId::II, std::move(events));
}

void Corvex2DevBoard::otherInterfaceWriteEvents(BusId bus, std::vector<std::uint32_t> events)
{
    checkBusId(bus);
    checkEventPairs(events);
    // The bus takes bits 29-31 and replaces whatever the event had there: bus value 5 turns
    // 0xFFFFFFFF into 0xBFFFFFFF.
    const std::uint32_t busBits = static_cast<std::uint32_t>(bus) << 29;
    sendEventWordsCommon(*this, events, [busBits](std::uint32_t w) { return busBits | (w & 0x1FFFFFFFU); });
}

void Corvex2DevBoard::calibrationDacWrite(std::uint16_t code)
{
    auto packet = tolvane::Tolvane::getRawPacketBuffer(calibrationDacModule.moduleId(),
                                                       tolvane::HdrExtFmt(CalibrationDacExtension),
                                                       tolvane::PktFmt::extended);
    // The code is split high byte first, each half behind its own leading byte: 0x1234 is sent as
    // 00 12 01 34.
    packet->push_back(0x00, 1);
    packet->push_back(code >> 8, 1);
    packet->push_back(0x01, 1);
    packet->push_back(code & 0xFFU, 1);
    calibrationDacModule.requireDelivered(queueOrRaise(calibrationDacModule, std::move(packet)),
                                          kestrum::rowOf<Corvex2DevBoard>("calibrationDacWrite"));
}

void Corvex2DevBoard::enableOutput(BusId bus, bool on)
{
    checkBusId(bus);
    const std::uint64_t bit = std::uint64_t{1} << static_cast<unsigned>(bus);
    // The whole mask is written each time, so the other buses' bits must come from the local copy:
    // 0b0101 with bus 1 turned on becomes 0b0111. The copy itself is not touched here.
    const std::uint64_t mask = on ? outputEnable | bit : outputEnable & ~bit;
    writeModuleConfig(Corvex2ModuleConfigGroup::Global, Corvex2ModuleConfigName::ENABLE_MASK,
                      static_cast<std::uint16_t>(mask & 0xFFFF), kestrum::rowOf<Corvex2DevBoard>("enableOutput"));
}

bool Corvex2DevBoard::getOutputEnableStatus(BusId bus) const
{
    const auto b = static_cast<unsigned>(bus);
    // Checked before the shift, which would be undefined for a count of 64 or more. The answer
    // comes from the local copy, without asking the board.
    if (b >= 8) throw std::out_of_range("bitset test argument out of range");
    return ((outputEnable >> b) & 1U) != 0;
}

bool Corvex2DevBoard::sendReset(ResetType type, std::uint8_t chips)
{
    checkResetType(type);
    // Any value other than 1 returns false with nothing sent, but the reset type has been checked
    // by then.
    if (chips != 1) return false;
    // Only ConfigReset has its code replaced; the other types send their enum value.
    const auto code = type == ResetType::ConfigReset ? DevBoardConfigResetCode : static_cast<std::uint8_t>(type);
    // Only the model's reset row reaches it: named so.
    corvex2Module.requireDelivered(sendResetCommon(corvex2Module, type, code, 0),
                                   kestrum::rowOf<Corvex2Model>("reset"));
    return true;
}

std::array<std::uint32_t, SadcChannels> Corvex2DevBoard::getSadcValues(std::uint32_t) const
{
    return sadcValues.get();
}

std::uint32_t Corvex2DevBoard::getSadcValue(std::uint32_t, std::uint32_t channel) const
{
    return sadcValues.at(channel);
}

std::array<std::uint32_t, NeuronsPerCore> Corvex2DevBoard::getFiringRates(std::uint32_t, std::uint32_t) const
{
    return {};
}

std::uint32_t Corvex2DevBoard::getFiringRate(std::uint32_t, std::uint32_t, std::uint32_t) const { return 0; }

void Corvex2DevBoard::receiveRawEvents(tolvane::PacketBufferPtr packet)
{
    switch (static_cast<std::uint8_t>(packet->header >> 24)) {
    case SadcPacketType: {
        // The size must match exactly, since the copy below reads a fixed number of bytes. A
        // packet that is too long is dropped and counted here as well.
        if (packet->count != MeasurementWords * 4) {
            counters.shortMeasurements.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        std::array<std::uint32_t, MeasurementWords> words;
        std::memcpy(words.data(), packet->payload.data(), sizeof(words));
        sadcValues.set(words.data());
        return;
    }
    // Ownership of the packet moves to the queue, so it must not be used after this.
    case ErrorPacketType: errorQueue.add(std::move(packet)); return;
    default: counters.unknownPackets.fetch_add(1, std::memory_order_relaxed); return;
    }
}

} // namespace corvex2
