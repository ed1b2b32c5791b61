#pragma once
// The chip's words and the event records: decoding of its 64-bit output words,
// encoding of input events into input-interface words and parsing them back, and the
// matching of read replies to the requests that caused them. Nothing here keeps
// state: the pending queue and the matching flag belong to the caller.
//
// Bit ranges are inclusive and counted from bit 0; a value put into a field is cut to
// the field's width.
#include <cstdint>
#include <deque>
#include <iterator>
#include <utility>
#include <vector>

#include "mirel2/Event.hpp"

namespace mirel2::event {

// ---- input-interface words -----------------------------------------------------------
// Bits 17-19 of a word are its kind: 0 data, 1 pointer, 2 asynchronous command,
// 4 synchronous data, 5 synchronous address, 6 synchronous command, 7 lock word (bits 12
// and 13 are its clear-pointer-lock and clear-command-lock flags).

inline constexpr std::uint64_t ROUTER_EVENT_CMD = 0x40300;
inline constexpr std::uint64_t DVS_EVENT_CMD = 0x40300;
// Pointer to layer 13, channel 0: the DVS layer.
inline constexpr std::uint64_t EXTERNAL_DVS_LAYER_POINTER = 0x23400;
inline constexpr std::uint64_t SENSOR_CONFIG_CMD = 0x40380;
// Lock words around the last data word of a run: both flags set before it, both clear after.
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
using InputEventIterator = InputEvents::const_iterator;
using InputEventInserter = std::back_insert_iterator<InputEvents>;
// Requests whose replies are still to come, oldest at the front.
using PendingRequests = std::deque<InputEvent>;

// ---- output words --------------------------------------------------------------------
// Bits 32-63 hold the time stamp (kept by Spike and DvsEvent only), bits 22-25 the
// kind. Every word decodes to something; bits not named are ignored.

// Decodes into an existing event. Loops over many words use this form: the members go
// straight into their place instead of through a temporary event (several times faster).
inline void decodeOutputEventInto(std::uint64_t word, OutputEvent& event)
{
    const auto bits = [word](unsigned low, unsigned count) {
        return static_cast<std::uint32_t>((word >> low) & ((std::uint64_t{1} << count) - 1));
    };
    const auto timestamp = static_cast<std::uint32_t>(word >> 32);
    const std::uint32_t kind = bits(22, 4);
    switch (kind) {
    case 9:
        event.emplace<Spike>(Spike{9, static_cast<std::uint16_t>(bits(14, 1)), static_cast<std::uint8_t>(bits(7, 7)),
                                   static_cast<std::uint8_t>(bits(0, 7)), timestamp});
        return;
    case 10:
        event.emplace<DvsEvent>(DvsEvent{bits(14, 1) != 0, static_cast<std::uint8_t>(bits(7, 7)),
                                         static_cast<std::uint8_t>(bits(0, 7)), timestamp});
        return;
    case 11: event.emplace<InputInterfaceEvent>(InputInterfaceEvent{bits(0, 20), false}); return;
    case 12:
        if (bits(21, 1)) event.emplace<S2PMonitorEvent>(S2PMonitorEvent{bits(0, 20)});
        else event.emplace<InputInterfaceEvent>(InputInterfaceEvent{bits(0, 20), true});
        return;
    case 13:
        event.emplace<NeuronValue>(NeuronValue{static_cast<std::uint8_t>(bits(17, 5)), bits(16, 1) != 0,
                                               static_cast<std::int16_t>(static_cast<std::uint16_t>(bits(0, 16)))});
        return;
    case 14:
        event.emplace<BiasValue>(BiasValue{static_cast<std::uint8_t>(bits(17, 5)), bits(16, 1) != 0,
                                           static_cast<std::int16_t>(static_cast<std::uint16_t>(bits(0, 16)))});
        return;
    case 15:
        if (bits(21, 1)) event.emplace<ContextSensitiveEvent>(ContextSensitiveEvent{bits(0, 21)});
        else
            event.emplace<WeightValue>(WeightValue{static_cast<std::uint8_t>(bits(9, 8)), bits(8, 1) != 0,
                                                   static_cast<std::int8_t>(static_cast<std::uint8_t>(bits(0, 8)))});
        return;
    default: // 0 to 8: a spike of that layer
        event.emplace<Spike>(Spike{static_cast<std::uint8_t>(kind), static_cast<std::uint16_t>(bits(12, 10)),
                                   static_cast<std::uint8_t>(bits(6, 6)), static_cast<std::uint8_t>(bits(0, 6)),
                                   timestamp});
        return;
    }
}

inline OutputEvent decodeOutputEvent(std::uint64_t word)
{
    OutputEvent event;
    decodeOutputEventInto(word, event);
    return event;
}

// ---- replies ---------------------------------------------------------------------------

// The reply to a register write or read (RegisterValue, data = bits 0-7) or to a memory
// read (MemoryValue, data = bits 0-8). Any other request: std::runtime_error.
OutputEvent decodeContextSensitiveEvent(const ContextSensitiveEvent& reply, const InputEvent& request);

// A reply that arrived while no request was pending: ReadoutValue of bits 0-20.
OutputEvent decodeContextSensitiveEventAsReadoutEvent(const ContextSensitiveEvent& reply);

// ---- encoding ----------------------------------------------------------------------------

// Whether the current event may leave out its pointer word: a router event right behind
// a router event of the same layer and feature, within one run.
bool isCurrentEventCompressible(InputEventIterator& current, InputEventIterator& previous, bool first);

// Appends the words of one event. `first` and `last` mark the ends of its run (they
// frame the run with its command and lock words), `compressible` leaves out a router
// event's pointer. Neuron, weight and bias events for a layer the chip does not have
// throw std::invalid_argument before anything is appended.
void encodeInputInterfaceEvent(const InputEvent& event, bool first, bool compressible, bool last, WordInserter& out);

// The words of one event alone, as the Python form of the call above.
Words encodeInputInterfaceEventWords(const InputEvent& event, bool first, bool compressible, bool last);

// The words of a batch. A run is a stretch of events of one alternative; for neuron,
// weight and bias events also of one layer, since their run states its layer once.
Words encodeInputInterfaceEvents(const InputEvents& events);

// ---- parsing -------------------------------------------------------------------------------
// Each parser starts at `position`, appends what it decodes and leaves `position` after
// what it consumed. A malformed stream throws std::runtime_error with a text that ends
// in a newline.

InputEvents decodeInputInterfaceEvents(const Words& words);

void decodeAsyncRouterEvent(WordIterator& position, const WordIterator& end, InputEventInserter& out);
void decodeAsyncDvsEvent(WordIterator& position, const WordIterator& end, InputEventInserter& out);
void decodeAsyncSensorConfigEvent(WordIterator& position, const WordIterator& end, InputEventInserter& out);
void decodeAsyncNeuronWriteEvent(WordIterator& position, const WordIterator& end, InputEventInserter& out);
void decodeAsyncNeuronReadEvent(WordIterator& position, const WordIterator& end, InputEventInserter& out);
void decodeAsyncWeightWriteEvent(WordIterator& position, const WordIterator& end, InputEventInserter& out);
void decodeAsyncWeightReadEvent(WordIterator& position, const WordIterator& end, InputEventInserter& out);
void decodeAsyncBiasWriteEvent(WordIterator& position, const WordIterator& end, InputEventInserter& out);
void decodeAsyncBiasReadEvent(WordIterator& position, const WordIterator& end, InputEventInserter& out);
void decodeSyncMemoryRegisterInputEvent(WordIterator& position, const WordIterator& end, InputEventInserter& out);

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
