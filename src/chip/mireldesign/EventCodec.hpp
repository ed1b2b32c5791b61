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
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "chip/mireldesign/EventRecords.hpp"
#include "util/BitField.hpp"
#include "util/ByteLimits.hpp"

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
        return event.valueless_by_exception() ||
               std::visit([](const auto& e) { return excessOf(e) == 0; }, event);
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
        return std::visit([](const auto& e) { return wordOf(e); }, event);
    }

    // The same, refusing (checkEncodable's error) a member that does not fit its field.
    static std::uint64_t encodeInputInterfaceEvent(const InputEvent& event)
    {
        return std::visit(
            [&event](const auto& e) {
                if (excessOf(e) != 0) [[unlikely]]
                    refuseEncoding(event);
                return wordOf(e);
            },
            event);
    }

    // The words of a batch, one per event, appended to `words`. A refused event refuses the
    // whole batch: `words` is left as it was, and the refusal is the first refused event's.
    // A valueless variant throws std::bad_variant_access, also leaving `words` as it was.
    static void encodeInputInterfaceEvents(std::span<const InputEvent> events, std::vector<std::uint64_t>& words)
    {
        if (encodeEvents<true>(events, words) != 0) [[unlikely]]
            refuseFirst(events);
    }

    // The same for events whose members were checked: nothing is refused.
    static void encodeCheckedInputInterfaceEvents(std::span<const InputEvent> events, std::vector<std::uint64_t>& words)
    {
        encodeEvents<false>(events, words);
    }

private:
    // ---- the fields of each alternative -------------------------------------------------------
    // The members each alternative checks, and the largest value each allows (checksOf).
    // One event is checked member by member (excessOf); a batch, encoded in runs of one
    // alternative, by its events' bytes (RunLimits). The refusal's text is made only for a
    // batch that has a member that does not fit.

    // A member that fits `width` bits.
    template <auto member, unsigned width>
    struct Bits {
        static constexpr auto pointer = member;
        static constexpr std::uint64_t largest = (std::uint64_t{1} << width) - 1;
        std::uint64_t seen = 0;
        template <class E>
        constexpr void add(const E& e)
        {
            static_assert(std::is_unsigned_v<std::remove_cvref_t<decltype(e.*member)>>);
            seen |= e.*member;
        }
        constexpr std::uint64_t excess() const { return seen >> width; }
    };

    // A neuron, weight or bias word's layer, whose upper values would change the selector:
    // raised by the room its field has above the largest layer, it still fits the field.
    template <auto member>
    struct MemoryLayer {
        static constexpr auto pointer = member;
        static constexpr std::uint64_t largest = largestMemoryLayer;
        static constexpr unsigned width = 4;
        static constexpr std::uint64_t room = (std::uint64_t{1} << width) - 1 - largestMemoryLayer;
        std::uint64_t seen = 0;
        template <class E>
        constexpr void add(const E& e)
        {
            seen |= e.*member + room;
        }
        constexpr std::uint64_t excess() const { return seen >> width; }
    };

    template <class... Member>
    struct Checks : Member... {
        template <class E>
        constexpr void add(const E& e)
        {
            (Member::add(e), ...);
        }
        constexpr std::uint64_t excess() const { return (std::uint64_t{0} | ... | Member::excess()); }
        // Calls f(member pointer, largest value as an integral constant) for each checked member.
        template <class F>
        static constexpr void forEach(F&& f)
        {
            (f(Member::pointer, std::integral_constant<std::uint64_t, Member::largest>{}), ...);
        }
    };

    // The largest allowed value of each byte of an event holding alternative I, found once
    // on an event of it, where the alternative lies in the variant's bytes.
    template <std::size_t I>
    static const util::bytes::Lanes& byteLimits()
    {
        static const util::bytes::Lanes limits = [] {
            using E = InputAt<Tag, I>;
            const InputEvent probe{std::in_place_index<I>};
            const E& e = *std::get_if<I>(&probe);
            util::bytes::Limits bytes(&probe);
            decltype(checksOf<E>())::forEach([&](auto member, auto largest) {
                static_assert(util::bytes::exactByBytes(sizeof(e.*member), decltype(largest)::value));
                bytes.limit(e.*member, decltype(largest)::value);
            });
            return bytes.lanes();
        }();
        return limits;
    }

    // The members of an alternative that could spill out of their fields.
    template <class E>
    static constexpr auto checksOf()
    {
        if constexpr (std::is_same_v<E, InputAt<Tag, input::spike>>) {
            if constexpr (spikeTimestampInUpperHalf<Tag>())
                return Checks<Bits<&E::layer, 4>, Bits<&E::feature, 10>, Bits<&E::y, 7>, Bits<&E::x, 7>,
                              Bits<&E::timestamp, spikeTimestampUpperWidth>>{};
            else
                return Checks<Bits<&E::layer, 4>, Bits<&E::feature, 10>, Bits<&E::y, 7>, Bits<&E::x, 7>>{};
        } else if constexpr (std::is_same_v<E, InputAt<Tag, input::router>>) {
            return Checks<Bits<&E::layer, 4>, Bits<&E::feature, 10>, Bits<&E::y, 7>, Bits<&E::x, 7>>{};
        } else if constexpr (std::is_same_v<E, InputAt<Tag, input::killSensorPixel>>) {
            return Checks<Bits<&E::y, 7>, Bits<&E::x, 7>>{};
        } else if constexpr (std::is_same_v<E, InputAt<Tag, input::writeNeuron>>) {
            return Checks<Bits<&E::address, 18>, MemoryLayer<&E::layer>>{};
        } else if constexpr (std::is_same_v<E, InputAt<Tag, input::readNeuron>>) {
            return Checks<Bits<&E::address, 18>, Bits<&E::monitor_tag, 5>, MemoryLayer<&E::layer>>{};
        } else if constexpr (std::is_same_v<E, InputAt<Tag, input::writeWeight>> ||
                             std::is_same_v<E, InputAt<Tag, input::readWeight>>) {
            return Checks<Bits<&E::address, 21>, MemoryLayer<&E::layer>>{};
        } else if constexpr (std::is_same_v<E, InputAt<Tag, input::writeBias>>) {
            return Checks<Bits<&E::address, 10>, MemoryLayer<&E::layer>>{};
        } else if constexpr (std::is_same_v<E, InputAt<Tag, input::readBias>>) {
            return Checks<Bits<&E::address, 10>, Bits<&E::monitor_tag, 5>, MemoryLayer<&E::layer>>{};
        } else if constexpr (std::is_same_v<E, InputAt<Tag, input::writeRegister>>) {
            return Checks<Bits<&E::index, 6>, Bits<&E::layer, 4>>{};
        } else {
            return Checks<>{};
        }
    }

    // Non-zero when a member of the event does not fit its field.
    template <class E>
    static constexpr std::uint64_t excessOf(const E& e)
    {
        auto checks = checksOf<E>();
        checks.add(e);
        return checks.excess();
    }

    // The input-interface word of an event; 0 for the alternatives that have none.
    template <class E>
    static constexpr std::uint64_t wordOf(const E& e)
    {
        using std::uint64_t;
        const auto place = [](const auto& e) {
            return uint64_t{e.x} | uint64_t{e.y} << 7 | uint64_t{e.feature} << 14 | uint64_t{e.layer} << 24 |
                   routerSelector;
        };
        if constexpr (std::is_same_v<E, InputAt<Tag, input::spike>>) {
            uint64_t word = place(e);
            if constexpr (spikeTimestampInUpperHalf<Tag>())
                word |= uint64_t{e.timestamp} << spikeTimestampUpperAt;
            else if constexpr (Tag::spikeTimestampInInputWord)
                word |= uint64_t{e.timestamp & 0x3FF} << spikeTimestampLowAt |
                        uint64_t{e.timestamp >> spikeTimestampLowWidth} << spikeTimestampHighAt;
            return word;
        } else if constexpr (std::is_same_v<E, InputAt<Tag, input::router>>) {
            return place(e);
        } else if constexpr (std::is_same_v<E, InputAt<Tag, input::killSensorPixel>>) {
            return uint64_t{e.x} | uint64_t{e.y} << 7 | sensorPixelSelector;
        } else if constexpr (std::is_same_v<E, InputAt<Tag, input::resetSensorPixel>>) {
            return resetSensorPixelWord;
        } else if constexpr (std::is_same_v<E, InputAt<Tag, input::writeNeuron>>) {
            return uint64_t{static_cast<std::uint16_t>(e.neuron_state)} | uint64_t{e.kill} << 16 |
                   uint64_t{e.address} << 17 | uint64_t{e.layer} << 37;
        } else if constexpr (std::is_same_v<E, InputAt<Tag, input::readNeuron>>) {
            return uint64_t{e.monitor_tag} | uint64_t{e.address} << 17 | readNeuronConstant | uint64_t{e.layer} << 37;
        } else if constexpr (std::is_same_v<E, InputAt<Tag, input::writeWeight>>) {
            return uint64_t{static_cast<std::uint8_t>(e.weight)} | uint64_t{e.kill} << 8 | uint64_t{e.address} << 9 |
                   writeWeightConstant | uint64_t{e.layer} << 37;
        } else if constexpr (std::is_same_v<E, InputAt<Tag, input::readWeight>>) {
            return uint64_t{e.monitor_tag} | uint64_t{e.address} << 9 | readWeightConstant | uint64_t{e.layer} << 37;
        } else if constexpr (std::is_same_v<E, InputAt<Tag, input::writeBias>>) {
            return uint64_t{static_cast<std::uint16_t>(e.bias)} | uint64_t{e.kill} << 16 | uint64_t{e.address} << 17 |
                   writeBiasConstant | uint64_t{e.layer} << 37;
        } else if constexpr (std::is_same_v<E, InputAt<Tag, input::readBias>>) {
            return uint64_t{e.monitor_tag} | uint64_t{e.address} << 17 | readBiasConstant | uint64_t{e.layer} << 37;
        } else if constexpr (std::is_same_v<E, InputAt<Tag, input::writeRegister>>) {
            return uint64_t{e.data} | uint64_t{e.index} << 16 | uint64_t{e.layer} << 22 | writeRegisterConstant;
        } else {
            return 0;
        }
    }

    // ---- batches ------------------------------------------------------------------------------

    // The words of the run of alternative I that starts at `current`, into `out`; returns
    // the event after the run and, in `excess`, adds the run's members that do not fit.
    template <std::size_t I, bool check>
    static const InputEvent* encodeRun(const InputEvent* current, const InputEvent* end, std::uint64_t*& out,
                                       std::uint64_t& excess)
    {
        using E = InputAt<Tag, I>;
        constexpr bool checked = check && !std::is_same_v<decltype(checksOf<E>()), Checks<>>;
        util::bytes::Lanes seen{};
        std::uint64_t* next = out;
        do {
            // Known here; said so, the compiler drops get_if's own test.
            if (current->index() != I) __builtin_unreachable();
            const E& e = *std::get_if<I>(current);
            // Before the word is stored: a store could change the event, as far as the
            // compiler knows, and its bytes would be read again.
            if constexpr (checked) seen = util::bytes::max(seen, util::bytes::of(current));
            *next++ = wordOf(e);
        } while (++current != end && current->index() == I);
        out = next;
        if constexpr (checked) excess |= util::bytes::over(seen, byteLimits<I>());
        return current;
    }

    // Appends the words of a batch; returns non-zero, and leaves `words` as it was, when a
    // member does not fit (with `check`). A valueless event after one that does not fit
    // leaves the refusal to that one.
    template <bool check>
    static std::uint64_t encodeEvents(std::span<const InputEvent> events, std::vector<std::uint64_t>& words)
    {
        using RunEncoder = const InputEvent* (*)(const InputEvent*, const InputEvent*, std::uint64_t*&, std::uint64_t&);
        static constexpr auto encoders = []<std::size_t... I>(std::index_sequence<I...>) {
            return std::array<RunEncoder, sizeof...(I)>{&encodeRun<I, check>...};
        }(std::make_index_sequence<input::count>());
        const std::size_t start = words.size();
        words.resize(start + events.size());
        std::uint64_t* out = words.data() + start;
        std::uint64_t excess = 0;
        const InputEvent* current = events.data();
        const InputEvent* const end = current + events.size();
        while (current != end) {
            if (current->valueless_by_exception()) [[unlikely]] {
                words.resize(start);
                if (excess != 0) return excess;
                throw std::bad_variant_access();
            }
            current = encoders[current->index()](current, end, out, excess);
        }
        if (excess != 0) [[unlikely]]
            words.resize(start);
        return excess;
    }

    // The refusal of the first event of a batch with a member that does not fit.
    [[gnu::cold, gnu::noinline]] static void refuseFirst(std::span<const InputEvent> events)
    {
        for (const InputEvent& event : events)
            if (!encodable(event)) refuseEncoding(event);
    }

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

};

} // namespace chip::mireldesign
