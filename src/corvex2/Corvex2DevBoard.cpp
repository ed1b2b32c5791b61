#include "corvex2/Corvex2DevBoard.hpp"

#include <cstring>
#include <stdexcept>

namespace corvex2 {

namespace {

// The development board resets its chip's configuration with code 3.
constexpr std::uint8_t DevBoardConfigResetCode = 3;

} // namespace

Corvex2DevBoard::Corvex2DevBoard(const device::DeviceInfo& info, Corvex2QueueBounds bounds)
    : OkBoard(static_cast<std::uint16_t>(info.usb_bus_number), static_cast<std::uint16_t>(info.usb_device_address)),
      errorQueue(5, bounds.errorPackets), outputs(bounds.outputPackets)
{
    // The FPGA needs no settling time, and a refused reset pulse is tried again soon.
    setPauses(std::chrono::milliseconds(0), std::chrono::milliseconds(1));
    dispatcher().setDispatchEntryRaw(Corvex2ModuleId, [this](tolvane::PacketBufferPtr packet) {
        outputs.enqueue(std::move(packet));
    });
    dispatcher().setDispatchEntryEv32(Corvex2ModuleId,
                                      [this](tolvane::PacketBufferPtr packet) { receiveRawEvents(std::move(packet)); });
}

Corvex2DevBoard::~Corvex2DevBoard()
{
    model.reset();
    // Nothing is dispatched into the members below once they go.
    stopLinkQuietly();
}

bool Corvex2DevBoard::configureOpalKelly(std::string bitFile) { return configureOpalKellyCommon(*this, bitFile); }

bool Corvex2DevBoard::resetFpga() { return resetFpgaCommon(*this); }

Corvex2Model& Corvex2DevBoard::getModel()
{
    std::lock_guard lock(modelMutex);
    if (!model) model = std::make_unique<Corvex2Model>(this);
    return *model;
}

void Corvex2DevBoard::setFpgaCorvex2ModuleConfig(Corvex2ModuleConfigGroup group, Corvex2ModuleConfigName name,
                                                 std::uint16_t value)
{
    checkModuleConfig(group, name);
    // The period goes only through setSadcSamplePeriod_ms, which keeps it.
    if (group == Corvex2ModuleConfigGroup::SadcRateCalc) return;
    sendModuleConfigPacketCommon(*this, group, name, value);
    if (group == Corvex2ModuleConfigGroup::Global && name == Corvex2ModuleConfigName::ENABLE_MASK)
        outputEnable = value & 0xFFU;
}

void Corvex2DevBoard::inputInterfaceWriteRaw(std::uint32_t, std::vector<std::uint64_t> words)
{
    sendRawWordsCommon(*this, words, 5, 0);
}

void Corvex2DevBoard::inputInterfaceWriteEvents(std::uint32_t, std::vector<std::uint32_t> events)
{
    otherInterfaceWriteEvents(BusId::II, std::move(events));
}

void Corvex2DevBoard::otherInterfaceWriteEvents(BusId bus, std::vector<std::uint32_t> events)
{
    checkBusId(bus);
    checkEventPairs(events);
    const std::uint32_t busBits = static_cast<std::uint32_t>(bus) << 29;
    sendEventWordsCommon(*this, events, [busBits](std::uint32_t w) { return busBits | (w & 0x1FFFFFFFU); });
}

void Corvex2DevBoard::calibrationDacWrite(std::uint16_t code)
{
    auto packet = tolvane::Tolvane::getRawPacketBuffer(CalibrationDacModuleId,
                                                       tolvane::HdrExtFmt(CalibrationDacExtension),
                                                       tolvane::PktFmt::extended);
    packet->push_back(0x00, 1);
    packet->push_back(code >> 8, 1);
    packet->push_back(0x01, 1);
    packet->push_back(code & 0xFFU, 1);
    corvex2::sendPacket(*this, std::move(packet));
}

void Corvex2DevBoard::enableOutput(BusId bus, bool on)
{
    checkBusId(bus);
    const std::uint64_t bit = std::uint64_t{1} << static_cast<unsigned>(bus);
    const std::uint64_t mask = on ? outputEnable | bit : outputEnable & ~bit;
    sendModuleConfigPacketCommon(*this, Corvex2ModuleConfigGroup::Global, Corvex2ModuleConfigName::ENABLE_MASK,
                                 static_cast<std::uint16_t>(mask & 0xFFFF));
    outputEnable = mask;
}

bool Corvex2DevBoard::getOutputEnableStatus(BusId bus) const
{
    const auto b = static_cast<unsigned>(bus);
    if (b >= 8) throw std::out_of_range("bitset test argument out of range");
    return ((outputEnable >> b) & 1U) != 0;
}

std::vector<std::uint32_t> Corvex2DevBoard::outputRead() { return outputReadCommon(outputs, counters); }

bool Corvex2DevBoard::sendReset(ResetType type, std::uint8_t chips)
{
    checkResetType(type);
    if (chips != 1) return false;
    const auto code = type == ResetType::ConfigReset ? DevBoardConfigResetCode : static_cast<std::uint8_t>(type);
    sendResetCommon(*this, type, code, 0);
    return true;
}

double Corvex2DevBoard::setSadcSamplePeriod_ms(double period)
{
    sadcSamplePeriod_ms = setSadcSamplePeriodCommon_ms(*this, period);
    return sadcSamplePeriod_ms;
}

double Corvex2DevBoard::getSadcSamplePeriod_ms() const { return sadcSamplePeriod_ms; }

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

std::vector<std::uint64_t> Corvex2DevBoard::getErrorEvents() { return getErrorEventsCommon(errorQueue); }

void Corvex2DevBoard::clearErrorQueue() { errorQueue.clear(); }

void Corvex2DevBoard::receiveRawEvents(tolvane::PacketBufferPtr packet)
{
    switch (static_cast<std::uint8_t>(packet->header >> 24)) {
    case SadcPacketType: {
        if (packet->count != MeasurementWords * 4) {
            counters.shortMeasurements.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        std::array<std::uint32_t, MeasurementWords> words;
        std::memcpy(words.data(), packet->payload.data(), sizeof(words));
        sadcValues.set(words.data());
        return;
    }
    case ErrorPacketType: errorQueue.add(std::move(packet)); return;
    default: counters.unknownPackets.fetch_add(1, std::memory_order_relaxed); return;
    }
}

Corvex2ReceiveCounts Corvex2DevBoard::receiveCounts() const
{
    Corvex2ReceiveCounts counts;
    counts.outputPacketsDropped = outputs.dropped();
    counts.errorPacketsDropped = errorQueue.dropped();
    counts.shortOutputParts = counters.shortOutputParts.load();
    counts.shortMeasurements = counters.shortMeasurements.load();
    counts.badChipPackets = counters.badChipPackets.load();
    counts.unknownPackets = counters.unknownPackets.load();
    counts.outputWordsDropped = outputs.droppedWords();
    counts.errorEventsDropped = errorQueue.droppedEvents();
    return counts;
}

} // namespace corvex2
