#pragma once
// The chip's 64-bit event words, for every family of this design: decoding of the output
// stream and of the five read-back words, decoding of input-interface words, and
// encoding of input events into them, as Codec<Tag> over a family's tag (Tag.hpp: where a
// Spike's timestamp goes in its input word). A family compiles its Codec in one unit of
// its own; its header declares the instance extern and names it (`using Codec = ...`).
//
// Decoding never fails: every word is some event, bits no layout names are ignored.
// Encoding refuses (std::invalid_argument) a member that does not fit the field the
// decoder reads it from, instead of letting it spill into another field or command;
// signed values enter as their own width's bit pattern. Nothing here allocates, except
// where a batch grows the caller's vector.
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "chip/mireldesign/EventRecords.hpp"
#include "util/BitField.hpp"

namespace chip::mireldesign {
// Alternative indices of the two variants.
namespace input {
enum : std::size_t {
    spike,
    router,
    killSensorPixel,
    resetSensorPixel,
    writeNeuron,
    readNeuron,
    writeWeight,
    readWeight,
    writeBias,
    readBias,
    writeRegister,
    readRegister,
    writeMemory,
    readMemory,
    readProbe,
    count
};
} // namespace input
namespace output {
enum : std::size_t {
    spike, dvs, inputInterface, neuron, bias, weight, registerValue, memory, bist, probe, readout, count
};
} // namespace output

template <class Tag, std::size_t I>
using InputAt = std::variant_alternative_t<I, event::InputEvent<Tag>>;
template <class Tag, std::size_t I>
using OutputAt = std::variant_alternative_t<I, event::OutputEvent<Tag>>;

template <class Tag>
constexpr bool spikeTimestampInUpperHalf()
{
    if constexpr (requires { Tag::spikeTimestampInUpperHalf; })
        return Tag::spikeTimestampInInputWord && Tag::spikeTimestampInUpperHalf;
    else
        return false;
}

namespace detail {
constexpr std::uint64_t bits(std::uint64_t word, unsigned low, unsigned width)
{
    return util::bits::extract(word, low, width);
}
constexpr std::uint8_t u8(std::uint64_t word, unsigned low, unsigned width)
{
    return static_cast<std::uint8_t>(bits(word, low, width));
}
constexpr std::uint16_t u16(std::uint64_t word, unsigned low, unsigned width)
{
    return static_cast<std::uint16_t>(bits(word, low, width));
}
constexpr bool bit(std::uint64_t word, unsigned at) { return ((word >> at) & 1) != 0; }
} // namespace detail

// ---- input-interface words ---------------------------------------------------------------
// Bits 38-40 select: 7 a sensor-pixel word, 6 a router-level word; otherwise bits 37-40
// are the layer of a neuron, weight or bias word and bits 35-36 its sub-kind.

inline constexpr std::uint64_t routerSelector = 0x18000000000;
inline constexpr std::uint64_t sensorPixelSelector = 0x1C000000000;
inline constexpr std::uint64_t resetSensorPixelWord = 0x1C000004000;
inline constexpr std::uint64_t readNeuronConstant = 0x800000000;
inline constexpr std::uint64_t writeWeightConstant = 0x1000000000;
inline constexpr std::uint64_t readWeightConstant = 0x1040000000;
inline constexpr std::uint64_t writeBiasConstant = 0x1800000000;
inline constexpr std::uint64_t readBiasConstant = 0x1808000000;
inline constexpr std::uint64_t writeRegisterConstant = 0x1000000000000000;

// Where a Spike's timestamp lies in an input word.
inline constexpr unsigned spikeTimestampLowAt = 28;
inline constexpr unsigned spikeTimestampLowWidth = 10;
inline constexpr unsigned spikeTimestampHighAt = 41;
// Where it lies in the upper-half placement, and its room below the selector.
inline constexpr unsigned spikeTimestampUpperAt = 32;
inline constexpr unsigned spikeTimestampUpperWidth = 6;

// ---- encoding ----------------------------------------------------------------------------

// Neuron, weight and bias words carry their layer in bits 37-40, the upper three of which
// are the selector: layers 12 to 15 would read as router or sensor-pixel words.
inline constexpr unsigned largestMemoryLayer = 11;

namespace detail {
inline constexpr const char* inputNames[] = {
    "Spike",           "RouterEvent",      "KillSensorPixel",    "ResetSensorPixel",  "WriteNeuronValue",
    "ReadNeuronValue", "WriteWeightValue", "ReadWeightValue",    "WriteBiasValue",    "ReadBiasValue",
    "WriteRegisterValue", "ReadRegisterValue", "WriteMemoryValue", "ReadMemoryValue", "ReadProbe"};

} // namespace detail

// The codec of one family's words (Tag.hpp).
template <class Tag>
struct Codec {
    using InputEvent = event::InputEvent<Tag>;
    using OutputEvent = event::OutputEvent<Tag>;
    static_assert(std::variant_size_v<InputEvent> == input::count);
    static_assert(std::variant_size_v<OutputEvent> == output::count);

    // ---- output words -----------------------------------------------------------------------
    // Bit 27 is the escape bit, bits 24-26 the kind, bits 32-63 the timestamp; bits 28-31
    // are ignored.

    // Into an existing event: loops over many words decode each in place.
    static void decodeOutputEventInto(std::uint64_t w, OutputEvent& event)
    {
        using namespace detail;
        using Spike = OutputAt<Tag, output::spike>;
        const auto timestamp = static_cast<std::uint32_t>(w >> 32);
        const auto kind = u8(w, 24, 3);
        const auto spike = [&](std::uint8_t layer) {
            event.template emplace<output::spike>(Spike{layer, u16(w, 14, 10), u8(w, 7, 6), u8(w, 0, 6), timestamp});
        };
        if (!bit(w, 27)) {
            spike(kind);
            return;
        }
        switch (kind) {
        case 0: spike(8); return;
        case 1:
        case 2:
            event.template emplace<output::dvs>(OutputAt<Tag, output::dvs>{
                bit(w, 14), u8(w, 7, 7), u8(w, 0, 7), static_cast<std::uint8_t>(kind + 8), timestamp});
            return;
        case 3:
            event.template emplace<output::inputInterface>(
                OutputAt<Tag, output::inputInterface>{static_cast<std::uint32_t>(bits(w, 0, 21)), false, timestamp});
            return;
        case 4:
            event.template emplace<output::inputInterface>(
                OutputAt<Tag, output::inputInterface>{static_cast<std::uint32_t>(bits(w, 0, 20)), true, timestamp});
            return;
        case 5:
            event.template emplace<output::neuron>(OutputAt<Tag, output::neuron>{
                u8(w, 17, 5), bit(w, 16), static_cast<std::int16_t>(u16(w, 0, 16)), timestamp});
            return;
        case 6:
            event.template emplace<output::bias>(OutputAt<Tag, output::bias>{
                u8(w, 17, 5), bit(w, 16), static_cast<std::int16_t>(u16(w, 0, 16)), timestamp});
            return;
        default:
            event.template emplace<output::weight>(OutputAt<Tag, output::weight>{
                u8(w, 9, 8), bit(w, 8), static_cast<std::int8_t>(u8(w, 0, 8)), timestamp});
            return;
        }
    }

    static OutputEvent decodeOutputEvent(std::uint64_t word)
    {
        OutputEvent event;
        decodeOutputEventInto(word, event);
        return event;
    }

    // A batch of stream words into `events`, which is resized to one event per word and
    // keeps its memory from one batch to the next.
    static void decodeOutputEvents(std::span<const std::uint64_t> words, std::vector<OutputEvent>& events)
    {
        events.resize(words.size());
        for (std::size_t i = 0; i < words.size(); ++i) decodeOutputEventInto(words[i], events[i]);
    }

    // The same, appended behind what `events` holds.
    static void appendOutputEvents(std::span<const std::uint64_t> words, std::vector<OutputEvent>& events)
    {
        const std::size_t start = events.size();
        events.resize(start + words.size());
        for (std::size_t i = 0; i < words.size(); ++i) decodeOutputEventInto(words[i], events[start + i]);
    }

    // ---- read-back words ----------------------------------------------------------------------
    // One fixed layout each, no selector bits; their timestamps are 0.

    static OutputEvent decodeRegisterValueEvent(std::uint64_t w)
    {
        using namespace detail;
        return OutputAt<Tag, output::registerValue>{u8(w, 22, 4), u8(w, 16, 6), u16(w, 0, 9), 0};
    }

    static OutputEvent decodeMemoryValueEvent(std::uint64_t w)
    {
        using namespace detail;
        return OutputAt<Tag, output::memory>{u8(w, 22, 4), u16(w, 9, 13), u16(w, 0, 9), 0};
    }

    // The self-test word holds `expected` below `data`; bit 24 is unused.
    static OutputEvent decodeBistValueEvent(std::uint64_t w)
    {
        using namespace detail;
        return OutputAt<Tag, output::bist>{u8(w, 0, 4),  u16(w, 4, 13), u8(w, 17, 3),  u8(w, 20, 2),
                                           u8(w, 22, 2), u16(w, 34, 9), u16(w, 25, 9), u8(w, 43, 2)};
    }

    static OutputEvent decodeProbeValueEvent(std::uint64_t w)
    {
        using namespace detail;
        return OutputAt<Tag, output::probe>{u8(w, 5, 4), u8(w, 0, 5)};
    }

    static OutputEvent decodeReadoutValueEvent(std::uint64_t w)
    {
        return OutputAt<Tag, output::readout>{static_cast<std::uint32_t>(w)};
    }

    static InputEvent decodeInputEvent(std::uint64_t w, bool spike)
    {
        using namespace detail;
        using Event = InputEvent;
        const auto selector = bits(w, 38, 3);
        if (selector == 7) {
            if (bit(w, 14)) return Event{std::in_place_index<input::resetSensorPixel>};
            return InputAt<Tag, input::killSensorPixel>{u8(w, 7, 7), u8(w, 0, 7)};
        }
        if (selector == 6) {
            const auto layer = u8(w, 24, 4);
            const auto feature = u16(w, 14, 10);
            const auto y = u8(w, 7, 7);
            const auto x = u8(w, 0, 7);
            if (!spike) return InputAt<Tag, input::router>{layer, feature, y, x};
            const auto timestamp =
                static_cast<std::uint32_t>(bits(w, spikeTimestampLowAt, spikeTimestampLowWidth) |
                                           bits(w, spikeTimestampHighAt, 22) << spikeTimestampLowWidth);
            return InputAt<Tag, input::spike>{layer, feature, y, x, timestamp};
        }
        const auto layer = u8(w, 37, 4);
        switch (bits(w, 35, 2)) {
        case 0:
            return InputAt<Tag, input::writeNeuron>{layer, static_cast<std::uint32_t>(bits(w, 17, 18)),
                                                    bit(w, 16), static_cast<std::int16_t>(u16(w, 0, 16))};
        case 1:
            return InputAt<Tag, input::readNeuron>{layer, static_cast<std::uint32_t>(bits(w, 17, 18)), u8(w, 0, 5)};
        case 2:
            if (bit(w, 30))
                return InputAt<Tag, input::readWeight>{layer, static_cast<std::uint32_t>(bits(w, 9, 21)), u8(w, 0, 8)};
            return InputAt<Tag, input::writeWeight>{layer, static_cast<std::uint32_t>(bits(w, 9, 21)), bit(w, 8),
                                                    static_cast<std::int8_t>(u8(w, 0, 8))};
        default:
            if (bit(w, 27))
                return InputAt<Tag, input::readBias>{layer, static_cast<std::uint32_t>(bits(w, 17, 10)), u8(w, 0, 5)};
            return InputAt<Tag, input::writeBias>{layer, static_cast<std::uint32_t>(bits(w, 17, 10)), bit(w, 16),
                                                  static_cast<std::int16_t>(u16(w, 0, 16))};
        }
    }

    // ---- encoding ----------------------------------------------------------------------------

    // Whether every member fits the field the decoder reads it from; the four alternatives
    // without an input-interface word always do.
    static constexpr bool encodable(const InputEvent& event) noexcept
    {
        const auto memoryLayer = [](const auto& e) { return e.layer > largestMemoryLayer; };
        switch (event.index()) {
        case input::spike: {
            const auto& e = *std::get_if<input::spike>(&event);
            const std::uint32_t stamp = spikeTimestampInUpperHalf<Tag>() ? e.timestamp >> spikeTimestampUpperWidth : 0;
            return ((e.layer >> 4) | (e.feature >> 10) | (e.y >> 7) | (e.x >> 7) | stamp) == 0;
        }
        case input::router: {
            const auto& e = *std::get_if<input::router>(&event);
            return ((e.layer >> 4) | (e.feature >> 10) | (e.y >> 7) | (e.x >> 7)) == 0;
        }
        case input::killSensorPixel: {
            const auto& e = *std::get_if<input::killSensorPixel>(&event);
            return ((e.y >> 7) | (e.x >> 7)) == 0;
        }
        case input::writeNeuron: {
            const auto& e = *std::get_if<input::writeNeuron>(&event);
            return (e.address >> 18) == 0 && !memoryLayer(e);
        }
        case input::readNeuron: {
            const auto& e = *std::get_if<input::readNeuron>(&event);
            return ((e.address >> 18) | (e.monitor_tag >> 5)) == 0 && !memoryLayer(e);
        }
        case input::writeWeight: {
            const auto& e = *std::get_if<input::writeWeight>(&event);
            return (e.address >> 21) == 0 && !memoryLayer(e);
        }
        case input::readWeight: {
            const auto& e = *std::get_if<input::readWeight>(&event);
            return (e.address >> 21) == 0 && !memoryLayer(e);
        }
        case input::writeBias: {
            const auto& e = *std::get_if<input::writeBias>(&event);
            return (e.address >> 10) == 0 && !memoryLayer(e);
        }
        case input::readBias: {
            const auto& e = *std::get_if<input::readBias>(&event);
            return ((e.address >> 10) | (e.monitor_tag >> 5)) == 0 && !memoryLayer(e);
        }
        case input::writeRegister: {
            const auto& e = *std::get_if<input::writeRegister>(&event);
            return ((e.index >> 6) | (e.layer >> 4)) == 0;
        }
        default: return true;
        }
    }

    // std::invalid_argument naming the alternative, member, value and largest allowed value
    // when a member does not fit the field the decoder reads it from.
    static void checkEncodable(const InputEvent& event)
    {
        if (!encodable(event)) [[unlikely]]
            refuseEncoding(event);
    }

    // The word of an event whose members were checked (checkEncodable); 0 for the four
    // alternatives that have no input-interface word. A valueless variant throws
    // std::bad_variant_access.
    static std::uint64_t encodeCheckedInputInterfaceEvent(const InputEvent& event)
    {
        std::uint64_t excess;
        return encodeWord(event, excess);
    }

    // The same, refusing (checkEncodable's error) a member that does not fit its field.
    static std::uint64_t encodeInputInterfaceEvent(const InputEvent& event)
    {
        std::uint64_t excess;
        const std::uint64_t word = encodeWord(event, excess);
        if (excess != 0) [[unlikely]]
            refuseEncoding(event);
        return word;
    }

    // The words of a batch, one per event, appended to `words`. A refused event refuses the
    // whole batch: `words` is left as it was.
    static void encodeInputInterfaceEvents(std::span<const InputEvent> events, std::vector<std::uint64_t>& words)
    {
        const std::size_t start = words.size();
        words.resize(start + events.size());
        std::uint64_t* out = words.data() + start;
        for (std::size_t i = 0; i < events.size(); ++i) {
            std::uint64_t excess;
            out[i] = encodeWord(events[i], excess);
            if (excess != 0) [[unlikely]] {
                words.resize(start);
                refuseEncoding(events[i]);
            }
        }
    }

private:
    template <class E>
    static void checkMemoryLayer(const E& e, const char* record)
    {
        util::bits::checkAtMost(e.layer, largestMemoryLayer, record, "layer");
    }

    // The refusal of an event that encodable() turned down, member by member.
    [[gnu::cold, gnu::noinline]] static void refuseEncoding(const InputEvent& event)
    {
        using util::bits::checkFits;
        const std::size_t index = event.index();
        const char* name = index < input::count ? detail::inputNames[index] : "";
        std::visit(
            [name](const auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, InputAt<Tag, input::spike>> ||
                              std::is_same_v<E, InputAt<Tag, input::router>>) {
                    checkFits(e.layer, 4, name, "layer");
                    checkFits(e.feature, 10, name, "feature");
                    checkFits(e.y, 7, name, "y");
                    checkFits(e.x, 7, name, "x");
                    if constexpr (std::is_same_v<E, InputAt<Tag, input::spike>> && spikeTimestampInUpperHalf<Tag>())
                        checkFits(e.timestamp, spikeTimestampUpperWidth, name, "timestamp");
                } else if constexpr (std::is_same_v<E, InputAt<Tag, input::killSensorPixel>>) {
                    checkFits(e.y, 7, name, "y");
                    checkFits(e.x, 7, name, "x");
                } else if constexpr (std::is_same_v<E, InputAt<Tag, input::writeNeuron>>) {
                    checkFits(e.address, 18, name, "address");
                    checkMemoryLayer(e, name);
                } else if constexpr (std::is_same_v<E, InputAt<Tag, input::readNeuron>>) {
                    checkFits(e.monitor_tag, 5, name, "monitor_tag");
                    checkFits(e.address, 18, name, "address");
                    checkMemoryLayer(e, name);
                } else if constexpr (std::is_same_v<E, InputAt<Tag, input::writeWeight>> ||
                                     std::is_same_v<E, InputAt<Tag, input::readWeight>>) {
                    checkFits(e.address, 21, name, "address");
                    checkMemoryLayer(e, name);
                } else if constexpr (std::is_same_v<E, InputAt<Tag, input::writeBias>>) {
                    checkFits(e.address, 10, name, "address");
                    checkMemoryLayer(e, name);
                } else if constexpr (std::is_same_v<E, InputAt<Tag, input::readBias>>) {
                    checkFits(e.monitor_tag, 5, name, "monitor_tag");
                    checkFits(e.address, 10, name, "address");
                    checkMemoryLayer(e, name);
                } else if constexpr (std::is_same_v<E, InputAt<Tag, input::writeRegister>>) {
                    checkFits(e.index, 6, name, "index");
                    checkFits(e.layer, 4, name, "layer");
                }
            },
            event);
    }

    // The word of an event and, in `excess`, a non-zero value when a member does not fit its
    // field: one switch does both, so checking costs little beside encoding.
    static std::uint64_t encodeWord(const InputEvent& event, std::uint64_t& excess)
    {
        using std::uint64_t;
        const auto place = [&excess](const auto& e) {
            excess = uint64_t{e.layer} >> 4 | uint64_t{e.feature} >> 10 | uint64_t{e.y} >> 7 | uint64_t{e.x} >> 7;
            return uint64_t{e.x} | uint64_t{e.y} << 7 | uint64_t{e.feature} << 14 | uint64_t{e.layer} << 24 |
                   routerSelector;
        };
        // The address's bits beyond its field, and whether the layer would change the selector.
        const auto memory = [&excess](const auto& e, unsigned addressWidth) {
            excess = uint64_t{e.address} >> addressWidth | uint64_t{e.layer > largestMemoryLayer};
            return uint64_t{e.layer} << 37;
        };
        excess = 0;
        switch (event.index()) {
        case input::spike: {
            const auto& e = *std::get_if<input::spike>(&event);
            uint64_t word = place(e);
            if constexpr (spikeTimestampInUpperHalf<Tag>()) {
                excess |= uint64_t{e.timestamp} >> spikeTimestampUpperWidth;
                word |= uint64_t{e.timestamp} << spikeTimestampUpperAt;
            } else if constexpr (Tag::spikeTimestampInInputWord)
                word |= uint64_t{e.timestamp & 0x3FF} << spikeTimestampLowAt |
                        uint64_t{e.timestamp >> spikeTimestampLowWidth} << spikeTimestampHighAt;
            return word;
        }
        case input::router: return place(*std::get_if<input::router>(&event));
        case input::killSensorPixel: {
            const auto& e = *std::get_if<input::killSensorPixel>(&event);
            excess = uint64_t{e.y} >> 7 | uint64_t{e.x} >> 7;
            return uint64_t{e.x} | uint64_t{e.y} << 7 | sensorPixelSelector;
        }
        case input::resetSensorPixel: return resetSensorPixelWord;
        case input::writeNeuron: {
            const auto& e = *std::get_if<input::writeNeuron>(&event);
            return uint64_t{static_cast<std::uint16_t>(e.neuron_state)} | uint64_t{e.kill} << 16 |
                   uint64_t{e.address} << 17 | memory(e, 18);
        }
        case input::readNeuron: {
            const auto& e = *std::get_if<input::readNeuron>(&event);
            const uint64_t layer = memory(e, 18);
            excess |= uint64_t{e.monitor_tag} >> 5;
            return uint64_t{e.monitor_tag} | uint64_t{e.address} << 17 | readNeuronConstant | layer;
        }
        case input::writeWeight: {
            const auto& e = *std::get_if<input::writeWeight>(&event);
            return uint64_t{static_cast<std::uint8_t>(e.weight)} | uint64_t{e.kill} << 8 | uint64_t{e.address} << 9 |
                   writeWeightConstant | memory(e, 21);
        }
        case input::readWeight: {
            const auto& e = *std::get_if<input::readWeight>(&event);
            return uint64_t{e.monitor_tag} | uint64_t{e.address} << 9 | readWeightConstant | memory(e, 21);
        }
        case input::writeBias: {
            const auto& e = *std::get_if<input::writeBias>(&event);
            return uint64_t{static_cast<std::uint16_t>(e.bias)} | uint64_t{e.kill} << 16 | uint64_t{e.address} << 17 |
                   writeBiasConstant | memory(e, 10);
        }
        case input::readBias: {
            const auto& e = *std::get_if<input::readBias>(&event);
            const uint64_t layer = memory(e, 10);
            excess |= uint64_t{e.monitor_tag} >> 5;
            return uint64_t{e.monitor_tag} | uint64_t{e.address} << 17 | readBiasConstant | layer;
        }
        case input::writeRegister: {
            const auto& e = *std::get_if<input::writeRegister>(&event);
            excess = uint64_t{e.index} >> 6 | uint64_t{e.layer} >> 4;
            return uint64_t{e.data} | uint64_t{e.index} << 16 | uint64_t{e.layer} << 22 | writeRegisterConstant;
        }
        case input::readRegister:
        case input::writeMemory:
        case input::readMemory:
        case input::readProbe: return 0;
        default: throw std::bad_variant_access();
        }
    }
};

} // namespace chip::mireldesign
