#pragma once
// The fennic chip's event words: the codec of the mirel design on this family's records.
// A Spike's timestamp goes into the upper half of its input word, where the decoder does
// not read it back. Decoders never fail; the encoder refuses (std::invalid_argument) a
// member that does not fit its field.
#include <cstdint>
#include <span>
#include <vector>

#include "fennic/Event.hpp"
#include "chip/mireldesign/EventCodec.hpp"

namespace fennic::event {

struct EventTraits {
    using InputEvent = event::InputEvent;
    using OutputEvent = event::OutputEvent;
    static constexpr bool spikeTimestampInInputWord = true;
    static constexpr bool spikeTimestampInUpperHalf = true;
};
static_assert(chip::mireldesign::checkTraits<EventTraits>());

inline void decodeOutputEventInto(std::uint64_t word, OutputEvent& event)
{
    chip::mireldesign::decodeOutputEventInto<EventTraits>(word, event);
}

OutputEvent decodeOutputEvent(std::uint64_t word);
OutputEvent decodeRegisterValueEvent(std::uint64_t word);
OutputEvent decodeMemoryValueEvent(std::uint64_t word);
OutputEvent decodeBistValueEvent(std::uint64_t word);
OutputEvent decodeProbeValueEvent(std::uint64_t word);
OutputEvent decodeReadoutValueEvent(std::uint64_t word);
// Alternatives 0 to 9 only; the flag makes a router-level word a Spike.
InputEvent decodeInputEvent(std::uint64_t word, bool asSpike);

// A batch of stream words, into a batch that keeps its memory (resized to the words), or
// appended behind what it holds.
void decodeOutputEvents(std::span<const std::uint64_t> words, std::vector<OutputEvent>& events);
void appendOutputEvents(std::span<const std::uint64_t> words, std::vector<OutputEvent>& events);

// std::invalid_argument naming the alternative, member, value and largest allowed value.
void checkEncodable(const InputEvent& event);
// 0 for the alternatives without an input-interface word.
std::uint64_t encodeInputInterfaceEvent(InputEvent event);
// Every event checked before any word is appended.
void encodeInputInterfaceEvents(std::span<const InputEvent> events, std::vector<std::uint64_t>& words);

} // namespace fennic::event
