/*
 * Connects the link's incoming packets to the board's queues and sends configuration the other
 * way. Packets arrive through two dispatch entries, one feeding the output queue and one feeding
 * receiveRawEvents, while callers drain the queues through outputRead and getErrorEvents.
 * Configuration writes wait for delivery before the board records what it sent. The chip model is
 * made on first use and dropped in tearDown before the link stops.
 */
#include "corvex2/Corvex2Board.hpp"

#include <chrono>

namespace corvex2 {

Corvex2Board::Corvex2Board(const device::DeviceInfo& info, const Corvex2BoardProfile& boardProfile,
                           Corvex2QueueBounds bounds)
    : OkBoard(static_cast<std::uint16_t>(info.usb_bus_number), static_cast<std::uint16_t>(info.usb_device_address)),
      corvex2Module(Corvex2ModuleId, outgoingQueue()), calibrationDacModule(CalibrationDacModuleId, outgoingQueue()),
      errorQueue(boardProfile.errorEventBytes, bounds.errorPackets), outputs(bounds.outputPackets),
      profile(boardProfile)
{
    // The FPGA needs no settling time, and a refused reset pulse is tried again soon.
    setPauses(std::chrono::milliseconds(0), std::chrono::milliseconds(1));
    // Both entries capture this, so the link has to be stopped before the members they use are
    // destroyed.
    dispatcher().setDispatchEntryRaw(Corvex2ModuleId, [this](tolvane::PacketBufferPtr packet) {
        outputs.enqueue(std::move(packet));
    });
    // receiveRawEvents is pure virtual here, so no packet may arrive before the derived board is
    // constructed or after its destructor has finished.
    dispatcher().setDispatchEntryEv32(Corvex2ModuleId,
                                      [this](tolvane::PacketBufferPtr packet) { receiveRawEvents(std::move(packet)); });
}

// Repeats the derived board's own tearDown call, which is harmless for the model, as resetting an
// empty pointer does nothing. It also covers a derived constructor that throws.
Corvex2Board::~Corvex2Board() { tearDown(); }

void Corvex2Board::tearDown() noexcept
{
    model.reset();
    // Nothing is dispatched into the board once its members go.
    stopLinkQuietly();
}

bool Corvex2Board::configureOpalKelly(std::string bitFile) { return configureOpalKellyCommon(*this, bitFile); }

bool Corvex2Board::resetFpga() { return resetFpgaCommon(*this); }

Corvex2Model& Corvex2Board::getModel()
{
    // Callers racing for the first use get the same model. The lock is still held in modelMade, so
    // an override must not call getModel: the mutex is not recursive.
    std::lock_guard lock(modelMutex);
    if (!model) {
        model = std::make_unique<Corvex2Model>(this);
        modelMade();
    }
    return *model;
}

void Corvex2Board::setModuleConfig(Corvex2ModuleConfigGroup group, Corvex2ModuleConfigName name, std::uint16_t value,
                                   kestrum::RowName row)
{
    // Checked before the early return, so a bad name is refused even in the SADC group, whose
    // valid writes are ignored without an error.
    checkModuleConfig(group, name);
    // The period goes only through setSadcSamplePeriod_ms, which keeps it.
    if (group == Corvex2ModuleConfigGroup::SadcRateCalc) return;
    writeModuleConfig(group, name, value, row);
}

void Corvex2Board::writeModuleConfig(Corvex2ModuleConfigGroup group, Corvex2ModuleConfigName name, std::uint16_t value,
                                     kestrum::RowName row)
{
    // This raises when the packet is lost, so enableMaskSent never hears of a mask that was not
    // delivered.
    corvex2Module.requireDelivered(sendModuleConfigPacketCommon(corvex2Module, group, name, value), row);
    if (group == Corvex2ModuleConfigGroup::Global && name == Corvex2ModuleConfigName::ENABLE_MASK)
        enableMaskSent(value);
}

std::vector<std::uint32_t> Corvex2Board::outputRead() { return outputReadCommon(outputs, counters); }

double Corvex2Board::setSadcSamplePeriod_ms(double period)
{
    tolvane::Tickets sent;
    const double set = setSadcSamplePeriodCommon_ms(corvex2Module, period, sent);
    // Named as the model's row, the one that reaches it.
    corvex2Module.requireDelivered(sent, kestrum::rowOf<Corvex2Model>("setSadcSamplePeriodMs"));
    // Stored only after both packets were delivered; a failed call leaves the previous period in
    // place. The value is the one rounded to whole cycles, not the one asked for.
    sadcSamplePeriod_ms = set;
    return sadcSamplePeriod_ms;
}

double Corvex2Board::getSadcSamplePeriod_ms() const { return sadcSamplePeriod_ms; }

std::vector<std::uint64_t> Corvex2Board::getErrorEvents() { return getErrorEventsCommon(errorQueue); }

void Corvex2Board::clearErrorQueue() { errorQueue.clear(); }

Corvex2ReceiveCounts Corvex2Board::receiveCounts() const
{
    // The counters are read one after another while the link may be adding to them, so the result
    // is not a single snapshot.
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
