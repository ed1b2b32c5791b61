#pragma once
// The mirel2b chip's words: decoding of its 64-bit output words (those of every CNN
// chip, chip/cnn/OutputCodec.hpp, with mirel2b's DVS filter results in output kind 10),
// the replies to its read requests, and its input-interface words, encoded from input
// events and parsed back (those of every CNN chip, chip/cnn/InputWords.hpp, with
// mirel2b's lock words and its DVS filter's cells). Nothing here keeps state.
//
// Bit ranges are inclusive and counted from bit 0.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "chip/cnn/OutputCodec.hpp"
#include "mirel2b/Event.hpp"

namespace mirel2b::event {

// ---- input-interface words -----------------------------------------------------------
// Lock words (kind 7): bit 11 clears the pointer lock, bit 12 the command lock, bit 13 the
// memory and register enables; bit 14 is always set.

inline constexpr std::uint64_t FILTER_WRITE_CMD = 0x40288;
inline constexpr std::uint64_t FILTER_READ_CMD = 0x40280;
// Both locks cleared before the last data word of a router, DVS or sensor run.
inline constexpr std::uint64_t EVENT_EXIT_CMD_1 = 0xE5800;
// Pointer lock cleared before the last data word under a router pointer that changes next.
inline constexpr std::uint64_t POINTER_EXIT_CMD = 0xE4800;
// Follows the data word that one of the two above announced.
inline constexpr std::uint64_t EVENT_EXIT_CMD_2 = 0xE4000;
// Ends a run of register or memory accesses.
inline constexpr std::uint64_t REG_MEM_EXIT_CMD = 0xE6000;

// Layers whose neuron, weight and bias memories the chip has; their number is the
// target of the run's command word, where 10, 12 and 14 are other commands.
inline constexpr std::uint8_t CNN_LAYER_COUNT = 9;

using Words = std::vector<std::uint64_t>;
using WordIterator = Words::const_iterator;
using InputEvents = std::vector<InputEvent>;
using InputEventInserter = std::back_insert_iterator<InputEvents>;

// ---- output words --------------------------------------------------------------------

// The records of the shared output-word decoder; kind 10 is the DVS block's: bits 19-21
// choose a DVS event (0), the filter's current counter (4), a filtered DVS event (6) or
// its previous counter (any other value).
struct OutputWordTraits {
    using OutputEvent = event::OutputEvent;
    using InputEvent = event::InputEvent;

    static void decodeKind10(std::uint64_t word, std::uint32_t timestamp, OutputEvent& event)
    {
        using chip::cnn::outputBits;
        const bool p = outputBits(word, 14, 1) != 0;
        const auto y = static_cast<std::uint8_t>(outputBits(word, 7, 7));
        const auto x = static_cast<std::uint8_t>(outputBits(word, 0, 7));
        const auto counter = static_cast<std::uint16_t>(outputBits(word, 0, 16));
        switch (outputBits(word, 19, 3)) {
        case 0: event.emplace<DvsEvent>(DvsEvent{p, y, x, timestamp}); return;
        case 4: event.emplace<FilterValueCurrent>(FilterValueCurrent{counter}); return;
        case 6: event.emplace<FilterDvsEvent>(FilterDvsEvent{x, y, p}); return;
        default: event.emplace<FilterValuePrevious>(FilterValuePrevious{counter}); return;
        }
    }
};

// Decodes into an existing event, for loops over many words.
inline void decodeOutputEventInto(std::uint64_t word, OutputEvent& event)
{
    chip::cnn::decodeOutputEventInto<OutputWordTraits>(word, event);
}

// A packet's run of words into existing events, spikes two at a time (chip::cnn::decodeOutputRun).
template <class Settle>
inline void decodeOutputRun(const std::uint8_t* in, std::size_t count, OutputEvent* out, Settle&& settle)
{
    chip::cnn::decodeOutputRun<OutputWordTraits>(in, count, out, std::forward<Settle>(settle));
}

inline OutputEvent decodeOutputEvent(std::uint64_t word) { return chip::cnn::decodeOutputEvent<OutputWordTraits>(word); }

// ---- replies ---------------------------------------------------------------------------

// The reply to a register write or read (RegisterValue, data = bits 0-7) or to a memory
// read (MemoryValue, data = bits 0-8). Any other request: std::runtime_error.
OutputEvent decodeContextSensitiveEvent(const ContextSensitiveEvent& reply, const InputEvent& request);

// A reply that arrived while no request was pending: ReadoutValue of bits 0-20.
OutputEvent decodeContextSensitiveEventAsReadoutEvent(const ContextSensitiveEvent& reply);

// ---- encoding ----------------------------------------------------------------------------

// The words of a batch. A run is a stretch of events of one alternative; for neuron,
// weight and bias events also of one layer, since their run states its layer once. Every
// member is checked against its field, and a batch gives all its words or none: a value
// that does not fit, a router event for the DVS input's layer 13, or a memory event of a
// layer the chip lacks throws std::invalid_argument naming the record and member.
Words encodeInputInterfaceEvents(const InputEvents& events);

// The same for events whose fields were checked already: nothing is refused. It shows
// what the checks cost beside the encoding.
Words encodeCheckedInputInterfaceEvents(const InputEvents& events);

// ---- parsing -------------------------------------------------------------------------------
// A malformed stream throws std::runtime_error with a text that ends in a newline.

InputEvents decodeInputInterfaceEvents(const Words& words);

} // namespace mirel2b::event
