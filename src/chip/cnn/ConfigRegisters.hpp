/*
 * Turns configuration records into lists of register index and content. A caller bundles
 * references to the records of one block in a sources struct, picks the row tables of that block
 * and hands both to encode. There every row's function reads its value from the sources, the value
 * is placed in its bit field, and the touched registers come out in order. The layer number and
 * block type of a write are not part of the result, so the caller adds them. The row functions are
 * generic over the sources type, so a field name that a family's record lacks shows up as a
 * compile error.
 */
#pragma once
// The register map of the CNN chips as data, written once over the records of every
// family (their C++ field names are the same): one row per field of a register (its
// index, lowest bit and width, the member that feeds it), and one encoder over the rows.
// A register's 8-bit content is its fields, each value cut to its width, OR'ed together;
// bits of no field stay 0. A block's registers are written in ascending order, those
// without rows not at all. The blocks, addressed by WriteRegisterValue {layer, type, index}:
//   CNN layer L (0-8): type 2 kernel (Kernel0-8), 3 bias (Bias0-5), 0 neuron (Neuron0-13)
//   layer 12 readout (type 0, 0-15), 13 input interface (type 0, 0-1), 15 DVS (type 0).
// Every value is cut to its field: a validated configuration never loses a bit, and any
// other one still gives 8-bit contents. All of it is pure. A family whose DVS block has
// more fields, or that has more blocks, adds rows of its own.
#include <array>
#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/BitField.hpp"

namespace chip::cnn {

using RegisterValues = std::vector<std::pair<std::uint8_t, std::uint16_t>>;

// ---- code tables ---------------------------------------------------------------------------

// 1, 2, 4, 8 -> 0, 1, 2, 3; anything else -> 0.
constexpr std::uint16_t translateCNNPooling(std::uint64_t n)
{
    // The code is the base-2 logarithm of the four supported factors, small enough for a two-bit
    // field. The case list is closed, so 16 does not become 4.
    switch (n) {
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    // 0, 3 and other unsupported factors share the code of 1, so the register content cannot tell
    // them apart. Whether a factor is allowed has to be settled before the encoding.
    default: return 0;
    }
}
// Stride and pooling share one code table, so a change made there for the neuron block's pooling
// also changes the strides in the kernel block.
constexpr std::uint16_t translateCNNStride(std::uint64_t n) { return translateCNNPooling(n); }
// 2 -> 1, 4 -> 2; anything else -> 0.
constexpr std::uint16_t translateDvsPooling(std::uint64_t n)
{
    // The DVS layer has no code for 8, unlike the CNN layers; an 8 is sent like a 1.
    switch (n) {
    case 2: return 1;
    // The value 2 sets the upper code bit alone. For a pooling of 4, the row in DVS register 1 or
    // 2 cuts the 2 to one bit and stores 0, while the row in register 9 shifts it right and stores
    // 1. A pooling of 2 gives the opposite pair, and 1 gives two zeros.
    case 4: return 2;
    default: return 0;
    }
}
// n - 1 in 8 bits.
constexpr std::uint8_t translateOutNumChannels(std::uint8_t n) { return static_cast<std::uint8_t>(n - 1); }
// Bit 0: on channel off; bit 1: off channel off; bit 2: not merged.
constexpr std::uint16_t interpretImageMode(bool merge, bool on_channel, bool off_channel)
{
    // The three flags take separate bits, so every combination has its own code. Two unmerged
    // channels give 4, merged channels with both polarities give 0, and a merged layer with the
    // off channel disabled gives 2. All three bits are inverted with respect to the flags.
    return static_cast<std::uint16_t>((!on_channel ? 1 : 0) | (!off_channel ? 2 : 0) | (!merge ? 4 : 0));
}

// m - 1 on the member's own width: a member holding 0 gives all ones.
constexpr std::uint16_t less1(std::uint16_t m) { return static_cast<std::uint16_t>(m - 1); }
// The overload follows the member's type: m - 1 is computed as int, and the cast wraps it, so a 0
// becomes 255 here and 65535 in the 16-bit version. A plain int argument would be ambiguous
// between the two. The row's field then cuts the result further: a size of 64 gives 63 and fits
// six bits, while 65 gives 64 and leaves 0.
constexpr std::uint8_t less1(std::uint8_t m) { return static_cast<std::uint8_t>(m - 1); }

namespace registers {

// One field of a register, fed by the block's records S.
template <class S>
struct FieldRow {
    // encode uses it unchecked as an index into arrays of 16, so a row for a family's own block
    // has to stay within this range too.
    std::uint8_t index; // the register, 0 to 15
    // Lowest bit plus width must not exceed 8, or the content outgrows a register. Fields of one
    // register must not overlap either, including those that a family adds in a table of its own.
    util::bits::Field field;
    // A label for readers of the table; encode does not look at it, so it has to be kept in step
    // with the function by hand.
    const char* source; // the member, as the records name it
    // A plain function pointer, so the row's lambda cannot capture anything. Whatever a row needs
    // has to be reachable through S, which is why LayerSources carries the layer's index. The
    // function may return more bits than the field holds: the low-byte row of a feature count
    // returns the whole number and relies on the cut.
    std::uint64_t (*value)(const S&);
};

// A view without the array's length in its type, so tables of different sizes can stand in one
// list. The tables here are constexpr variables with static storage, so the views stay valid.
template <class S>
using Rows = std::span<const FieldRow<S>>;

// The registers the rows fill, in ascending order.
template <class S>
RegisterValues encode(const S& sources, std::initializer_list<std::type_identity_t<Rows<S>>> blocks)
{
    // Contents start at 0, which is what leaves bits without a field at 0. S is deduced from
    // sources alone, because type_identity_t keeps the blocks out of deduction; a braced list of
    // arrays can therefore convert to spans.
    std::array<std::uint16_t, 16> words{};
    std::bitset<16> filled;
    // The tables of one call fill one register block together, which is how a family adds rows to
    // a shared block. Kernel, bias and neuron rows all start at register 0, so they need a call
    // each; in a common call their fields would land in the same words.
    for (const Rows<S>& rows : blocks) {
        for (const FieldRow<S>& row : rows) {
            // The word built so far goes in and comes back with one more field, so the earlier
            // fields of the register survive. For kernel register 1, a stride.y of 2 gives 1 in
            // bits 0-1 and a kernel_size of 3 gives 2 in bits 2-5, together 1 + (2 << 2) = 9.
            words[row.index] =
                static_cast<std::uint16_t>(util::bits::insert(words[row.index], row.value(sources), row.field));
            // Set whatever the value is, so a register whose fields are all 0 still appears in the
            // result. Testing the word for non-zero instead would drop such registers.
            filled.set(row.index);
        }
    }
    RegisterValues out;
    out.reserve(filled.count());
    // The second pass makes the order independent of the order of rows and tables. Register 10 of
    // the DVS block has no row in dvsRows, so with that table alone the result goes from 9
    // straight to 11.
    for (std::uint8_t index = 0; index < words.size(); ++index)
        if (filled.test(index)) out.emplace_back(index, words[index]);
    return out;
}

// What each block reads: the records of one CNN layer (and its index), of the readout,
// of the input interface, of the DVS layer.
template <class Layer, class Factory, class Debug>
struct LayerSources {
    // The records are held by reference and must outlive the call to encode. One LayerSources
    // serves the kernel, bias and neuron tables, and the output shape goes into all three with
    // different splits. For 300 output features the value is 299: the bias block stores 43 and 1
    // (43 + 256), the other two store 3 and 74 (3 + 74 * 4).
    const Layer& layer;
    const Factory& factory;
    const Debug& debug;
    // Shares neuron register 4 with the second destination: layer 3 with destinations[1].layer 5
    // gives 5 + (3 << 4) = 53. Four bits are kept.
    std::uint64_t index; // of the layer being written
};

// The factory type has to offer neurons, with 16 entries carrying both delays, and
// out_data_request_delay. The debug record is needed in the same call because its scan flag is bit
// 5 of register 14, between fields of the readout record. With the defaults of ReadoutConfig and
// ReadoutDebugConfig that register holds 2, from low_pass_filter_32_not_16.
template <class Readout, class Factory, class Debug>
struct ReadoutSources {
    const Readout& readout;
    const Factory& factory;
    const Debug& debug;
};

// debug stands before factory here, the reverse of the other sources structs, which matters when
// it is filled by position. Register 1 takes its two lowest bits from debug and the rest from
// factory. The channel count is sent minus one in two bits, so 1 to 4 fit.
template <class Debug, class Factory>
struct InterfaceSources {
    const Debug& debug;
    const Factory& factory;
};

// Several registers mix the records: register 9 holds a core value beside layer flags, and
// registers 12, 13 and 15 hold core currents beside debug flags. They have to be encoded in one
// call, since separate results would each lack the other's bits.
template <class Layer, class Core, class Debug>
struct DvsSources {
    const Layer& layer;
    const Core& core;
    const Debug& debug;
};

// Readout0-11: the 16 readout neurons' delays as one 96-bit stream, least significant bit
// first, 3 bits of clock delay then 3 of reset delay per neuron; register k holds bits
// 8k to 8k + 7.
std::uint64_t readoutSlice(const auto& factory, unsigned k)
{
    // k must lie in 0 to 11: the last position is then 8 * 11 + 7 = 95, which belongs to neuron
    // 15. A k of 12 would reach past the sixteenth neuron.
    std::uint64_t value = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
        const unsigned position = 8 * k + bit;
        // A neuron takes six bits and a register eight, so neurons straddle registers: neuron 1
        // has positions 6 to 11, two in register 0 and four in register 1. Looking the neuron up
        // for every bit handles this without a special case.
        const auto& neuron = factory.neurons[position / 6];
        const unsigned within = position % 6;
        // Positions 0-2 within a neuron are the clock delay and 3-5 the reset delay, and within %
        // 3 is the bit of the chosen delay. Position 8, for example, is bit 2 of neuron 1's clock
        // delay. Delay bits above the third are not read.
        const unsigned delay = within < 3 ? neuron.clock_delay : neuron.reset_delay;
        value |= std::uint64_t{(delay >> (within % 3)) & 1u} << bit;
    }
    // With every neuron at the NeuronConfig defaults, 4 and 7, a neuron contributes 4 + (7 << 3) =
    // 60, or 111100 in binary. Registers 0, 1 and 2 then hold 0x3C, 0xCF and 0xF3, and the pattern
    // repeats every three registers, since 24 bits are both four neurons and three registers.
    return value;
}

using util::bits::Field;

// ---- CNN layer kernel block (type 2) ---------------------------------------------------------
template <class S>
inline constexpr FieldRow<S> kernelRows[] = {
    {0, Field{0, 3}, "dimensions.padding.x", [](const S& s) -> std::uint64_t { return s.layer.dimensions.padding.x; }},
    {0, Field{3, 3}, "dimensions.padding.y", [](const S& s) -> std::uint64_t { return s.layer.dimensions.padding.y; }},
    {0, Field{6, 2}, "dimensions.stride.x",
     [](const S& s) -> std::uint64_t { return translateCNNStride(s.layer.dimensions.stride.x); }},
    {1, Field{0, 2}, "dimensions.stride.y",
     [](const S& s) -> std::uint64_t { return translateCNNStride(s.layer.dimensions.stride.y); }},
    {1, Field{2, 4}, "dimensions.kernel_size - 1",
     [](const S& s) -> std::uint64_t { return less1(s.layer.dimensions.kernel_size); }},
    {2, Field{0, 8}, "dimensions.input_shape.feature_count - 1 (low byte)",
     [](const S& s) -> std::uint64_t { return less1(s.layer.dimensions.input_shape.feature_count); }},
    {3, Field{0, 2}, "dimensions.input_shape.feature_count - 1 (bits 8-9)",
     [](const S& s) -> std::uint64_t { return less1(s.layer.dimensions.input_shape.feature_count) >> 8; }},
    {3, Field{2, 6}, "dimensions.output_shape.size.x - 1",
     [](const S& s) -> std::uint64_t { return less1(s.layer.dimensions.output_shape.size.x); }},
    {4, Field{0, 6}, "dimensions.output_shape.size.y - 1",
     [](const S& s) -> std::uint64_t { return less1(s.layer.dimensions.output_shape.size.y); }},
    {4, Field{6, 2}, "dimensions.output_shape.feature_count - 1 (bits 0-1)",
     [](const S& s) -> std::uint64_t { return less1(s.layer.dimensions.output_shape.feature_count); }},
    {5, Field{0, 8}, "dimensions.output_shape.feature_count - 1 (bits 2-9)",
     [](const S& s) -> std::uint64_t { return less1(s.layer.dimensions.output_shape.feature_count) >> 2; }},
    {6, Field{0, 1}, "factory.enable_kernel_skip_memory_cell",
     [](const S& s) -> std::uint64_t { return s.factory.enable_kernel_skip_memory_cell; }},
    {6, Field{1, 6}, "factory.kernel.clock_pulse", [](const S& s) -> std::uint64_t { return s.factory.kernel.clock_pulse; }},
    {7, Field{0, 6}, "factory.kernel.clock_setup", [](const S& s) -> std::uint64_t { return s.factory.kernel.clock_setup; }},
    {7, Field{6, 2}, "factory.kernel.macro_read", [](const S& s) -> std::uint64_t { return s.factory.kernel.macro_read; }},
    {8, Field{0, 1}, "debug.kernel_scan_en", [](const S& s) -> std::uint64_t { return s.debug.kernel_scan_en; }},
    {8, Field{1, 1}, "debug.decoder_scan_en", [](const S& s) -> std::uint64_t { return s.debug.decoder_scan_en; }},
    {8, Field{6, 2}, "debug.kernel_bist_read_timing",
     [](const S& s) -> std::uint64_t { return s.debug.kernel_bist_read_timing; }},
};

// ---- CNN layer bias block (type 3) -----------------------------------------------------------
template <class S>
inline constexpr FieldRow<S> biasRows[] = {
    {0, Field{0, 6}, "dimensions.output_shape.size.x - 1",
     [](const S& s) -> std::uint64_t { return less1(s.layer.dimensions.output_shape.size.x); }},
    {0, Field{6, 1}, "leak_enable", [](const S& s) -> std::uint64_t { return s.layer.leak_enable; }},
    {1, Field{0, 6}, "dimensions.output_shape.size.y - 1",
     [](const S& s) -> std::uint64_t { return less1(s.layer.dimensions.output_shape.size.y); }},
    {1, Field{6, 1}, "factory.enable_leak_skip_memory_cell",
     [](const S& s) -> std::uint64_t { return s.factory.enable_leak_skip_memory_cell; }},
    {2, Field{0, 8}, "dimensions.output_shape.feature_count - 1 (low byte)",
     [](const S& s) -> std::uint64_t { return less1(s.layer.dimensions.output_shape.feature_count); }},
    {3, Field{0, 2}, "dimensions.output_shape.feature_count - 1 (bits 8-9)",
     [](const S& s) -> std::uint64_t { return less1(s.layer.dimensions.output_shape.feature_count) >> 8; }},
    {3, Field{2, 6}, "factory.leak.clock_setup", [](const S& s) -> std::uint64_t { return s.factory.leak.clock_setup; }},
    {4, Field{0, 2}, "factory.leak.macro_read", [](const S& s) -> std::uint64_t { return s.factory.leak.macro_read; }},
    {4, Field{2, 6}, "factory.leak.clock_pulse", [](const S& s) -> std::uint64_t { return s.factory.leak.clock_pulse; }},
    {5, Field{0, 1}, "debug.leak_scan_en", [](const S& s) -> std::uint64_t { return s.debug.leak_scan_en; }},
    {5, Field{2, 2}, "debug.leak_bist_read_timing", [](const S& s) -> std::uint64_t { return s.debug.leak_bist_read_timing; }},
};

// ---- CNN layer neuron block (type 0) ---------------------------------------------------------
// Thresholds in two's complement, low byte first; register 4 carries the index of the
// layer being written beside its second destination.
template <class S>
inline constexpr FieldRow<S> neuronRows[] = {
    {0, Field{0, 2}, "destinations[0].pooling",
     [](const S& s) -> std::uint64_t { return translateCNNPooling(s.layer.destinations[0].pooling); }},
    {0, Field{2, 2}, "destinations[1].pooling",
     [](const S& s) -> std::uint64_t { return translateCNNPooling(s.layer.destinations[1].pooling); }},
    {0, Field{4, 4}, "destinations[0].layer", [](const S& s) -> std::uint64_t { return s.layer.destinations[0].layer; }},
    {1, Field{0, 8}, "destinations[0].feature_shift (low byte)",
     [](const S& s) -> std::uint64_t { return s.layer.destinations[0].feature_shift; }},
    {2, Field{0, 2}, "destinations[0].feature_shift (bits 8-9)",
     [](const S& s) -> std::uint64_t { return s.layer.destinations[0].feature_shift >> 8; }},
    {2, Field{2, 6}, "destinations[1].feature_shift (bits 0-5)",
     [](const S& s) -> std::uint64_t { return s.layer.destinations[1].feature_shift; }},
    {3, Field{0, 4}, "destinations[1].feature_shift (bits 6-9)",
     [](const S& s) -> std::uint64_t { return s.layer.destinations[1].feature_shift >> 6; }},
    {3, Field{4, 1}, "destinations[0].enable", [](const S& s) -> std::uint64_t { return s.layer.destinations[0].enable; }},
    {3, Field{5, 1}, "destinations[1].enable", [](const S& s) -> std::uint64_t { return s.layer.destinations[1].enable; }},
    {3, Field{6, 1}, "monitor_enable", [](const S& s) -> std::uint64_t { return s.layer.monitor_enable; }},
    {4, Field{0, 4}, "destinations[1].layer", [](const S& s) -> std::uint64_t { return s.layer.destinations[1].layer; }},
    {4, Field{4, 4}, "the layer's index", [](const S& s) -> std::uint64_t { return s.index; }},
    {5, Field{0, 6}, "dimensions.output_shape.size.x - 1",
     [](const S& s) -> std::uint64_t { return less1(s.layer.dimensions.output_shape.size.x); }},
    {5, Field{6, 2}, "dimensions.output_shape.feature_count - 1 (bits 0-1)",
     [](const S& s) -> std::uint64_t { return less1(s.layer.dimensions.output_shape.feature_count); }},
    {6, Field{0, 8}, "dimensions.output_shape.feature_count - 1 (bits 2-9)",
     [](const S& s) -> std::uint64_t { return less1(s.layer.dimensions.output_shape.feature_count) >> 2; }},
    {7, Field{0, 8}, "threshold_high (low byte)",
     [](const S& s) -> std::uint64_t { return static_cast<std::uint16_t>(s.layer.threshold_high); }},
    {8, Field{0, 8}, "threshold_high (high byte)",
     [](const S& s) -> std::uint64_t { return static_cast<std::uint16_t>(s.layer.threshold_high) >> 8; }},
    {9, Field{0, 8}, "threshold_low (low byte)",
     [](const S& s) -> std::uint64_t { return static_cast<std::uint16_t>(s.layer.threshold_low); }},
    {10, Field{0, 8}, "threshold_low (high byte)",
     [](const S& s) -> std::uint64_t { return static_cast<std::uint16_t>(s.layer.threshold_low) >> 8; }},
    {11, Field{0, 1}, "return_to_zero", [](const S& s) -> std::uint64_t { return s.layer.return_to_zero; }},
    {11, Field{1, 1}, "factory.enable_neuron_skip_memory_defect",
     [](const S& s) -> std::uint64_t { return s.factory.enable_neuron_skip_memory_defect; }},
    {11, Field{2, 6}, "factory.neuron.clock_setup", [](const S& s) -> std::uint64_t { return s.factory.neuron.clock_setup; }},
    {12, Field{0, 2}, "factory.neuron.macro_read", [](const S& s) -> std::uint64_t { return s.factory.neuron.macro_read; }},
    {12, Field{2, 6}, "factory.neuron.clock_pulse", [](const S& s) -> std::uint64_t { return s.factory.neuron.clock_pulse; }},
    {13, Field{0, 1}, "debug.neuron_scan_en", [](const S& s) -> std::uint64_t { return s.debug.neuron_scan_en; }},
    {13, Field{6, 2}, "debug.neuron_bist_read_timing",
     [](const S& s) -> std::uint64_t { return s.debug.neuron_bist_read_timing; }},
};

// ---- readout block (layer 12) ----------------------------------------------------------------
template <class S>
inline constexpr FieldRow<S> readoutRows[] = {
    {0, Field{0, 8}, "factory.neurons delays 0-7", [](const S& s) { return readoutSlice(s.factory, 0); }},
    {1, Field{0, 8}, "factory.neurons delays 8-15", [](const S& s) { return readoutSlice(s.factory, 1); }},
    {2, Field{0, 8}, "factory.neurons delays 16-23", [](const S& s) { return readoutSlice(s.factory, 2); }},
    {3, Field{0, 8}, "factory.neurons delays 24-31", [](const S& s) { return readoutSlice(s.factory, 3); }},
    {4, Field{0, 8}, "factory.neurons delays 32-39", [](const S& s) { return readoutSlice(s.factory, 4); }},
    {5, Field{0, 8}, "factory.neurons delays 40-47", [](const S& s) { return readoutSlice(s.factory, 5); }},
    {6, Field{0, 8}, "factory.neurons delays 48-55", [](const S& s) { return readoutSlice(s.factory, 6); }},
    {7, Field{0, 8}, "factory.neurons delays 56-63", [](const S& s) { return readoutSlice(s.factory, 7); }},
    {8, Field{0, 8}, "factory.neurons delays 64-71", [](const S& s) { return readoutSlice(s.factory, 8); }},
    {9, Field{0, 8}, "factory.neurons delays 72-79", [](const S& s) { return readoutSlice(s.factory, 9); }},
    {10, Field{0, 8}, "factory.neurons delays 80-87", [](const S& s) { return readoutSlice(s.factory, 10); }},
    {11, Field{0, 8}, "factory.neurons delays 88-95", [](const S& s) { return readoutSlice(s.factory, 11); }},
    {12, Field{0, 8}, "readout.threshold (low byte)", [](const S& s) -> std::uint64_t { return s.readout.threshold; }},
    {13, Field{0, 8}, "readout.threshold (high byte)",
     [](const S& s) -> std::uint64_t { return s.readout.threshold >> 8; }},
    {14, Field{0, 1}, "readout.low_pass_filter_disable",
     [](const S& s) -> std::uint64_t { return s.readout.low_pass_filter_disable; }},
    {14, Field{1, 1}, "readout.low_pass_filter_32_not_16",
     [](const S& s) -> std::uint64_t { return s.readout.low_pass_filter_32_not_16; }},
    {14, Field{2, 2}, "readout.input_address_interpretation",
     [](const S& s) -> std::uint64_t { return s.readout.input_address_interpretation; }},
    {14, Field{4, 1}, "readout.bypass_enable", [](const S& s) -> std::uint64_t { return s.readout.bypass_enable; }},
    {14, Field{5, 1}, "debug.readout_scan_en", [](const S& s) -> std::uint64_t { return s.debug.readout_scan_en; }},
    {14, Field{6, 2}, "readout.p2s_input_selection",
     [](const S& s) -> std::uint64_t { return s.readout.p2s_input_selection; }},
    {15, Field{0, 8}, "factory.out_data_request_delay",
     [](const S& s) -> std::uint64_t { return s.factory.out_data_request_delay; }},
};

// ---- input-interface block (layer 13) ----------------------------------------------------------
template <class S>
inline constexpr FieldRow<S> interfaceRows[] = {
    {0, Field{0, 1}, "factory.monitor_input_enable",
     [](const S& s) -> std::uint64_t { return s.factory.monitor_input_enable; }},
    {0, Field{1, 1}, "factory.s2p_monitor_enable", [](const S& s) -> std::uint64_t { return s.factory.s2p_monitor_enable; }},
    {0, Field{2, 3}, "factory.delay_handshake_to_decoder",
     [](const S& s) -> std::uint64_t { return s.factory.delay_handshake_to_decoder; }},
    {0, Field{5, 2}, "factory.out_num_channels - 1",
     [](const S& s) -> std::uint64_t { return translateOutNumChannels(s.factory.out_num_channels); }},
    {1, Field{0, 1}, "debug.in_interface_scan_chain_enable",
     [](const S& s) -> std::uint64_t { return s.debug.in_interface_scan_chain_enable; }},
    {1, Field{1, 1}, "debug.router_scan_chain_enable",
     [](const S& s) -> std::uint64_t { return s.debug.router_scan_chain_enable; }},
    {1, Field{2, 1}, "factory.io_test_pin_pull_down_enable",
     [](const S& s) -> std::uint64_t { return s.factory.io_test_pin_pull_down_enable; }},
    {1, Field{3, 1}, "factory.io_pin_pull_down_enable",
     [](const S& s) -> std::uint64_t { return s.factory.io_pin_pull_down_enable; }},
    {1, Field{4, 1}, "factory.concat_enable", [](const S& s) -> std::uint64_t { return s.factory.concat_enable; }},
    {1, Field{5, 3}, "factory.decoder_delay", [](const S& s) -> std::uint64_t { return s.factory.decoder_delay; }},
};

// ---- DVS block (layer 15) --------------------------------------------------------------------
// The fields every chip's DVS block has. The DVS pooling code is split: its bit 0
// (pooling 2) in registers 1 and 2, its bit 1 (pooling 4) in register 9; register 6 is a
// fixed setting of the sensor front end; the two start-up enables stand in reverse order.
template <class S>
inline constexpr FieldRow<S> dvsRows[] = {
    {0, Field{0, 3}, "layer.merge, on_channel, off_channel",
     [](const S& s) -> std::uint64_t {
         // One row covers the three flags because the code is built from them jointly and fills
         // its three-bit field exactly. A default DvsLayerConfig gives 4 here, and as its monitor,
         // mirror_diagonal and destination flags are off, 4 is also the whole content of register
         // 0.
         return interpretImageMode(s.layer.merge, s.layer.on_channel, s.layer.off_channel);
     }},
    {0, Field{3, 1}, "layer.mirror_diagonal", [](const S& s) -> std::uint64_t { return s.layer.mirror_diagonal; }},
    {0, Field{4, 1}, "layer.destinations[0].enable",
     [](const S& s) -> std::uint64_t { return s.layer.destinations[0].enable; }},
    {0, Field{5, 1}, "layer.destinations[1].enable",
     [](const S& s) -> std::uint64_t { return s.layer.destinations[1].enable; }},
    {0, Field{6, 1}, "layer.monitor_sensor_enable", [](const S& s) -> std::uint64_t { return s.layer.monitor_sensor_enable; }},
    {0, Field{7, 1}, "layer.monitor_enable", [](const S& s) -> std::uint64_t { return s.layer.monitor_enable; }},
    {1, Field{0, 1}, "layer.pooling.x (2)", [](const S& s) -> std::uint64_t { return translateDvsPooling(s.layer.pooling.x); }},
    {1, Field{1, 7}, "layer.origin.x", [](const S& s) -> std::uint64_t { return s.layer.origin.x; }},
    {2, Field{0, 1}, "layer.pooling.y (2)", [](const S& s) -> std::uint64_t { return translateDvsPooling(s.layer.pooling.y); }},
    {2, Field{1, 7}, "layer.origin.y", [](const S& s) -> std::uint64_t { return s.layer.origin.y; }},
    {3, Field{0, 1}, "layer.mirror.x", [](const S& s) -> std::uint64_t { return s.layer.mirror.x; }},
    {3, Field{1, 7}, "layer.cut.x", [](const S& s) -> std::uint64_t { return s.layer.cut.x; }},
    {4, Field{0, 1}, "layer.mirror.y", [](const S& s) -> std::uint64_t { return s.layer.mirror.y; }},
    {4, Field{1, 7}, "layer.cut.y", [](const S& s) -> std::uint64_t { return s.layer.cut.y; }},
    {5, Field{0, 4}, "layer.destinations[0].layer",
     [](const S& s) -> std::uint64_t { return s.layer.destinations[0].layer; }},
    {5, Field{4, 4}, "layer.destinations[1].layer",
     [](const S& s) -> std::uint64_t { return s.layer.destinations[1].layer; }},
    {6, Field{0, 8}, "fixed", [](const S&) -> std::uint64_t { return 0xA9; }},
    {7, Field{0, 8}, "core.sensor_config_timing", [](const S& s) -> std::uint64_t { return s.core.sensor_config_timing; }},
    {8, Field{0, 4}, "core.current_control_p3", [](const S& s) -> std::uint64_t { return s.core.current_control_p3; }},
    {8, Field{4, 4}, "core.current_control_p4", [](const S& s) -> std::uint64_t { return s.core.current_control_p4; }},
    {9, Field{0, 4}, "core.current_control_p5", [](const S& s) -> std::uint64_t { return s.core.current_control_p5; }},
    {9, Field{4, 1}, "layer.pass_sensor_events", [](const S& s) -> std::uint64_t { return s.layer.pass_sensor_events; }},
    {9, Field{5, 1}, "layer.pooling.x (4)",
     [](const S& s) -> std::uint64_t { return translateDvsPooling(s.layer.pooling.x) >> 1; }},
    {9, Field{6, 1}, "layer.pooling.y (4)",
     [](const S& s) -> std::uint64_t { return translateDvsPooling(s.layer.pooling.y) >> 1; }},
    {11, Field{0, 4}, "core.current_control_p6", [](const S& s) -> std::uint64_t { return s.core.current_control_p6; }},
    {11, Field{4, 4}, "core.current_control_p7", [](const S& s) -> std::uint64_t { return s.core.current_control_p7; }},
    {12, Field{0, 6}, "core.current_out1", [](const S& s) -> std::uint64_t { return s.core.current_out1; }},
    {12, Field{6, 1}, "debug.sensorEnableStartup2", [](const S& s) -> std::uint64_t { return s.debug.sensorEnableStartup2; }},
    {12, Field{7, 1}, "debug.sensorEnableStartup1", [](const S& s) -> std::uint64_t { return s.debug.sensorEnableStartup1; }},
    {13, Field{0, 6}, "core.current_out2", [](const S& s) -> std::uint64_t { return s.core.current_out2; }},
    {13, Field{6, 1}, "debug.test_enable", [](const S& s) -> std::uint64_t { return s.debug.test_enable; }},
    {14, Field{0, 6}, "core.current_out3", [](const S& s) -> std::uint64_t { return s.core.current_out3; }},
    {15, Field{0, 6}, "core.current_out4", [](const S& s) -> std::uint64_t { return s.core.current_out4; }},
    {15, Field{6, 1}, "debug.scan_chain_enable", [](const S& s) -> std::uint64_t { return s.debug.scan_chain_enable; }},
};

} // namespace registers

} // namespace chip::cnn
