#include "mirel2/TolvaneModule.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "tolvane/Tolvane.hpp"

namespace mirel2 {

namespace {

// The route packet that makes the FPGA pass the module's traffic: one u16, 64.
constexpr std::uint16_t routeValue = 64;
constexpr std::size_t outputWordBytes = 8;

// Word `index` of a received payload of `length` bytes: bytes past the payload
// (a trailing part shorter than a word) read as zero.
std::uint64_t outputWordAt(const tolvane::PacketBuffer& packet, std::size_t index, std::size_t length)
{
    const std::size_t first = index * outputWordBytes;
    std::uint64_t word = 0;
    if (first + outputWordBytes <= length) {
        std::memcpy(&word, packet.payload.data() + first, outputWordBytes); // the link is little-endian
        return word;
    }
    for (std::size_t b = 0; first + b < length; ++b) word |= std::uint64_t{packet.payload[first + b]} << (8 * b);
    return word;
}

} // namespace

TolvaneModule::TolvaneModule(std::uint8_t moduleId, tolvane::PacketQueue& outgoing)
    : moduleId(moduleId), outgoing(outgoing)
{
    auto route = tolvane::Tolvane::getRawPacketBuffer(moduleId, tolvane::HdrExtFmt::action, tolvane::PktFmt::route);
    route->push_back(routeValue, 2);
    route->prepToSend();
    outgoing.enqueue(std::move(route));
}

TolvaneModule::~TolvaneModule() = default;

void TolvaneModule::write(const std::vector<event::InputEvent>& events)
{
    std::lock_guard guard(matchingMutex);
    // Encoded first: an event the encoder refuses then leaves the pending state as it was.
    const event::Words words = event::encodeInputInterfaceEvents(events);
    matching = event::assembleRequestToMatchEventsImpl(pending, matching, events);
    for (std::size_t first = 0; first < words.size(); first += wordsPerPacket) {
        const std::size_t last = std::min(words.size(), first + wordsPerPacket);
        auto packet = tolvane::Tolvane::getRawPacketBuffer(
            moduleId, static_cast<tolvane::HdrExtFmt>(inputWordsExtension), tolvane::PktFmt::extended);
        std::uint8_t* out = packet->payload.data();
        for (std::size_t i = first; i < last; ++i) {
            const std::uint64_t word = words[i];
            *out++ = static_cast<std::uint8_t>(word);
            *out++ = static_cast<std::uint8_t>(word >> 8);
            *out++ = static_cast<std::uint8_t>(word >> 16);
        }
        packet->count = 3 * (last - first);
        packet->prepToSend();
        outgoing.enqueue(std::move(packet));
    }
}

void TolvaneModule::receive(tolvane::PacketBufferPtr packet)
{
    if (queued.load(std::memory_order_relaxed) >= maxQueuedPackets) {
        dropped.fetch_add(1, std::memory_order_relaxed);
        return; // back to the pool
    }
    queued.fetch_add(1, std::memory_order_relaxed);
    incoming.enqueue(std::move(packet));
}

std::vector<event::OutputEvent> TolvaneModule::read()
{
    std::vector<event::OutputEvent> events;
    std::lock_guard guard(matchingMutex);
    // The packets there now: a chip that sends faster than this decodes must not keep
    // one read going (and its result growing) for ever.
    const std::size_t waiting = incoming.size();
    // At most 32 words a packet: one allocation for the whole read.
    events.reserve(waiting * (tolvane::maxPayloadBytes / outputWordBytes));
    std::size_t taken = 0;
    for (; taken < waiting; ++taken) {
        auto packetTaken = incoming.dequeue();
        if (!packetTaken) break;
        const tolvane::PacketBuffer& packet = **packetTaken;
        if (packet.format() != tolvane::PktFmt::raw) continue; // let go unread
        // The length the header states, within the bytes the packet holds.
        const std::size_t length =
            std::min<std::size_t>((packet.header & 0xFF) + 1, std::min<std::uint64_t>(packet.count, tolvane::maxPayloadBytes));
        if (length < 4) continue;
        const std::size_t n = (length + 4) / outputWordBytes;
        const std::size_t base = events.size();
        events.resize(base + n);
        for (std::size_t i = 0; i < n; ++i) {
            event::OutputEvent& out = events[base + i];
            event::decodeOutputEventInto(outputWordAt(packet, i, length), out);
            if (const auto* reply = std::get_if<event::ContextSensitiveEvent>(&out)) {
                if (pending.empty()) {
                    out = event::decodeContextSensitiveEventAsReadoutEvent(*reply);
                } else {
                    out = event::decodeContextSensitiveEvent(*reply, pending.front());
                    pending.pop_front();
                }
            }
        }
    }
    // Packets queued past receive() (straight into the queue) were never counted.
    std::size_t counted = queued.load(std::memory_order_relaxed);
    while (!queued.compare_exchange_weak(counted, counted - std::min(counted, taken), std::memory_order_relaxed)) {
    }
    return events;
}

void TolvaneModule::writeConfig(std::uint16_t address, std::uint16_t value) { sendRegisterWrite(address, value); }

void TolvaneModule::powerOn() { sendRegisterWrite(powerRegister, powerOnValue); }

std::uint32_t TolvaneModule::clockDivider(std::int64_t rate)
{
    if (rate <= 0) throw std::invalid_argument("A clock rate must be above 0 Hz. Actual: " + std::to_string(rate));
    // In this order, in double precision; from 25 MHz on the value lies in (-1, 0] and gives 0.
    const double divider = std::ceil(baseClockHz / static_cast<double>(rate) * 0.5 - 1.0);
    return static_cast<std::uint32_t>(std::max(divider, 0.0));
}

std::uint32_t TolvaneModule::timeUnitCount(double unit)
{
    const double count = std::ceil(unit * baseClockHz - 1.0);
    if (!std::isfinite(unit) || !(unit > 0) || count > 4294967295.0) {
        std::ostringstream text;
        text.precision(17);
        text << "A timestamper time unit must be positive, finite and at most 2^32 periods of the 50 MHz clock. "
                "Actual: "
             << unit;
        throw std::invalid_argument(text.str());
    }
    return static_cast<std::uint32_t>(std::max(count, 0.0));
}

void TolvaneModule::setAverageClkRate(std::int64_t rate) { sendDoubleRegisterWrite(averageClockBlock, clockDivider(rate)); }
void TolvaneModule::setAverageClk(bool enable) { sendRegisterWrite(averageClockBlock + 2, enable ? 1 : 0); }
void TolvaneModule::pulseAverageClk() { sendAction(averageClockBlock); }

void TolvaneModule::setBiasClkRate(std::int64_t rate) { sendDoubleRegisterWrite(biasClockBlock, clockDivider(rate)); }
void TolvaneModule::setBiasClk(bool enable) { sendRegisterWrite(biasClockBlock + 2, enable ? 1 : 0); }
void TolvaneModule::pulseBiasClk() { sendAction(biasClockBlock); }

void TolvaneModule::setInOutInterfaceClkRate(std::int64_t rate)
{
    sendDoubleRegisterWrite(inOutInterfaceClockBlock, clockDivider(rate));
}
void TolvaneModule::setInOutInterfaceClk(bool enable) { sendRegisterWrite(inOutInterfaceClockBlock + 2, enable ? 1 : 0); }
void TolvaneModule::pulseInOutInterfaceClk() { sendAction(inOutInterfaceClockBlock); }

void TolvaneModule::setTimestamperTimeUnit(double unit) { sendDoubleRegisterWrite(timestamperBlock, timeUnitCount(unit)); }
void TolvaneModule::setTimestamperEnable(bool enable) { sendRegisterWrite(timestamperBlock + 2, enable ? 1 : 0); }

void TolvaneModule::resetAll()
{
    std::lock_guard guard(matchingMutex);
    clearPendingLocked();
    sendAction(resetAllAction);
}

void TolvaneModule::resetRegisters()
{
    std::lock_guard guard(matchingMutex);
    clearPendingLocked();
    sendAction(resetRegistersAction);
}

void TolvaneModule::resetLogic() { sendAction(resetLogicAction); }
void TolvaneModule::disableDvs() { sendAction(disableDvsAction); }
void TolvaneModule::enableDvs() { sendAction(enableDvsAction); }

void TolvaneModule::resetContextSensitiveEventState()
{
    std::lock_guard guard(matchingMutex);
    clearPendingLocked();
}

std::size_t TolvaneModule::pendingRequestCount() const
{
    std::lock_guard guard(matchingMutex);
    return pending.size();
}

bool TolvaneModule::isMatching() const
{
    std::lock_guard guard(matchingMutex);
    return matching;
}

void TolvaneModule::clearPendingLocked()
{
    pending.clear();
    matching = false;
}

void TolvaneModule::sendRegisterWrite(std::uint16_t address, std::uint16_t value)
{
    auto packet =
        tolvane::Tolvane::getRawPacketBuffer(moduleId, tolvane::HdrExtFmt::action, tolvane::PktFmt::registerPairs);
    packet->push_back(address, 2);
    packet->push_back(value, 2);
    packet->prepToSend();
    outgoing.enqueue(std::move(packet));
}

void TolvaneModule::sendDoubleRegisterWrite(std::uint16_t address, std::uint32_t value)
{
    auto packet =
        tolvane::Tolvane::getRawPacketBuffer(moduleId, tolvane::HdrExtFmt::action, tolvane::PktFmt::registerPairs);
    packet->push_back(address, 2);
    packet->push_back(value >> 16, 2);
    packet->push_back(static_cast<std::uint16_t>(address + 1), 2);
    packet->push_back(value & 0xFFFF, 2);
    packet->prepToSend();
    outgoing.enqueue(std::move(packet));
}

void TolvaneModule::sendAction(std::uint16_t action)
{
    outgoing.enqueue(tolvane::Tolvane::getActionPacketBuffer(moduleId, action));
}

} // namespace mirel2
