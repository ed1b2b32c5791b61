/*
 * Checks arguments, builds the packets for the FPGA's modules and decodes the packets queued from
 * it. The send functions validate first, then queue and hand back tickets, and it is the caller
 * that waits on them. The read functions take one packet per call from a queue and cut it into
 * whole words or events, leaving out trailing bytes.
 */
#include "corvex2/Corvex2BoardCommon.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "corvex2/Corvex2DeviceWords.hpp"
#include "tolvane/Tolvane.hpp"

namespace corvex2 {

namespace {

// Both limits rest on these enumerators having the highest values. One added above them has to be
// named here, and the ranges in the messages of checkModuleConfig are written out by hand.
constexpr std::uint32_t MaxModuleConfigGroup = static_cast<std::uint32_t>(Corvex2ModuleConfigGroup::SadcRateCalc);
constexpr std::uint32_t MaxModuleConfigName = static_cast<std::uint32_t>(Corvex2ModuleConfigName::UP_TO_DOWN_CYCLES);

} // namespace

void checkBusId(BusId bus)
{
    // An enum made by a cast from an integer can hold a value without an enumerator, so the number
    // itself is compared.
    if (static_cast<std::uint32_t>(bus) > static_cast<std::uint32_t>(BusId::sADC))
        throw std::invalid_argument("bus id " + std::to_string(static_cast<std::uint32_t>(bus)) +
                                    " names no bus (0 to 7)");
}

void checkResetType(ResetType type)
{
    const auto value = static_cast<std::uint32_t>(type);
    // Unlike the bus ids, reset types start at 1, so a zero-initialised value is refused.
    if (value < 1 || value > 3)
        throw std::invalid_argument("reset type " + std::to_string(value) + " names no reset (1 to 3)");
}

void checkModuleConfig(Corvex2ModuleConfigGroup group, Corvex2ModuleConfigName name)
{
    if (static_cast<std::uint32_t>(group) > MaxModuleConfigGroup)
        throw std::invalid_argument("module configuration group " + std::to_string(static_cast<std::uint32_t>(group)) +
                                    " names no group (0 to 14)");
    if (static_cast<std::uint32_t>(name) > MaxModuleConfigName)
        throw std::invalid_argument("module configuration name " + std::to_string(static_cast<std::uint32_t>(name)) +
                                    " names no register (0 to 3)");
}

void checkEventPairs(const std::vector<std::uint32_t>& events)
{
    if (events.size() % 2 != 0)
        throw std::invalid_argument("events.size() % 2 == 0 does not hold: " + std::to_string(events.size()) +
                                    " event words");
}

void checkDeviceWords(const std::vector<std::uint64_t>& words)
{
    // Bits from 40 up belong to the tag that sendRawWordsCommon adds, and a wider word would mix
    // with it. 0xFFFFFFFFFF passes, 0x10000000000 does not; the first bad index is reported.
    for (std::size_t i = 0; i < words.size(); ++i)
        if ((words[i] & ~DeviceWordMask) != 0)
            throw std::invalid_argument("device word " + std::to_string(i) + " has bits above bit 39");
}

bool Corvex2ErrorQueue::getErrorEvents(std::vector<std::uint64_t>& events)
{
    auto packet = packets.dequeue();
    // When nothing waits, `events` keeps its old content; only a true result replaces it.
    if (!packet) return false;
    const auto& p = **packet;
    // Only whole events are read: 12 bytes at 5 bytes per event give 2 events, and the last 2
    // bytes are left out. bytesPerEvent must not be zero.
    const std::size_t n = p.count / bytesPerEvent;
    events.clear();
    events.reserve(n);
    for (std::size_t e = 0; e < n; ++e) {
        std::uint64_t event = 0;
        // The lowest byte comes first: 01 02 00 00 00 becomes 0x0201, or 513. The widening cast
        // comes before the shift so that bytes past the fourth survive, and an event can have at
        // most 8 bytes.
        for (std::size_t j = 0; j < bytesPerEvent; ++j)
            event |= static_cast<std::uint64_t>(p.payload[e * bytesPerEvent + j]) << (8 * j);
        events.push_back(event);
    }
    return true;
}

bool configureOpalKellyCommon(boards::common::OkBoard& board, const std::string& bitFile)
{
    return board.configure(bitFile, true);
}

bool resetFpgaCommon(boards::common::OkBoard& board) { return board.sendReset(); }

tolvane::Tickets sendResetCommon(const tolvane::ModuleChannel& module, ResetType type, std::uint8_t code,
                                 std::uint8_t chipMask)
{
    checkResetType(type);
    auto packet = tolvane::Tolvane::getRawPacketBuffer(module.moduleId(), tolvane::HdrExtFmt(ResetExtension),
                                                       tolvane::PktFmt::extended);
    // The code keeps its low two bits and the chip mask starts at bit 2, so code 2 with chip mask
    // 1 gives 2 | 4 = 6.
    packet->push_back(std::uint32_t{code} & 0x3U | std::uint32_t{chipMask} << 2, 4);
    return queueOrRaise(module, std::move(packet));
}

tolvane::Tickets sendModuleConfigPacketCommon(const tolvane::ModuleChannel& module, Corvex2ModuleConfigGroup group,
                                              Corvex2ModuleConfigName name, std::uint16_t value)
{
    checkModuleConfig(group, name);
    auto packet = tolvane::Tolvane::getRawPacketBuffer(module.moduleId(), tolvane::HdrExtFmt::action,
                                                       tolvane::PktFmt::registerPairs);
    // The register address has the group in its top four bits and the name below, so group 2 with
    // name 3 is 0x2003. The check above keeps the group within those four bits.
    packet->push_back(static_cast<std::uint32_t>(group) << 12 | static_cast<std::uint32_t>(name), 2);
    packet->push_back(value, 2);
    return queueOrRaise(module, std::move(packet));
}

double setSadcSamplePeriodCommon_ms(const tolvane::ModuleChannel& module, double period_ms, tolvane::Tickets& sent)
{
    // NaN compares false with everything, so the sign test alone would let it through.
    if (!std::isfinite(period_ms) || period_ms < 0)
        throw std::invalid_argument("the SADC sample period must be a finite number of milliseconds, 0 or more");
    const double cycles = std::trunc(period_ms * SadcCyclesPerMs);
    // Tested while still a double, because converting an out-of-range double to an integer is
    // undefined. The limit is about 42608.8 ms.
    if (cycles > 4294967295.0)
        throw std::invalid_argument("the SADC sample period must be at most 32 bits of cycles (" +
                                    std::to_string(4294967295.0 / SadcCyclesPerMs) + " ms)");
    const auto count = static_cast<std::uint32_t>(cycles);
    // The count goes out as two 16-bit halves, high half first under name 0, low half under name
    // 1: 1 ms is 100800 cycles, sent as 1 and 35264.
    sent += sendModuleConfigPacketCommon(module, Corvex2ModuleConfigGroup::SadcRateCalc, Corvex2ModuleConfigName(0),
                                         static_cast<std::uint16_t>(count >> 16));
    sent += sendModuleConfigPacketCommon(module, Corvex2ModuleConfigGroup::SadcRateCalc, Corvex2ModuleConfigName(1),
                                         static_cast<std::uint16_t>(count & 0xFFFF));
    // The fraction of a cycle was cut off, so this can be slightly below the request: 0.00001 ms
    // is 1.008 cycles, becomes 1, and returns about 0.00000992 ms.
    return count / SadcCyclesPerMs;
}

std::vector<std::uint32_t> outputReadCommon(tolvane::PacketQueue& outputs, Corvex2Counters& counters)
{
    auto packet = outputs.dequeue();
    if (!packet) return {};
    const auto& p = **packet;
    // Ten bytes give two words and count one short part. An empty result therefore means either no
    // packet or one shorter than a word.
    const std::size_t n = p.count / 4;
    // A part shorter than a word was never sent whole: dropped, not zero-filled.
    if (p.count % 4 != 0) counters.shortOutputParts.fetch_add(1, std::memory_order_relaxed);
    std::vector<std::uint32_t> words(n);
    std::memcpy(words.data(), p.payload.data(), n * 4);
    return words;
}

std::vector<std::uint64_t> getErrorEventsCommon(Corvex2ErrorQueue& queue)
{
    std::vector<std::uint64_t> events;
    // The false result can be ignored because the vector starts empty and stays so when no packet
    // waits.
    queue.getErrorEvents(events);
    return events;
}

tolvane::Tickets sendRawWordsCommon(const tolvane::ModuleChannel& module, const std::vector<std::uint64_t>& words,
                                    std::size_t slotBytes, std::uint64_t tag)
{
    // The whole batch is checked before the send, so one bad word keeps all of them back.
    checkDeviceWords(words);
    return module.sendExtendedWords(RawWordExtension, words, slotBytes, tag << 40);
}

} // namespace corvex2
