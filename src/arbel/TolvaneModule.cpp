/*
 * Turns batches of input events into packets for the arbel module and collects the events that
 * come back. A write passes checkBatch first; sendUnchecked then gathers runs of like events in a
 * Batch and sends a run when the kind changes, recording SPI commands in the LinkState that pairs
 * their replies. TolvaneModule adds register writes and actions, some of which wait on their
 * packets' tickets. A communication check decodes from the same inbox as read(), so its events go
 * to kept_, which read() and readInto() hand out first; readMutex_ keeps that order.
 */
#include "arbel/TolvaneModule.hpp"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "kestrum/workers/BoardAnswers.hpp"
#include "tolvane/Tolvane.hpp"

// Pairs with the extern template declaration in the header: the base class is instantiated here,
// and other users of the header link to it.
template class chip::LinkModule<arbel::Family, arbel::ArbelDeviceAPIInterface>;

namespace arbel {

namespace {

using EventType = TolvaneModule::EventType;

// Neurons each state memory holds.
constexpr std::uint32_t bothLayers = 1008;
constexpr std::uint32_t reservoirOnly = 1000;

[[noreturn, gnu::cold, gnu::noinline]] void refuseNeuron(const char* record, std::uint16_t neuronId,
                                                          std::uint32_t neurons)
{
    throw std::invalid_argument(std::string("arbel::event::") + record + ".neuronId: " + std::to_string(neuronId) +
                                " is past the chip's " + std::to_string(neurons) +
                                " neurons of that state (it would read another memory)");
}

// Valid ids run from 0 to neurons - 1. With bothLayers, 1007 passes and 1008 throws; with
// reservoirOnly, 999 passes and 1000 throws.
void checkNeuron(const char* record, std::uint16_t neuronId, std::uint32_t neurons)
{
    if (neuronId >= neurons) [[unlikely]]
        refuseNeuron(record, neuronId, neurons);
}

template <class E>
constexpr std::size_t indexOf = event::InputEvent(E{}).index();

// The neuron state reads, the only events with a field to check, are kinds 5 to 8.
constexpr std::size_t firstStateRead = indexOf<event::ReadMembranePotential>;
// checkBatch tests for these four reads with one range comparison, which is right only while they
// are neighbours in the variant. Reordering them stops the build here instead of letting a read
// through unchecked.
static_assert(indexOf<event::ReadSynapticCurrent> == firstStateRead + 1 &&
              indexOf<event::ReadReservoirSynapticCurrent2> == firstStateRead + 2 &&
              indexOf<event::ReadReservoirSpike> == firstStateRead + 3);

void checkStateRead(const event::InputEvent& e)
{
    switch (e.index()) {
    case indexOf<event::ReadMembranePotential>:
        return checkNeuron("ReadMembranePotential", std::get<event::ReadMembranePotential>(e).neuronId, bothLayers);
    case indexOf<event::ReadSynapticCurrent>:
        return checkNeuron("ReadSynapticCurrent", std::get<event::ReadSynapticCurrent>(e).neuronId, bothLayers);
    case indexOf<event::ReadReservoirSynapticCurrent2>:
        return checkNeuron("ReadReservoirSynapticCurrent2",
                           std::get<event::ReadReservoirSynapticCurrent2>(e).neuronId, reservoirOnly);
    // The fourth read needs no case of its own: any other kind arriving here would make std::get
    // throw std::bad_variant_access.
    default:
        return checkNeuron("ReadReservoirSpike", std::get<event::ReadReservoirSpike>(e).neuronId, reservoirOnly);
    }
}

// Refuses the batch before anything goes out. The other kinds pass two tests that are
// never taken: a test per kind cost a spike a quarter of its encoding.
void checkBatch(const std::vector<event::InputEvent>& events)
{
    for (const auto& e : events) {
        const std::size_t kind = e.index();
        // The subtraction is unsigned, so kinds below firstStateRead wrap to huge values and fail
        // the comparison: kind 6 gives 1 and is checked, kind 3 wraps and is not. A valueless
        // event has index npos and falls to the second test; std::visit would throw for it too,
        // but perhaps after earlier events had been queued.
        if (kind - firstStateRead < 4) [[unlikely]]
            checkStateRead(e);
        else if (kind == std::variant_npos) [[unlikely]]
            throw std::bad_variant_access();
    }
}

// The collections of one write.
class Batch {
public:
    Batch(const tolvane::ModuleChannel& channel, detail::LinkState& state) : channel_(channel), state_(state) {}

    // Sends every collection except the one of kind `keep`.
    void flush(EventType keep)
    {
        // sendUnchecked calls flush at each change of kind, so the collections not kept hold at
        // most one run, and this fixed order cannot reorder events. EventType::None matches no
        // collection and sends everything.
        if (keep != EventType::SpikeWord && !spikes.empty()) {
            channel_.sendRawWords(spikes, Family::Protocol::spikeWordBytes);
            spikes.clear();
        }
        if (keep != EventType::SpiAccess) sendCommands(accesses, LinkType::Command);
        if (keep != EventType::NeuronStateRead) sendCommands(states, LinkType::NeuronStateRead);
    }
    void send(tolvane::PacketBufferPtr packet) { channel_.send(std::move(packet)); }

    std::vector<std::uint64_t> spikes;
    SpiAccumulator accesses;
    SpiAccumulator states;

private:
    void sendCommands(SpiAccumulator& accumulator, LinkType type)
    {
        if (accumulator.commands.empty()) return;
        for (const SpiCommand& command : accumulator.takeCommands()) {
            auto packet = generateLinkPacket(channel_.moduleId(), command, type);
            // Recorded first: the reply cannot be read before its record, and the lock
            // the caller holds keeps readers out until the whole batch is queued.
            state_.record(command, type);
            try {
                channel_.send(std::move(packet));
            } catch (...) {
                // The packet was not queued, so no reply will come, and a record left behind could
                // be paired with a later one. Commands sent earlier in the loop stay recorded, as
                // their packets are already queued.
                state_.unrecordLast();
                throw;
            }
        }
    }

    const tolvane::ModuleChannel& channel_;
    detail::LinkState& state_;
};

SpiCommand versionRequest() { return SpiCommand{SpiCommand::Mode::Read, 0, {0}}; }

} // namespace

} // namespace arbel

void arbel::Family::Protocol::send(const tolvane::ModuleChannel& channel, const std::vector<event::InputEvent>& events,
                                   detail::LinkState& state)
{
    checkBatch(events);
    sendUnchecked(channel, events, state);
}

void arbel::Family::Protocol::sendUnchecked(const tolvane::ModuleChannel& channel,
                                            const std::vector<event::InputEvent>& events, detail::LinkState& state)
{
    if (events.empty()) return;
    Batch batch(channel, state);
    EventType current = EventType::None;
    // Called after the event has joined its collection: flush(kind) sends the run before it and
    // leaves the new event as the start of its own. Spike, Spike, WriteRegisterValue,
    // ReadMembranePotential sends both spikes when the write arrives, the write when the state
    // read arrives, and the read at the end.
    const auto add = [&](EventType kind) {
        if (kind != current) batch.flush(kind);
        current = kind;
    };
    for (const auto& e : events) {
        std::visit(
            [&]<class E>(const E& v) {
                if constexpr (std::is_same_v<E, event::Spike>) {
                    batch.spikes.push_back(spikeWord(v));
                    add(EventType::SpikeWord);
                } else if constexpr (std::is_same_v<E, event::WriteRegisterValue> ||
                                     std::is_same_v<E, event::WriteMemoryValue>) {
                    batch.accesses.addWrite(v.address, static_cast<std::uint32_t>(v.data));
                    add(EventType::SpiAccess);
                } else if constexpr (std::is_same_v<E, event::ReadRegisterValue> ||
                                     std::is_same_v<E, event::ReadMemoryValue>) {
                    batch.accesses.addRead(v.address);
                    add(EventType::SpiAccess);
                } else if constexpr (std::is_same_v<E, event::TriggerProcessing>) {
                    // Goes into the same accumulator as register and memory accesses, so it joins
                    // their run instead of ending it.
                    batch.accesses.addWrite(9, 16);
                    add(EventType::SpiAccess);
                } else if constexpr (std::is_same_v<E, event::ReadMembranePotential>) {
                    batch.states.addRead(memory::V_MEM_STATE + v.neuronId);
                    add(EventType::NeuronStateRead);
                } else if constexpr (std::is_same_v<E, event::ReadSynapticCurrent>) {
                    batch.states.addRead(memory::I_SYN_STATE + v.neuronId);
                    add(EventType::NeuronStateRead);
                } else if constexpr (std::is_same_v<E, event::ReadReservoirSynapticCurrent2>) {
                    batch.states.addRead(memory::I_SYN2_STATE + v.neuronId);
                    add(EventType::NeuronStateRead);
                } else if constexpr (std::is_same_v<E, event::ReadReservoirSpike>) {
                    batch.states.addRead(memory::SPIKE_STATE + v.neuronId);
                    add(EventType::NeuronStateRead);
                } else if constexpr (std::is_same_v<E, event::ReadVersion>) {
                    // Flushing first puts everything collected so far ahead of the request, which
                    // goes straight to the channel without a record in the LinkState. Nothing is
                    // collected afterwards, so current returns to None and the next event starts a
                    // new run.
                    batch.flush(EventType::None);
                    batch.send(generateLinkPacket(channel.moduleId(), versionRequest(), LinkType::VersionRead));
                    current = EventType::None;
                } else {
                    static_assert(std::is_same_v<E, event::TriggerReadout>);
                    batch.flush(EventType::None);
                    channel.sendAction(TolvaneModule::TRIGGER_READOUT);
                    current = EventType::None;
                }
            },
            e);
    }
    // The last run has no later event to push it out, and Batch has no destructor that would send
    // it.
    batch.flush(EventType::None);
}

chip::PacketUnit<arbel::event::OutputEvent> arbel::Family::Protocol::unitOf(const tolvane::PacketView& packet)
{
    if (packet.format() != tolvane::PktFmt::raw) return {};
    return {spikeWordBytes, spikeWordBytes, &decodeSpike};
}

namespace arbel {

// The base class is built first, so packets can already be queued here; their tickets are not
// waited on. The reset follows the register writes.
TolvaneModule::TolvaneModule(std::uint8_t moduleId, tolvane::PacketQueue& txQueue) : LinkModule(moduleId, txQueue)
{
    for (const auto& [address, value] : {std::pair<std::uint16_t, std::uint16_t>{1, 0}, {2, 9}, {3, 1}, {16, 0},
                                         {17, 9}, {18, 1}})
        channel().sendRegisterWrite(address, value);
    channel().sendAction(ASSERT_RESET);
}

TolvaneModule::~TolvaneModule() = default;

std::vector<event::OutputEvent> TolvaneModule::read()
{
    std::lock_guard guard(readMutex_);
    // The qualified call goes to the base and not back to this override, which would lock
    // readMutex_ a second time.
    if (kept_.empty()) return LinkModule::read();
    std::vector<event::OutputEvent> events = std::move(kept_);
    kept_.clear();
    auto more = LinkModule::read();
    events.insert(events.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    return events;
}

bool TolvaneModule::readInto(std::vector<event::OutputEvent>& out, std::size_t maxEvents)
{
    std::lock_guard guard(readMutex_);
    if (!kept_.empty()) {
        out.insert(out.end(), std::make_move_iterator(kept_.begin()), std::make_move_iterator(kept_.end()));
        kept_.clear();
    }
    return LinkModule::readInto(out, maxEvents);
}

void TolvaneModule::keepWaiting()
{
    // The lock covers both decoding and storing. Without it a reader could take newer packets
    // after these were decoded but before they reached kept_, and return them first.
    std::lock_guard guard(readMutex_);
    auto events = LinkModule::read();
    kept_.insert(kept_.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
    // The oldest events go first: the bound is 1048576, so with 1048600 kept the first 24 are
    // erased and added to the drop count.
    if (kept_.size() > maxKeptEvents) {
        const std::size_t over = kept_.size() - maxKeptEvents;
        kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(over));
        withReplies([&](detail::LinkState& state) { state.countKeptEventsDropped(over); });
    }
}

void TolvaneModule::writeConfig(std::uint16_t address, std::uint16_t value)
{
    answer(channel().sendRegisterWrite(address, value), kestrum::rowOf<TolvaneModule>("writeConfig"));
}

void TolvaneModule::powerOn() { channel().sendRegisterWrite(POWER, 3); }
void TolvaneModule::assertReset()
{
    answer(channel().sendAction(ASSERT_RESET), kestrum::rowOf<TolvaneModule>("assertReset"));
}
void TolvaneModule::deassertReset()
{
    answer(channel().sendAction(RELEASE_RESET), kestrum::rowOf<TolvaneModule>("deassertReset"));
}

void TolvaneModule::setOperationMode(OperationMode mode)
{
    channel().sendRegisterWrite(OPERATION_MODE, static_cast<std::uint16_t>(mode));
}

void TolvaneModule::setTimestamp(std::uint32_t timestamp)
{
    // The value goes out as two 16-bit halves, and the load register comes after both: 70000 is
    // written as 4464 and 1.
    channel().sendRegisterWrite(TIMESTAMP_LSB, static_cast<std::uint16_t>(timestamp & 0xFFFF));
    channel().sendRegisterWrite(TIMESTAMP_MSB, static_cast<std::uint16_t>(timestamp >> 16));
    channel().sendRegisterWrite(TIMESTAMP_LOAD, 1);
}

void TolvaneModule::setReadoutMemories(const std::vector<MemoryRange>& ranges)
{
    if (ranges.size() > readoutSlots)
        throw std::invalid_argument("The board reads back at most " + std::to_string(readoutSlots) +
                                    " memory ranges, not " + std::to_string(ranges.size()));
    std::uint16_t mask = 0;
    const auto& module = channel();
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        module.sendRegisterWrite(MEM_READOUT_ADDR_LSB[i], static_cast<std::uint16_t>(ranges[i].startAddress & 0xFFFF));
        module.sendRegisterWrite(MEM_READOUT_ADDR_MSB[i], static_cast<std::uint16_t>(ranges[i].startAddress >> 16));
        module.sendRegisterWrite(MEM_READOUT_BLEN_LSB[i], ranges[i].length);
        module.sendRegisterWrite(MEM_READOUT_BLEN_MSB[i], 0);
        mask = static_cast<std::uint16_t>(mask | 1u << i);
    }
    // Written after the slots themselves. Three ranges give a mask of 7; an empty list gives 0,
    // which enables no slot. Slots outside the mask are not rewritten.
    module.sendRegisterWrite(MEM_READOUT_ENABLE, mask);
    withReplies([&](detail::LinkState& state) { state.setReadoutRanges(ranges); });
}

bool TolvaneModule::checkCommunication()
{
    using Clock = std::chrono::steady_clock;
    std::lock_guard check(checkMutex_);
    // Registered before the request is sent, so that even an immediate reply finds the check
    // waiting.
    auto answer = withReplies([](detail::LinkState& state) { return state.expectVersion(); });
    // Its destructor runs on every way out, exceptions included, and before checkMutex_ is
    // released, since it is destroyed first.
    struct Forget {
        TolvaneModule& module;
        ~Forget()
        {
            module.withReplies([](detail::LinkState& state) { state.forgetVersion(); });
        }
    } forget{*this};
    channel().send(generateLinkPacket(moduleId(), versionRequest(), LinkType::CommunicationCheck));
    const auto deadline = Clock::now() + checkDeadline();
    for (;;) {
        // Tested before the deadline, so an answer decoded during the last wait still counts. The
        // deadline in turn is tested before the inbox, so a steady stream of packets cannot hold
        // the check past it.
        if (answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            const event::Version version = answer.get();
            kestrum::boardAnswered(channel().outgoing().board());
            return version.major == 1 && version.minor == 0;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            kestrum::boardTimedOut(channel().outgoing().board());
            return false;
        }
        if (!inbox().empty()) {
            keepWaiting();
            continue;
        }
        // Wakes when a packet arrives; the slice bounds the wait for a reply another reader decodes.
        const auto slice = std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(10));
        // The cast truncates: with 0.4 ms left it gives 0, and the added millisecond makes that a
        // 1 ms wait.
        inbox().awaitWaiting(1, std::chrono::duration_cast<std::chrono::milliseconds>(slice) +
                                    std::chrono::milliseconds(1));
    }
}

void TolvaneModule::writeSpiRaw(const std::vector<std::uint8_t>& bytes)
{
    tolvane::Tickets sent;
    // 600 bytes make packets of 252, 252 and 96; an empty vector sends none.
    for (std::size_t at = 0; at < bytes.size(); at += spi::rawBytesPerPacket) {
        const std::size_t n = std::min(spi::rawBytesPerPacket, bytes.size() - at);
        auto packet = tolvane::Tolvane::getRawPacketBuffer(
            moduleId(), static_cast<tolvane::HdrExtFmt>(spi::linkExtension), tolvane::PktFmt::extended);
        packet->push_back(0, 2);
        packet->push_back(static_cast<std::uint16_t>(LinkType::RawSpi), 2);
        // The two 2-byte words above fill the first four payload bytes, so the data starts at
        // offset 4, and 4 + 252 is the full payload of 256.
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, packet->payload.begin() + 4);
        packet->count += n;
        packet->prepToSend();
        sent += channel().send(std::move(packet));
    }
    answer(sent, kestrum::rowOf<TolvaneModule>("writeSpiRaw"));
}

void TolvaneModule::setCheckDeadline(std::chrono::milliseconds deadline)
{
    // Relaxed order is enough, as the number guards no other data. A running check has already
    // read its deadline, so a change applies to the next one.
    checkDeadlineMs_.store(deadline.count(), std::memory_order_relaxed);
}

std::chrono::milliseconds TolvaneModule::checkDeadline() const
{
    return std::chrono::milliseconds(checkDeadlineMs_.load(std::memory_order_relaxed));
}

detail::LinkStatistics TolvaneModule::linkStatistics() const
{
    return withReplies([](const detail::LinkState& state) { return state.statistics(); });
}

std::size_t TolvaneModule::pendingCommands() const
{
    return withReplies([](const detail::LinkState& state) { return state.pendingCount(); });
}

} // namespace arbel
