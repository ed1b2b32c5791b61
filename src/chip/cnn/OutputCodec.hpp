#pragma once
// The 64-bit output words of the CNN chips and the replies to their read requests,
// written once for every CNN chip family whose words they are, into the shared records
// (chip/cnn/EventRecords.hpp). A family passes its event traits, which name its variants
// and decode output kind 10, the one kind whose layout differs between them:
//
//   struct Traits {
//       using OutputEvent, InputEvent;
//       static void decodeKind10(std::uint64_t word, std::uint32_t timestamp, OutputEvent&);
//   };
//
// Bits 32-63 of a word hold the time stamp (kept by spikes and DVS events only), bits
// 22-25 the kind. Every word decodes to something; bits not named are ignored.
#include <cstdint>
#include <stdexcept>
#include <variant>

#include "chip/cnn/EventRecords.hpp"

namespace chip::cnn {

// Bits low to low + count - 1 of a word.
constexpr std::uint32_t outputBits(std::uint64_t word, unsigned low, unsigned count)
{
    return static_cast<std::uint32_t>((word >> low) & ((std::uint64_t{1} << count) - 1));
}

// The family tag of a family's event traits.
template <class Traits>
using OutputFamily = event::FamilyOf<typename Traits::OutputEvent>;

// Decodes into an existing event. Loops over many words use this form: the members go
// straight into their place instead of through a temporary event (several times faster).
template <class Traits>
inline void decodeOutputEventInto(std::uint64_t word, typename Traits::OutputEvent& out)
{
    using F = OutputFamily<Traits>;
    using Spike = event::Spike<F>;
    using InputInterfaceEvent = event::InputInterfaceEvent<F>;
    using S2PMonitorEvent = event::S2PMonitorEvent<F>;
    using NeuronValue = event::NeuronValue<F>;
    using BiasValue = event::BiasValue<F>;
    using WeightValue = event::WeightValue<F>;
    using ContextSensitiveEvent = event::ContextSensitiveEvent<F>;
    const auto bits = [word](unsigned low, unsigned count) { return outputBits(word, low, count); };
    const auto timestamp = static_cast<std::uint32_t>(word >> 32);
    const std::uint32_t kind = bits(22, 4);
    switch (kind) {
    case 9:
        // Layer 9's own kind: room for 7-bit coordinates and a 1-bit feature.
        out.template emplace<Spike>(Spike{9, static_cast<std::uint16_t>(bits(14, 1)),
                                          static_cast<std::uint8_t>(bits(7, 7)),
                                          static_cast<std::uint8_t>(bits(0, 7)), timestamp});
        return;
    case 10: Traits::decodeKind10(word, timestamp, out); return;
    case 11: out.template emplace<InputInterfaceEvent>(InputInterfaceEvent{bits(0, 20), false}); return;
    case 12:
        if (bits(21, 1)) out.template emplace<S2PMonitorEvent>(S2PMonitorEvent{bits(0, 20)});
        else out.template emplace<InputInterfaceEvent>(InputInterfaceEvent{bits(0, 20), true});
        return;
    case 13:
        out.template emplace<NeuronValue>(NeuronValue{static_cast<std::uint8_t>(bits(17, 5)), bits(16, 1) != 0,
                                                      static_cast<std::int16_t>(bits(0, 16))});
        return;
    case 14:
        out.template emplace<BiasValue>(BiasValue{static_cast<std::uint8_t>(bits(17, 5)), bits(16, 1) != 0,
                                                  static_cast<std::int16_t>(bits(0, 16))});
        return;
    case 15:
        if (bits(21, 1))
            out.template emplace<ContextSensitiveEvent>(ContextSensitiveEvent{bits(0, 21)});
        else
            out.template emplace<WeightValue>(WeightValue{static_cast<std::uint8_t>(bits(9, 8)), bits(8, 1) != 0,
                                                          static_cast<std::int8_t>(bits(0, 8))});
        return;
    default: // 0 to 8: a spike of that layer
        out.template emplace<Spike>(Spike{static_cast<std::uint8_t>(kind), static_cast<std::uint16_t>(bits(12, 10)),
                                          static_cast<std::uint8_t>(bits(6, 6)),
                                          static_cast<std::uint8_t>(bits(0, 6)), timestamp});
        return;
    }
}

template <class Traits>
inline typename Traits::OutputEvent decodeOutputEvent(std::uint64_t word)
{
    typename Traits::OutputEvent out;
    decodeOutputEventInto<Traits>(word, out);
    return out;
}

// The reply to a register write or read (RegisterValue, data = bits 0-7: the width a
// register write carries) or to a memory read (MemoryValue, data = bits 0-8). Any other
// request: std::runtime_error.
template <class Traits>
typename Traits::OutputEvent
decodeContextSensitiveEvent(const event::ContextSensitiveEvent<OutputFamily<Traits>>& reply,
                            const typename Traits::InputEvent& request)
{
    using F = OutputFamily<Traits>;
    using RegisterValue = event::RegisterValue<F>;
    using MemoryValue = event::MemoryValue<F>;
    const auto registerData = static_cast<std::uint16_t>(outputBits(reply.value, 0, 8));
    if (const auto* write = std::get_if<event::WriteRegisterValue<F>>(&request))
        return RegisterValue{write->layer, write->type, write->index, registerData};
    if (const auto* read = std::get_if<event::ReadRegisterValue<F>>(&request))
        return RegisterValue{read->layer, read->type, read->index, registerData};
    if (const auto* memory = std::get_if<event::ReadMemoryValue<F>>(&request))
        return MemoryValue{memory->dataSel, memory->id, memory->layer, memory->address,
                           static_cast<std::uint16_t>(outputBits(reply.value, 0, 9))};
    if (request.valueless_by_exception()) throw std::bad_variant_access();
    throw std::runtime_error(
        "Wrong request type: it was not possible to match ContextSensitiveEvent type to the current request");
}

// A reply that arrived while no request was pending: ReadoutValue of bits 0-20.
template <class Traits>
typename Traits::OutputEvent
decodeContextSensitiveEventAsReadoutEvent(const event::ContextSensitiveEvent<OutputFamily<Traits>>& reply)
{
    return event::ReadoutValue<OutputFamily<Traits>>{outputBits(reply.value, 0, 21)};
}

} // namespace chip::cnn
