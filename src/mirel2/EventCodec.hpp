#pragma once
// The chip's words and the event records: decoding of its 64-bit output words (those of
// every CNN chip, chip/cnn/OutputCodec.hpp), encoding of input events into
// input-interface words and parsing them back (those of every CNN chip,
// chip/cnn/InputWords.hpp, with mirel2's lock words), and the matching of read replies
// to the requests that caused them. Nothing here keeps state: the pending queue and the
// matching flag belong to the caller.
//
// Bit ranges are inclusive and counted from bit 0; a value put into a field is cut to
// the field's width.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <utility>
#include <vector>

#include "chip/cnn/OutputCodec.hpp"
#include "mirel2/Event.hpp"

namespace mirel2::event {

// ---- input-interface words -----------------------------------------------------------
// Lock words (kind 7) carry the clear-pointer-lock and clear-command-lock flags in bits
// 12 and 13: both set before the last data word of a run, both clear after it.
inline constexpr std::uint64_t EVENT_EXIT_CMD_1 = 0xFF000;
inline constexpr std::uint64_t EVENT_EXIT_CMD_2 = 0xFC000;
// End of a synchronous (register and memory) sequence.
inline constexpr std::uint64_t REG_MEM_EXIT_CMD = 0xC8000;

// Layers whose neuron, weight and bias memories the chip has. The command of a run
// carries its layer in bits 6-9, where layers 12 to 15 would read as router, DVS or
// sensor commands.
inline constexpr std::uint8_t CNN_LAYER_COUNT = 9;

using Words = std::vector<std::uint64_t>;
using WordInserter = std::back_insert_iterator<Words>;
using WordIterator = Words::const_iterator;
using InputEvents = std::vector<InputEvent>;
using InputEventInserter = std::back_insert_iterator<InputEvents>;
// Requests whose replies are still to come, oldest at the front.
using PendingRequests = std::deque<InputEvent>;

// ---- output words --------------------------------------------------------------------
// Bits 32-63 hold the time stamp (kept by Spike and DvsEvent only), bits 22-25 the
// kind. Every word decodes to something; bits not named are ignored. mirel2's kind 10
// is a plain DVS event.
struct OutputWordTraits {
    using OutputEvent = event::OutputEvent;
    using InputEvent = event::InputEvent;

    static void decodeKind10(std::uint64_t word, std::uint32_t timestamp, OutputEvent& event)
    {
        event.emplace<DvsEvent>(DvsEvent{chip::cnn::outputBits(word, 14, 1) != 0,
                                         static_cast<std::uint8_t>(chip::cnn::outputBits(word, 7, 7)),
                                         static_cast<std::uint8_t>(chip::cnn::outputBits(word, 0, 7)), timestamp});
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

// Appends the words of one event. `first` and `last` mark the ends of its run (they
// frame the run with its command and lock words), `compressible` leaves out a router
// event's pointer. A value that does not fit its field, or neuron, weight and bias
// events for a layer the chip does not have, throw std::invalid_argument before
// anything is appended.
void encodeInputInterfaceEvent(const InputEvent& event, bool first, bool compressible, bool last, WordInserter& out);

// The words of one event alone, as the Python form of the call above.
Words encodeInputInterfaceEventWords(const InputEvent& event, bool first, bool compressible, bool last);

// The words of a batch, all of them or none. A run is a stretch of events of one
// alternative; for neuron, weight and bias events also of one layer, since their run
// states its layer once; a router event leaves out its pointer behind one of the same
// layer and feature.
Words encodeInputInterfaceEvents(const InputEvents& events);

// The same for events whose fields were checked already: nothing is refused. It shows
// what the checks cost beside the encoding.
Words encodeCheckedInputInterfaceEvents(const InputEvents& events);

// ---- parsing -------------------------------------------------------------------------------
// A malformed stream throws std::runtime_error with a text that ends in a newline.

InputEvents decodeInputInterfaceEvents(const Words& words);

// ---- request matching ---------------------------------------------------------------------
// While matching is on, the chip answers register writes (twice), register reads and
// memory reads with reply words that carry no address; the queue records, in order,
// the request each reply will answer. The readout configuration write (layer 12,
// index 14) turns matching on when bit 6 or 7 of its data is set, off otherwise.

// Appends this batch's requests to `pending`; returns the matching flag after the batch.
bool assembleRequestToMatchEventsImpl(PendingRequests& pending, bool matching, const InputEvents& events);

// The same on a new queue: (matching flag after the batch, this batch's requests).
std::pair<bool, PendingRequests> assembleRequestToMatchEvents(bool matching, const InputEvents& events);

} // namespace mirel2::event
