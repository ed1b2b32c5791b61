#pragma once
// The 64-bit output words of the CNN chips and the replies to their read requests,
// written once for every CNN chip family whose words they are. A family
// passes its event traits, which name its records and decode output kind 10, the one
// kind whose layout differs between them:
//
//   struct Traits {
//       using OutputEvent, InputEvent, Spike, InputInterfaceEvent, S2PMonitorEvent,
//             NeuronValue, BiasValue, WeightValue, RegisterValue, MemoryValue,
//             ReadoutValue, ContextSensitiveEvent, WriteRegisterValue,
//             ReadRegisterValue, ReadMemoryValue;
//       static void decodeKind10(std::uint64_t word, std::uint32_t timestamp, OutputEvent&);
//   };
//
// Bits 32-63 of a word hold the time stamp (kept by spikes and DVS events only), bits
// 22-25 the kind. Every word decodes to something; bits not named are ignored.
#include <cstdint>
#include <stdexcept>
#include <variant>

namespace chip::cnn {

// Bits low to low + count - 1 of a word.
constexpr std::uint32_t outputBits(std::uint64_t word, unsigned low, unsigned count)
{
    return static_cast<std::uint32_t>((word >> low) & ((std::uint64_t{1} << count) - 1));
}

// Decodes into an existing event. Loops over many words use this form: the members go
// straight into their place instead of through a temporary event (several times faster).
template <class Traits>
inline void decodeOutputEventInto(std::uint64_t word, typename Traits::OutputEvent& event)
{
    const auto bits = [word](unsigned low, unsigned count) { return outputBits(word, low, count); };
    const auto timestamp = static_cast<std::uint32_t>(word >> 32);
    const std::uint32_t kind = bits(22, 4);
    switch (kind) {
    case 9:
        // Layer 9's own kind: room for 7-bit coordinates and a 1-bit feature.
        event.template emplace<typename Traits::Spike>(typename Traits::Spike{
            9, static_cast<std::uint16_t>(bits(14, 1)), static_cast<std::uint8_t>(bits(7, 7)),
            static_cast<std::uint8_t>(bits(0, 7)), timestamp});
        return;
    case 10: Traits::decodeKind10(word, timestamp, event); return;
    case 11:
        event.template emplace<typename Traits::InputInterfaceEvent>(
            typename Traits::InputInterfaceEvent{bits(0, 20), false});
        return;
    case 12:
        if (bits(21, 1))
            event.template emplace<typename Traits::S2PMonitorEvent>(typename Traits::S2PMonitorEvent{bits(0, 20)});
        else
            event.template emplace<typename Traits::InputInterfaceEvent>(
                typename Traits::InputInterfaceEvent{bits(0, 20), true});
        return;
    case 13:
        event.template emplace<typename Traits::NeuronValue>(typename Traits::NeuronValue{
            static_cast<std::uint8_t>(bits(17, 5)), bits(16, 1) != 0,
            static_cast<std::int16_t>(static_cast<std::uint16_t>(bits(0, 16)))});
        return;
    case 14:
        event.template emplace<typename Traits::BiasValue>(typename Traits::BiasValue{
            static_cast<std::uint8_t>(bits(17, 5)), bits(16, 1) != 0,
            static_cast<std::int16_t>(static_cast<std::uint16_t>(bits(0, 16)))});
        return;
    case 15:
        if (bits(21, 1))
            event.template emplace<typename Traits::ContextSensitiveEvent>(
                typename Traits::ContextSensitiveEvent{bits(0, 21)});
        else
            event.template emplace<typename Traits::WeightValue>(typename Traits::WeightValue{
                static_cast<std::uint8_t>(bits(9, 8)), bits(8, 1) != 0,
                static_cast<std::int8_t>(static_cast<std::uint8_t>(bits(0, 8)))});
        return;
    default: // 0 to 8: a spike of that layer
        event.template emplace<typename Traits::Spike>(typename Traits::Spike{
            static_cast<std::uint8_t>(kind), static_cast<std::uint16_t>(bits(12, 10)),
            static_cast<std::uint8_t>(bits(6, 6)), static_cast<std::uint8_t>(bits(0, 6)), timestamp});
        return;
    }
}

template <class Traits>
inline typename Traits::OutputEvent decodeOutputEvent(std::uint64_t word)
{
    typename Traits::OutputEvent event;
    decodeOutputEventInto<Traits>(word, event);
    return event;
}

// The reply to a register write or read (RegisterValue, data = bits 0-7: the width a
// register write carries) or to a memory read (MemoryValue, data = bits 0-8). Any other
// request: std::runtime_error.
template <class Traits>
typename Traits::OutputEvent decodeContextSensitiveEvent(const typename Traits::ContextSensitiveEvent& reply,
                                                         const typename Traits::InputEvent& request)
{
    using RegisterValue = typename Traits::RegisterValue;
    using MemoryValue = typename Traits::MemoryValue;
    const auto registerData = static_cast<std::uint16_t>(outputBits(reply.value, 0, 8));
    if (const auto* write = std::get_if<typename Traits::WriteRegisterValue>(&request))
        return RegisterValue{write->layer, write->type, write->index, registerData};
    if (const auto* read = std::get_if<typename Traits::ReadRegisterValue>(&request))
        return RegisterValue{read->layer, read->type, read->index, registerData};
    if (const auto* memory = std::get_if<typename Traits::ReadMemoryValue>(&request))
        return MemoryValue{memory->dataSel, memory->id, memory->layer, memory->address,
                           static_cast<std::uint16_t>(outputBits(reply.value, 0, 9))};
    if (request.valueless_by_exception()) throw std::bad_variant_access();
    throw std::runtime_error(
        "Wrong request type: it was not possible to match ContextSensitiveEvent type to the current request");
}

// A reply that arrived while no request was pending: ReadoutValue of bits 0-20.
template <class Traits>
typename Traits::OutputEvent
decodeContextSensitiveEventAsReadoutEvent(const typename Traits::ContextSensitiveEvent& reply)
{
    return typename Traits::ReadoutValue{outputBits(reply.value, 0, 21)};
}

} // namespace chip::cnn
