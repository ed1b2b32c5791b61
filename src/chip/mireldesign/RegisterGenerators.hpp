/*
 * Turns configuration records into 16-bit register words. The four map functions at the end call
 * the generators core by core; a generator fills one register's bit fields from the records it is
 * given and returns the word. A value too wide for one register is split: one generator lets a low
 * field cut it, another shifts the same value right for the high field, so the shift has to match
 * the low field's width. The generators share no state and depend on no call order. A refused
 * probe point throws out of the map function, so its caller gets no partial map.
 */
#pragma once
// Register words from configuration records: one generator per register, named after
// its core (DVS, II input interface, LC layer core, RO readout core) and its index,
// written once over the family's records. Each starts from the register's reset value
// and writes every field from its source, cut to the field's width; only a probe point
// that names no enumerator is refused (it would be cut into another probe).
//
// Register maps: each core's words by index, in the order they are written.
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "kestrum/EnumCheck.hpp"
#include "chip/mireldesign/Registers.hpp"

namespace chip::mireldesign::generators {

using RegisterMap = std::map<std::uint16_t, std::uint16_t>;

// 2 -> 1, 4 -> 2; anything else -> 0.
constexpr std::uint16_t translateDVSPooling(std::uint64_t n) { return n == 2 ? 1 : n == 4 ? 2 : 0; }
// 4 -> 1; anything else -> 0.
constexpr std::uint16_t translateIODriveStrength(std::uint8_t n) { return n == 4 ? 1 : 0; }
// 2 -> 1, 4 -> 2, 8 -> 3; anything else -> 0.
constexpr std::uint16_t translateCNNPooling(std::uint64_t n)
{
    // Indexed by n - 2, so 2, 4 and 8 reach entries 0, 2 and 6; the zeros between them stand for
    // 3, 5, 6 and 7.
    constexpr std::uint16_t codes[7] = {1, 0, 2, 0, 0, 0, 3};
    // The range test has to come before the lookup: n is unsigned, so n - 2 wraps to a huge index
    // for 0 and 1.
    return n >= 2 && n <= 8 ? codes[n - 2] : 0;
}
// Strides share the pooling codes: a stride of 1 gives 0, 2 gives 1, 4 gives 2 and 8 gives 3.
constexpr std::uint16_t translateCNNStride(std::uint64_t n) { return translateCNNPooling(n); }

namespace detail {
// The numeric value of a probe point; std::invalid_argument naming the member when the
// value names no enumerator.
template <class E>
std::uint64_t probe(E value, const char* member)
{
    // The check needs the value while it still has its enumeration type; after the cast below it
    // is only a number, and the bit field that takes it would cut it silently.
    if (!kestrum::namesEnumerator(value))
        throw std::invalid_argument(std::string(member) + ": " + kestrum::enumValueError(value));
    // Widened to 64 bits so that a caller can shift the whole number before a field cuts it, as
    // the two halves of router2 need.
    return static_cast<std::uint64_t>(static_cast<std::underlying_type_t<E>>(value));
}

// m - 1 on the member's own width: a zero member gives all ones.
constexpr std::uint16_t less1(std::uint16_t m) { return static_cast<std::uint16_t>(m - 1); }
// The subtraction runs in int and the cast brings it back to 8 bits: 128 gives 127, 0 gives 255.
// The member's type picks the overload; a wider integer type fits neither overload better and does
// not compile.
constexpr std::uint8_t less1(std::uint8_t m) { return static_cast<std::uint8_t>(m - 1); }

// This and the next three helpers give the layer's counts and sizes less one, still whole. The
// generators below cut or shift the result, and the subtraction has to come first: a count of 256
// is stored as 255, with nothing in the high part.
template <class Layer>
std::uint16_t fi(const Layer& c) { return less1(c.dimensions.input_shape.feature_count); }
template <class Layer>
std::uint16_t fo(const Layer& c) { return less1(c.dimensions.output_shape.feature_count); }
template <class Layer>
std::uint8_t xo(const Layer& c) { return less1(c.dimensions.output_shape.size.x); }
template <class Layer>
std::uint8_t yo(const Layer& c) { return less1(c.dimensions.output_shape.size.y); }
} // namespace detail

// ---- DVS core ----------------------------------------------------------------------------------

template <class Dvs>
std::uint16_t generateDVSRegister00(const Dvs& c)
{
    // The first three fields are negated: a channel or merge switched on in the configuration
    // leaves its bit at 0. The two destination enables stand here, while the layers they lead to
    // are in register 05.
    registers::dvscore::Register00 r;
    r.not_off_channel() = !c.off_channel;
    r.not_on_channel() = !c.on_channel;
    r.not_merge() = !c.merge;
    r.mirror_diagonal() = c.mirror_diagonal;
    r.destination0_enable() = c.destinations[0].enable;
    r.destination1_enable() = c.destinations[1].enable;
    r.monitor_enable() = c.monitor_enable;
    r.monitor_sensor_enable() = c.monitor_sensor_enable;
    return r.word;
}

// The pooling of an axis is spread over two registers: 2 sets the bit here, 4 sets the one in
// register 09, and another value leaves both clear. After a change of pooling both registers have
// to be written, or the old bit stays set beside the new one.
template <class Dvs>
std::uint16_t generateDVSRegister01(const Dvs& c)
{
    registers::dvscore::Register01 r;
    r.pooling_x_2() = c.pooling.x == 2;
    r.origin_x() = c.origin.x;
    return r.word;
}

// The y axis is coded apart from x, so the two poolings may differ; its bit for 4 is in register
// 09 as well.
template <class Dvs>
std::uint16_t generateDVSRegister02(const Dvs& c)
{
    registers::dvscore::Register02 r;
    r.pooling_y_2() = c.pooling.y == 2;
    r.origin_y() = c.origin.y;
    return r.word;
}

// The cut goes in as configured, without the 1 that is taken off a layer's sizes.
template <class Dvs>
std::uint16_t generateDVSRegister03(const Dvs& c)
{
    registers::dvscore::Register03 r;
    r.mirror_x() = c.mirror.x;
    r.cut_x() = c.cut.x;
    return r.word;
}

template <class Dvs>
std::uint16_t generateDVSRegister04(const Dvs& c)
{
    registers::dvscore::Register04 r;
    r.mirror_y() = c.mirror.y;
    r.cut_y() = c.cut.y;
    return r.word;
}

// Both layer numbers are written whether or not the destination is enabled; register 00 alone
// tells which of them count.
template <class Dvs>
std::uint16_t generateDVSRegister05(const Dvs& c)
{
    registers::dvscore::Register05 r;
    r.destination0_layer() = c.destinations[0].layer;
    r.destination1_layer() = c.destinations[1].layer;
    return r.word;
}

// The record is not read, so the word is the same for any configuration.
template <class Dvs>
std::uint16_t generateDVSRegister06(const Dvs&)
{
    registers::dvscore::Register06 r;
    r.constant_9() = 9;
    r.constant_10() = 10;
    return r.word;
}

template <class Dvs>
std::uint16_t generateDVSRegister07(const Dvs& c)
{
    registers::dvscore::Register07 r;
    r.sensor_timing() = c.sensor_timing;
    return r.word;
}

template <class Dvs>
std::uint16_t generateDVSRegister08(const Dvs& c)
{
    registers::dvscore::Register08 r;
    r.current_control_p3() = c.current_control_p3;
    r.current_control_p4() = c.current_control_p4;
    return r.word;
}

// Holds the pooling bits for 4 of both axes; with registers 01 and 02 they make up the pooling
// setting.
template <class Dvs>
std::uint16_t generateDVSRegister09(const Dvs& c)
{
    registers::dvscore::Register09 r;
    r.current_control_p5() = c.current_control_p5;
    r.pass_sensor_events() = c.pass_sensor_events;
    r.pooling_x_4() = c.pooling.x == 4;
    r.pooling_y_4() = c.pooling.y == 4;
    return r.word;
}

// Takes the probe point itself and not the DVS record, since the value belongs to the debug
// configuration.
template <class Probe>
std::uint16_t generateDVSRegister10(const Probe& probe)
{
    registers::dvscore::Register10 r;
    r.dvs_probe_point() = detail::probe(probe, "DebugConfig.dvs_probe_point");
    return r.word;
}

template <class Dvs>
std::uint16_t generateDVSRegister11(const Dvs& c)
{
    registers::dvscore::Register11 r;
    r.current_control_p6() = c.current_control_p6;
    r.current_control_p7() = c.current_control_p7;
    return r.word;
}

// ---- input interface ---------------------------------------------------------------------------

template <class Debug, class Factory>
std::uint16_t generateIIRegister00(const Debug& debug, const Factory& factory)
{
    // This word draws on two records: the monitor switch and drive strength come from the factory
    // one, the router probe from the debug one.
    registers::inputinterface::Register00 r;
    r.monitor_input_enable() = factory.monitor_input_enable;
    r.io_drive_strength_4() = translateIODriveStrength(factory.io_drive_strength);
    r.router0() = detail::probe(debug.router0, "DebugConfig.router0");
    return r.word;
}

// The number of router2 is split at bit 3 between this register and the next: 13, binary 1101,
// would put 5 here and 1 there. Both registers have to be written for the probe to change as a
// whole.
template <class Debug>
std::uint16_t generateIIRegister01(const Debug& debug)
{
    registers::inputinterface::Register01 r;
    r.router1() = detail::probe(debug.router1, "DebugConfig.router1");
    r.router2_low() = detail::probe(debug.router2, "DebugConfig.router2");
    return r.word;
}

// Checks router2 again on its own, so this generator refuses a bad value even when it is called
// without register 01.
template <class Debug>
std::uint16_t generateIIRegister02(const Debug& debug)
{
    registers::inputinterface::Register02 r;
    r.router2_high() = detail::probe(debug.router2, "DebugConfig.router2") >> 3;
    r.router3() = detail::probe(debug.router3, "DebugConfig.router3");
    return r.word;
}

// ---- layer cores -------------------------------------------------------------------------------

template <class Layer>
std::uint16_t generateLCRegister00(const Layer& c)
{
    // Padding is stored as it is, but the stride as its code. The x stride is here and the y
    // stride in register 01.
    registers::layercore::Register00 r;
    r.padding_x() = c.dimensions.padding.x;
    r.padding_y() = c.dimensions.padding.y;
    r.stride_x() = translateCNNStride(c.dimensions.stride.x);
    return r.word;
}

template <class Layer>
std::uint16_t generateLCRegister01(const Layer& c)
{
    // The kernel size is stored less one, so 3 becomes 2, while the stride beside it is a code.
    registers::layercore::Register01 r;
    r.stride_y() = translateCNNStride(c.dimensions.stride.y);
    r.kernel_size() = detail::less1(c.dimensions.kernel_size);
    return r.word;
}

template <class Layer>
std::uint16_t generateLCRegister02(const Layer& c)
{
    // Keeps the low 8 bits of the count less one; register 03 takes the rest. For 300 input
    // features the value is 299, or 0x12B: 0x2B goes here and 1 there.
    registers::layercore::Register02 r;
    r.input_feature_count_low() = detail::fi(c);
    return r.word;
}

template <class Layer>
std::uint16_t generateLCRegister03(const Layer& c)
{
    registers::layercore::Register03 r;
    r.input_feature_count_high() = detail::fi(c) >> 8;
    r.output_size_x() = detail::xo(c);
    return r.word;
}

template <class Layer>
std::uint16_t generateLCRegister04(const Layer& c)
{
    // Only the two lowest bits of the output feature count fit beside the y size; register 05
    // holds the others. For 300 features, 299 gives 3 here and 74 there.
    registers::layercore::Register04 r;
    r.output_size_y() = detail::yo(c);
    r.output_feature_count_low() = detail::fo(c);
    return r.word;
}

template <class Layer>
std::uint16_t generateLCRegister05(const Layer& c)
{
    registers::layercore::Register05 r;
    r.output_feature_count_high() = detail::fo(c) >> 2;
    return r.word;
}

// The kernel's three timing values are spread over this register and 07. The leak's are in 19 and
// 20 and the neuron's in 43 and 44, so a timing change touches two registers of its block.
template <class LayerFactory>
std::uint16_t generateLCRegister06(const LayerFactory& f)
{
    registers::layercore::Register06 r;
    r.enable_kernel_skip_memory_cell() = f.enable_kernel_skip_memory_cell;
    r.kernel_clock_pulse() = f.kernel.clock_pulse;
    return r.word;
}

template <class LayerFactory>
std::uint16_t generateLCRegister07(const LayerFactory& f)
{
    registers::layercore::Register07 r;
    r.kernel_clock_setup() = f.kernel.clock_setup;
    r.kernel_macro_read() = f.kernel.macro_read;
    return r.word;
}

template <class LayerDebug>
std::uint16_t generateLCRegister08(const LayerDebug& d)
{
    registers::layercore::Register08 r;
    r.kernel_memory_sub_block() = d.kernel.memory_sub_block;
    r.kernel_word_part() = d.kernel.word_part;
    r.kernel_enable() = d.kernel.enable;
    r.kernel_read_timing() = d.kernel.read_timing;
    return r.word;
}

// The probe point is checked even when its enable is off, so an unnamed value refuses the whole
// layer.
template <class LayerDebug>
std::uint16_t generateLCRegister09(const LayerDebug& d)
{
    registers::layercore::Register09 r;
    r.probe_kernel() = detail::probe(d.probe_points.kernel, "CNNLayerProbePoints.kernel");
    r.probe_kernel_enable() = d.probe_points.kernel_enable;
    return r.word;
}

// The output shape is stored more than once: x in registers 03, 16 and 37, y in 04 and 17, the
// feature count in 04 and 05, 18 and 19, 37 and 38. A change of shape has to reach all of them.
// Note the two enables: leak_enable is the layer's own setting, probe_leak_enable the debug one;
// register 21 holds a third, from the debug record's leak member.
template <class Layer, class LayerDebug>
std::uint16_t generateLCRegister16(const Layer& c, const LayerDebug& d)
{
    registers::layercore::Register16 r;
    r.output_size_x() = detail::xo(c);
    r.leak_enable() = c.leak_enable;
    r.probe_leak_enable() = d.probe_points.leak_enable;
    return r.word;
}

template <class Layer, class LayerFactory>
std::uint16_t generateLCRegister17(const Layer& c, const LayerFactory& f)
{
    registers::layercore::Register17 r;
    r.output_size_y() = detail::yo(c);
    r.enable_leak_skip_memory_cell() = f.enable_leak_skip_memory_cell;
    return r.word;
}

// Here the output feature count is split at bit 8, not at bit 2 as in registers 04 and 37: 299
// gives 0x2B here and 1 in register 19.
template <class Layer>
std::uint16_t generateLCRegister18(const Layer& c)
{
    registers::layercore::Register18 r;
    r.output_feature_count_low() = detail::fo(c);
    return r.word;
}

template <class Layer, class LayerFactory>
std::uint16_t generateLCRegister19(const Layer& c, const LayerFactory& f)
{
    registers::layercore::Register19 r;
    r.output_feature_count_high() = detail::fo(c) >> 8;
    r.leak_clock_setup() = f.leak.clock_setup;
    return r.word;
}

template <class LayerFactory>
std::uint16_t generateLCRegister20(const LayerFactory& f)
{
    registers::layercore::Register20 r;
    r.leak_macro_read() = f.leak.macro_read;
    r.leak_clock_pulse() = f.leak.clock_pulse;
    return r.word;
}

// The leak probe's number is here, but its enable is in register 16.
template <class LayerDebug>
std::uint16_t generateLCRegister21(const LayerDebug& d)
{
    registers::layercore::Register21 r;
    r.leak_word_part() = d.leak.word_part;
    r.leak_enable() = d.leak.enable;
    r.leak_read_timing() = d.leak.read_timing;
    r.probe_leak() = detail::probe(d.probe_points.leak, "CNNLayerProbePoints.leak");
    return r.word;
}

// Poolings are stored as codes, so 1 gives 0 and 8 gives 3. The layer of destination 1 is not here
// but in register 36.
template <class Layer>
std::uint16_t generateLCRegister32(const Layer& c)
{
    registers::layercore::Register32 r;
    r.destination0_pooling() = translateCNNPooling(c.destinations[0].pooling);
    r.destination1_pooling() = translateCNNPooling(c.destinations[1].pooling);
    r.destination0_layer() = c.destinations[0].layer;
    return r.word;
}

// The field keeps the low 8 bits of the shift; register 34 takes what lies above them.
template <class Layer>
std::uint16_t generateLCRegister33(const Layer& c)
{
    registers::layercore::Register33 r;
    r.destination0_feature_shift_low() = c.destinations[0].feature_shift;
    return r.word;
}

// The two shifts are split at different bits: destination 0 at bit 8, destination 1 at bit 6. A
// shift of 200 for destination 1 puts 8 here and 3 in register 35.
template <class Layer>
std::uint16_t generateLCRegister34(const Layer& c)
{
    registers::layercore::Register34 r;
    r.destination0_feature_shift_high() = c.destinations[0].feature_shift >> 8;
    r.destination1_feature_shift_low() = c.destinations[1].feature_shift;
    return r.word;
}

// Destination layers, poolings and shifts are written even for a destination that is off; the
// enable bits here are what tells them apart.
template <class Layer>
std::uint16_t generateLCRegister35(const Layer& c)
{
    registers::layercore::Register35 r;
    r.destination1_feature_shift_high() = c.destinations[1].feature_shift >> 6;
    r.destination0_enable() = c.destinations[0].enable;
    r.destination1_enable() = c.destinations[1].enable;
    r.monitor_enable() = c.monitor_enable;
    return r.word;
}

// The layer's index comes from the caller, as it is not read from the record. It is not checked
// here, only cut to the field.
template <class Layer>
std::uint16_t generateLCRegister36(const Layer& c, std::uint64_t layerIndex)
{
    registers::layercore::Register36 r;
    r.destination1_layer() = c.destinations[1].layer;
    r.layer_index() = layerIndex;
    return r.word;
}

// Uses the split at bit 2 again, so its high part in register 38 is shifted by 2 like that of
// register 05.
template <class Layer>
std::uint16_t generateLCRegister37(const Layer& c)
{
    registers::layercore::Register37 r;
    r.output_size_x() = detail::xo(c);
    r.output_feature_count_low() = detail::fo(c);
    return r.word;
}

template <class Layer>
std::uint16_t generateLCRegister38(const Layer& c)
{
    registers::layercore::Register38 r;
    r.output_feature_count_high() = detail::fo(c) >> 2;
    return r.word;
}

// The cast turns a negative threshold into its 16-bit two's complement: -300 becomes 0xFED4, with
// 0xD4 here and 0xFE in register 40.
template <class Layer>
std::uint16_t generateLCRegister39(const Layer& c)
{
    registers::layercore::Register39 r;
    r.threshold_high_low() = static_cast<std::uint16_t>(c.threshold_high);
    return r.word;
}

template <class Layer>
std::uint16_t generateLCRegister40(const Layer& c)
{
    // The cast comes before the shift, so the shift works on a value without sign and brings in no
    // copies of the sign bit.
    registers::layercore::Register40 r;
    r.threshold_high_high() = static_cast<std::uint16_t>(c.threshold_high) >> 8;
    return r.word;
}

template <class Layer>
std::uint16_t generateLCRegister41(const Layer& c)
{
    registers::layercore::Register41 r;
    r.threshold_low_low() = static_cast<std::uint16_t>(c.threshold_low);
    return r.word;
}

template <class Layer>
std::uint16_t generateLCRegister42(const Layer& c)
{
    // The high byte of the lower threshold, made like that of register 40: 300, or 0x012C, leaves
    // 1 here and 0x2C in register 41.
    registers::layercore::Register42 r;
    r.threshold_low_high() = static_cast<std::uint16_t>(c.threshold_low) >> 8;
    return r.word;
}

template <class Layer, class LayerFactory>
std::uint16_t generateLCRegister43(const Layer& c, const LayerFactory& f)
{
    registers::layercore::Register43 r;
    r.return_to_zero() = c.return_to_zero;
    r.enable_neuron_skip_memory_defect() = f.enable_neuron_skip_memory_defect;
    r.neuron_clock_setup() = f.neuron.clock_setup;
    return r.word;
}

// The layer record is taken but not read; the word depends on the factory record alone.
template <class Layer, class LayerFactory>
std::uint16_t generateLCRegister44(const Layer&, const LayerFactory& f)
{
    registers::layercore::Register44 r;
    r.neuron_macro_read() = f.neuron.macro_read;
    r.neuron_clock_pulse() = f.neuron.clock_pulse;
    return r.word;
}

template <class LayerDebug>
std::uint16_t generateLCRegister45(const LayerDebug& d)
{
    registers::layercore::Register45 r;
    r.neuron_memory_sub_block() = d.neuron.memory_sub_block;
    r.neuron_word_part() = d.neuron.word_part;
    r.neuron_enable() = d.neuron.enable;
    r.neuron_read_timing() = d.neuron.read_timing;
    return r.word;
}

template <class LayerDebug>
std::uint16_t generateLCRegister46(const LayerDebug& d)
{
    registers::layercore::Register46 r;
    r.probe_neuron_enable() = d.probe_points.neuron_enable;
    r.probe_neuron() = detail::probe(d.probe_points.neuron, "CNNLayerProbePoints.neuron");
    return r.word;
}

// ---- readout core ------------------------------------------------------------------------------

namespace detail {
// Registers 00 to 11: three registers carry the four neurons 4j to 4j+3, j = k / 3.
template <class Register, class Factory>
std::uint16_t readoutDelays(const Factory& f, unsigned k)
{
    const auto& n = f.readout;
    // The division has to be done first, as it drops the remainder: for k = 7, 7 / 3 is 2 and j is
    // 8, so registers 06 to 08 serve neurons 8 to 11. The last group, registers 09 to 11, reaches
    // index 15, so f.readout needs 16 entries.
    const unsigned j = 4 * (k / 3);
    Register r;
    // The fields that the register type has decide which of the three layouts is filled, at
    // compile time; k plays no part in it. The branches not taken are discarded, so they may name
    // fields this register lacks. A type with neither n0_clock_delay nor n1_reset_delay falls to
    // the last branch.
    if constexpr (requires { r.n0_clock_delay(); }) {
        r.n0_clock_delay() = n[j].clock_delay;
        r.n0_reset_delay() = n[j].reset_delay;
        r.n1_clock_delay_low() = n[j + 1].clock_delay & 0x7;
    } else if constexpr (requires { r.n1_reset_delay(); }) {
        // The mask leaves the delay's three low bits and the shift keeps bit 2 of them: a clock
        // delay of 6 gives 1 here, and its lower bits, 2, go to the register before.
        r.n1_clock_delay_high() = (n[j + 1].clock_delay & 0x7) >> 2;
        r.n1_reset_delay() = n[j + 1].reset_delay;
        r.n2_clock_delay() = n[j + 2].clock_delay;
        // The field cuts the reset delay to its low part; the next register takes the rest from
        // bit 1 up, so 5 is stored as 1 here and 2 there.
        r.n2_reset_delay_low() = n[j + 2].reset_delay;
    } else {
        r.n2_reset_delay_high() = (n[j + 2].reset_delay & 0x7) >> 1;
        r.n3_clock_delay() = n[j + 3].clock_delay;
        r.n3_reset_delay() = n[j + 3].reset_delay;
    }
    return r.word;
}
} // namespace detail

// K is pasted as two digits into the names, but 08 and 09 are not valid numbers in C++, since a
// leading 0 means octal. Pasting a 1 in front and taking off 100 avoids this: 08 becomes 108 - 100
// = 8. K therefore always needs its two digits.
#define MIRELDESIGN_READOUT_DELAYS(K)                                                                  \
    template <class Factory>                                                                         \
    std::uint16_t generateRORegister##K(const Factory& f)                                            \
    {                                                                                                \
        return detail::readoutDelays<registers::readoutcore::Register##K>(f, 1##K - 100);            \
    }
MIRELDESIGN_READOUT_DELAYS(00)
MIRELDESIGN_READOUT_DELAYS(01)
MIRELDESIGN_READOUT_DELAYS(02)
MIRELDESIGN_READOUT_DELAYS(03)
MIRELDESIGN_READOUT_DELAYS(04)
MIRELDESIGN_READOUT_DELAYS(05)
MIRELDESIGN_READOUT_DELAYS(06)
MIRELDESIGN_READOUT_DELAYS(07)
MIRELDESIGN_READOUT_DELAYS(08)
MIRELDESIGN_READOUT_DELAYS(09)
MIRELDESIGN_READOUT_DELAYS(10)
MIRELDESIGN_READOUT_DELAYS(11)
#undef MIRELDESIGN_READOUT_DELAYS

template <class Readout>
std::uint16_t generateRORegister12(const Readout& c)
{
    registers::readoutcore::Register12 r;
    r.threshold_low() = c.threshold;
    return r.word;
}

template <class Readout>
std::uint16_t generateRORegister13(const Readout& c)
{
    registers::readoutcore::Register13 r;
    r.threshold_high() = c.threshold >> 8;
    return r.word;
}

// The address interpretation is written as it stands, without the check that probe points get.
template <class Readout>
std::uint16_t generateRORegister14(const Readout& c)
{
    registers::readoutcore::Register14 r;
    r.low_pass_filter_disable() = c.low_pass_filter_disable;
    r.low_pass_filter_32_not_16() = c.low_pass_filter_32_not_16;
    r.input_address_interpretation() = c.input_address_interpretation;
    return r.word;
}

template <class Probe>
std::uint16_t generateRORegister15(const Probe& probe)
{
    registers::readoutcore::Register15 r;
    r.readout_probe_point() = detail::probe(probe, "DebugConfig.readout");
    return r.word;
}

// ---- register maps -----------------------------------------------------------------------------

template <class Layer, class LayerFactory, class LayerDebug>
RegisterMap toCnnRegisterValues(const Layer& c, std::uint64_t layerIndex, const LayerFactory& f,
                                const LayerDebug& d)
{
    // The keys are the register numbers, with gaps after 9 and 21, and the map hands them out in
    // rising order however they are listed. A number listed twice would keep only one word. The
    // entries are evaluated from left to right, so of several bad probe points the kernel's is
    // reported first, then the leak's, then the neuron's.
    return {{0, generateLCRegister00(c)},  {1, generateLCRegister01(c)},
            {2, generateLCRegister02(c)},  {3, generateLCRegister03(c)},
            {4, generateLCRegister04(c)},  {5, generateLCRegister05(c)},
            {6, generateLCRegister06(f)},  {7, generateLCRegister07(f)},
            {8, generateLCRegister08(d)},  {9, generateLCRegister09(d)},
            {16, generateLCRegister16(c, d)}, {17, generateLCRegister17(c, f)},
            {18, generateLCRegister18(c)}, {19, generateLCRegister19(c, f)},
            {20, generateLCRegister20(f)}, {21, generateLCRegister21(d)},
            {32, generateLCRegister32(c)}, {33, generateLCRegister33(c)},
            {34, generateLCRegister34(c)}, {35, generateLCRegister35(c)},
            {36, generateLCRegister36(c, layerIndex)}, {37, generateLCRegister37(c)},
            {38, generateLCRegister38(c)}, {39, generateLCRegister39(c)},
            {40, generateLCRegister40(c)}, {41, generateLCRegister41(c)},
            {42, generateLCRegister42(c)}, {43, generateLCRegister43(c, f)},
            {44, generateLCRegister44(c, f)}, {45, generateLCRegister45(d)},
            {46, generateLCRegister46(d)}};
}

// The probe point is passed apart from the DVS record and ends up in register 10; if it is
// refused, none of the other words reach the caller.
template <class Dvs, class Probe>
RegisterMap toDVSRegisterValues(const Dvs& c, const Probe& probe)
{
    return {{0, generateDVSRegister00(c)}, {1, generateDVSRegister01(c)}, {2, generateDVSRegister02(c)},
            {3, generateDVSRegister03(c)}, {4, generateDVSRegister04(c)}, {5, generateDVSRegister05(c)},
            {6, generateDVSRegister06(c)}, {7, generateDVSRegister07(c)}, {8, generateDVSRegister08(c)},
            {9, generateDVSRegister09(c)}, {10, generateDVSRegister10(probe)}, {11, generateDVSRegister11(c)}};
}

// Registers 0 to 11 come from the factory record's neuron delays, 12 to 14 from the readout record
// and 15 from the probe point.
template <class Readout, class Factory, class Probe>
RegisterMap toReadoutRegisterValues(const Readout& c, const Factory& f, const Probe& probe)
{
    return {{0, generateRORegister00(f)},  {1, generateRORegister01(f)},  {2, generateRORegister02(f)},
            {3, generateRORegister03(f)},  {4, generateRORegister04(f)},  {5, generateRORegister05(f)},
            {6, generateRORegister06(f)},  {7, generateRORegister07(f)},  {8, generateRORegister08(f)},
            {9, generateRORegister09(f)},  {10, generateRORegister10(f)}, {11, generateRORegister11(f)},
            {12, generateRORegister12(c)}, {13, generateRORegister13(c)}, {14, generateRORegister14(c)},
            {15, generateRORegister15(probe)}};
}

// Here the debug record supplies the four router probes, and the factory record is needed for
// register 0 only. Register 1 is evaluated before register 2, so a bad router2 is reported from
// there.
template <class Debug, class Factory>
RegisterMap toInputInterfaceRegisterValues(const Debug& d, const Factory& f)
{
    return {{0, generateIIRegister00(d, f)}, {1, generateIIRegister01(d)}, {2, generateIIRegister02(d)}};
}

} // namespace chip::mireldesign::generators
