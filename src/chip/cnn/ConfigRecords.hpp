/*
 * Holds a chip's settings as nested plain structs and describes them to the kestrum library
 * through one member table per type. The family tag F decides the spelling of names, the scope
 * they are registered in and the defaults of the sensor core. CnnLayerConfig sits at the centre,
 * with its destinations, its dimensions and the tensors whose extents those dimensions can
 * compute. Equality comes from defaulted operators, apart from that layer, which goes through
 * cnnLayerEqual. A new field needs its declaration, a row in the table and, for a CNN layer, a
 * decision in cnnLayerEqual.
 */
#pragma once
// The configuration records that the CNN chips share, written once over a family tag F
// (chip/cnn/FamilyTag.hpp). Each family names them through aliases in its configuration
// namespace (F::configurationScope) and builds its own whole-chip, factory and debug
// records around them. The records hold values only; their valid ranges are checked by
// the validation, and they become register, memory and neuron writes in the translation.
//
// Every member is reflected, under the family's spelling (F::spell).
// The tables below fix the order of the Python properties, the JSON keys and the binary
// form; where it differs from the order in which the fields are declared, the table
// holds. Every record compares member by member, except the CNN layer, which compares
// what the network computes.
#include <array>
#include <cstdint>

#include "chip/cnn/FamilyTag.hpp"
#include "kestrum/meta/Meta.hpp"
#include "util/Array.hpp"
#include "util/Vec2.hpp"

namespace chip::cnn {

// Every member of the table, nested records and arrays through their own equality.
template <class T>
bool membersEqual(const T& a, const T& b)
{
    // Starts true and can only turn false, so a table without rows compares equal. The && skips
    // the comparison of the remaining rows once one pair differs. A field missing from the table
    // has no influence on the result.
    bool same = true;
    kestrum::forEach(kestrum::MetaHolder<T>::members, [&](const auto& row) { same = same && row.ref(a) == row.ref(b); });
    return same;
}

// Both parts are needed: the same six values shaped 2 by 3 and 3 by 2 must not count as equal.
template <class A>
bool sameShapeAndValues(const A& a, const A& b)
{
    return a.dimensions == b.dimensions && a.values == b.values;
}

// A CNN layer leaves out its monitor flag and its kill bits, and compares tensors by
// dimensions and values (not offsets).
template <class Layer>
bool cnnLayerEqual(const Layer& a, const Layer& b)
{
    // The list is written by hand, so a new layer field stays outside the comparison until it is
    // added here. Equal layers can still need different register contents: two that differ only in
    // monitor_enable compare equal, yet neuronRows in ConfigRegisters.hpp gives them a different
    // bit 6 in neuron register 3.
    return a.destinations == b.destinations && a.dimensions == b.dimensions && a.return_to_zero == b.return_to_zero &&
           a.leak_enable == b.leak_enable && a.threshold_high == b.threshold_high &&
           a.threshold_low == b.threshold_low && sameShapeAndValues(a.weights, b.weights) &&
           sameShapeAndValues(a.biases, b.biases) && sameShapeAndValues(a.neurons_initial_value, b.neurons_initial_value);
}

// Extents of a layer's weights (out, in, kernel, kernel), biases (out) and neuron states
// (out, size x, size y).
std::array<std::uint64_t, 4> weightsArrayDimensions(const auto& d)
{
    // Accepts any type with these field names. With 2 input features, 16 output features and a
    // kernel of 3 the result is {16, 2, 3, 3}, that is 288 weights. The output feature comes first
    // because the weights are indexed in that order.
    return {d.output_shape.feature_count, d.input_shape.feature_count, d.kernel_size, d.kernel_size};
}

std::array<std::uint64_t, 1> biasesArrayDimensions(const auto& d) { return {d.output_shape.feature_count}; }

std::array<std::uint64_t, 3> neuronStatesArrayDimensions(const auto& d)
{
    // One value per output neuron, x before y. An output of 16 features of 32 by 30 gives {16, 32,
    // 30}, or 15360 states; exchanging x and y would go unnoticed on square layers.
    return {d.output_shape.feature_count, d.output_shape.size.x, d.output_shape.size.y};
}

} // namespace chip::cnn

namespace chip::cnn::configuration {

template <class F>
struct CnnLayerDestination {
    std::uint8_t layer = 0; // target CNN layer 0 to 8
    bool enable = false;
    // First feature of the target's input space that this layer's features occupy.
    std::uint16_t feature_shift = 0;
    // From this layer's output size to the target's input size.
    std::uint8_t pooling = 1;

    // Compares idle slots as well: two destinations with enable false but different layer numbers
    // are unequal, and so are the CNN layers that hold them.
    bool operator==(const CnnLayerDestination&) const = default;
};

template <class F>
struct IOShape {
    // Sent minus one in ten bits, so 1 to 1024 are represented exactly; 1024 becomes 1023, split
    // over two registers.
    std::uint16_t feature_count = 1;
    util::Vec2<std::uint8_t> size{1, 1};

    bool operator==(const IOShape&) const = default;
};

// Keeps both shapes and the kernel geometry as independent values. Nothing in the record derives
// one from another, so whoever changes kernel, padding or stride has to set output_shape to match.
// By the usual convolution rule, an input side of 34, padding 0, kernel 3 and stride 1 give an
// output side of 32.
template <class F>
struct CnnLayerDimensions {
    util::Vec2<std::uint8_t> padding{0, 0};
    // Sent as a two-bit code that exists for 1, 2, 4 and 8; a 3 would get the code of 1.
    util::Vec2<std::uint8_t> stride{1, 1};
    std::uint8_t kernel_size = 1; // side of the square kernel
    IOShape<F> input_shape;
    IOShape<F> output_shape;

    bool operator==(const CnnLayerDimensions&) const = default;

    // The extents that a layer of these dimensions needs for its tensors.
    std::array<std::uint64_t, 4> getWeightsArrayDimensions() const { return weightsArrayDimensions(*this); }
    // Like the two methods around it, this computes extents and changes nothing: the tensors in
    // CnnLayerConfig keep their size when the dimensions change, so the caller has to replace them
    // with arrays of these extents.
    std::array<std::uint64_t, 1> getBiasesArrayDimensions() const { return biasesArrayDimensions(*this); }
    std::array<std::uint64_t, 3> getNeuronStatesArrayDimensions() const { return neuronStatesArrayDimensions(*this); }
};

// A default layer is consistent in itself: one feature in, one out, kernel side 1, and tensors of
// exactly those extents filled with zeros and false. After that the tensors and the dimensions are
// separate values, and nothing in this type keeps them in step.
template <class F>
struct CnnLayerConfig {
    std::array<CnnLayerDestination<F>, 2> destinations{};
    CnnLayerDimensions<F> dimensions;
    bool return_to_zero = false;
    bool leak_enable = false;
    bool monitor_enable = false;
    // Signed, and sent as two's complement bytes: -2 becomes 0xFFFE, low byte 0xFE and high byte
    // 0xFF. The record does not compare it with threshold_low.
    std::int16_t threshold_high = 0;
    std::int16_t threshold_low = 0;
    // Indexed by output feature, input feature, then the two kernel coordinates.
    util::tensor::Array4Int8 weights{std::int8_t{0}, 1, 1, 1, 1};
    // Starts with the extents of weights, one flag per weight, and has to be replaced together
    // with it. The reflection table carries it, but operator== ignores it.
    util::tensor::Array4Bool weights_kill_bit{false, 1, 1, 1, 1};
    util::tensor::Array1Int16 biases{std::int16_t{0}, 1};
    util::tensor::Array1Bool biases_kill_bit{false, 1};
    // Indexed by output feature, x, y.
    util::tensor::Array3Int16 neurons_initial_value{std::int16_t{0}, 1, 1, 1};
    util::tensor::Array3Bool neurons_value_kill_bit{false, 1, 1, 1};

    // Written out because a defaulted operator would include the kill bits, the monitor flag and
    // the tensors' own equality. C++20 derives != from it.
    friend bool operator==(const CnnLayerConfig& a, const CnnLayerConfig& b) { return cnnLayerEqual(a, b); }
};

template <class F>
struct DvsLayerDestination {
    // Declared before layer, the reverse of CnnLayerDestination. Brace initialization follows the
    // declaration, so {true, 3} fits here where the CNN record takes {3, true, ...}.
    bool enable = false;
    std::uint8_t layer = 0; // target CNN layer 0 to 8

    bool operator==(const DvsLayerDestination&) const = default;
};

// The defaults take the range 0 to 127 on both axes and both polarities as two features, with no
// pooling, no mirroring and no enabled destination. The one pooling setting applies to both
// destinations.
template <class F>
struct DvsLayerConfig {
    bool monitor_enable = false;
    bool monitor_sensor_enable = false;
    std::array<DvsLayerDestination<F>, 2> destinations{};
    bool mirror_diagonal = false;
    bool merge = false; // on and off events form one feature instead of two
    // Stated positively here and sent inverted: a false sets bit 0 of the image mode, and a false
    // off_channel sets bit 1.
    bool on_channel = true;
    bool off_channel = true;
    util::Vec2<std::uint8_t> origin{0, 0}; // first sensor pixel of the window
    util::Vec2<std::uint8_t> pooling{1, 1};
    // A coordinate, not a width: a window of 64 pixels that starts at 32 ends at 32 + 64 - 1 = 95.
    // The default 127 is the largest value that the seven-bit field takes.
    util::Vec2<std::uint8_t> cut{127, 127}; // last sensor pixel of the window, included
    util::Vec2<bool> mirror{false, false};
    bool pass_sensor_events = true;

    bool operator==(const DvsLayerConfig&) const = default;
};

template <class F>
struct ReadoutConfig {
    std::uint16_t threshold = 0;
    bool low_pass_filter_disable = false;
    bool low_pass_filter_32_not_16 = true;
    std::uint8_t input_address_interpretation = 0;
    bool bypass_enable = false;
    std::uint8_t p2s_input_selection = 0;

    bool operator==(const ReadoutConfig&) const = default;
};

// Timing of one SRAM block; alone all zero, inside a layer's factory settings with
// that block's own defaults.
template <class F>
struct TimingControlSRAM {
    // The declaration order matters beyond the table, because CnnLayerFactoryConfig fills this
    // record by position. In the kernel, leak and neuron rows alike, the pulse and the setup have
    // six bits (0 to 63) and macro_read has two (0 to 3).
    std::uint8_t clock_pulse = 0;
    std::uint8_t clock_setup = 0;
    std::uint8_t macro_read = 0;

    bool operator==(const TimingControlSRAM&) const = default;
};

template <class F>
struct CnnLayerFactoryConfig {
    bool enable_kernel_skip_memory_cell = false;
    bool enable_leak_skip_memory_cell = false;
    bool enable_neuron_skip_memory_defect = false;
    // Read as clock_pulse 32, clock_setup 16, macro_read 1. Kernel register 6 then holds 32 << 1 =
    // 64 with the skip flag off, and register 7 holds 16 + (1 << 6) = 80.
    TimingControlSRAM<F> kernel{32, 16, 1};
    TimingControlSRAM<F> leak{16, 32, 1};
    TimingControlSRAM<F> neuron{16, 0, 1};

    bool operator==(const CnnLayerFactoryConfig&) const = default;
};

// Delays of one readout neuron. Three bits of either value are sent, so 0 to 7 fit and the default
// reset_delay is already the maximum.
template <class F>
struct NeuronConfig {
    std::uint8_t clock_delay = 4;
    std::uint8_t reset_delay = 7;

    bool operator==(const NeuronConfig&) const = default;
};

// The sensor core's trims, from the chip's own defaults.
template <class F>
struct DvsCoreFactoryConfig {
    // The family has to provide dvsCoreDefaults with a member for every name used here; a missing
    // one stops compilation once the record is default-constructed for that family.
    std::uint8_t sensor_config_timing = F::dvsCoreDefaults.sensor_config_timing;
    std::uint8_t current_control_p3 = F::dvsCoreDefaults.current_control_p3;
    std::uint8_t current_control_p4 = F::dvsCoreDefaults.current_control_p4;
    std::uint8_t current_control_p5 = F::dvsCoreDefaults.current_control_p5;
    std::uint8_t current_control_p6 = F::dvsCoreDefaults.current_control_p6;
    std::uint8_t current_control_p7 = F::dvsCoreDefaults.current_control_p7;
    std::uint8_t current_out1 = F::dvsCoreDefaults.current_out1;
    std::uint8_t current_out2 = F::dvsCoreDefaults.current_out2;
    std::uint8_t current_out3 = F::dvsCoreDefaults.current_out3;
    std::uint8_t current_out4 = F::dvsCoreDefaults.current_out4;

    bool operator==(const DvsCoreFactoryConfig&) const = default;
};

template <class F>
struct IIDebugConfig {
    bool in_interface_scan_chain_enable = false;
    bool router_scan_chain_enable = false;

    bool operator==(const IIDebugConfig&) const = default;
};

template <class F>
struct CnnLayerDebugConfig {
    bool kernel_scan_en = false;
    bool decoder_scan_en = false;
    bool leak_scan_en = false;
    bool neuron_scan_en = false;
    // The timings start at 1, so their registers are not zero even with scanning off: 1 << 6 = 64
    // for kernel and neuron, 1 << 2 = 4 for leak. Two bits of each value are sent.
    std::uint8_t kernel_bist_read_timing = 1;
    std::uint8_t leak_bist_read_timing = 1;
    std::uint8_t neuron_bist_read_timing = 1;

    bool operator==(const CnnLayerDebugConfig&) const = default;
};

template <class F>
struct ReadoutDebugConfig {
    bool readout_scan_en = false;

    bool operator==(const ReadoutDebugConfig&) const = default;
};

} // namespace chip::cnn::configuration

// ---- reflection tables ------------------------------------------------------------------
// A row whose member the families spell differently names both spellings.

KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::configuration::CnnLayerDestination<F>,
                         (KESTRUM_MEMBER(layer),
                          KESTRUM_MEMBER(enable),
                          KESTRUM_NAMED_MEMBER(F::spell("feature_shift", "featureShift"), feature_shift),
                          KESTRUM_MEMBER(pooling)),
                         (kestrum::Constructor<>{}));
// The string is given apart from the C++ type, so renaming the struct does not rename what is
// registered. The scope comes from F, which keeps the families' instantiations of one template
// apart.
KESTRUM_TAGGED_NAME(class F, F::configurationScope, "CnnLayerDestination", chip::cnn::configuration::CnnLayerDestination<F>);

KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::configuration::IOShape<F>,
                         (KESTRUM_NAMED_MEMBER(F::spell("feature_count", "featureCount"), feature_count),
                          KESTRUM_MEMBER(size)),
                         (kestrum::Constructor<>{}));
KESTRUM_TAGGED_NAME(class F, F::configurationScope, "IOShape", chip::cnn::configuration::IOShape<F>);

KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::configuration::CnnLayerDimensions<F>,
                         (KESTRUM_MEMBER(padding),
                          KESTRUM_MEMBER(stride),
                          KESTRUM_NAMED_MEMBER(F::spell("kernel_size", "kernelSize"), kernel_size),
                          KESTRUM_NAMED_MEMBER(F::spell("input_shape", "inputShape"), input_shape),
                          KESTRUM_NAMED_MEMBER(F::spell("output_shape", "outputShape"), output_shape)),
                         (kestrum::Constructor<>{}));
// Methods are listed apart from the member rows, so membersEqual, which walks the members, does
// not see them.
KESTRUM_TEMPLATE_FUNCTIONS(
    class F, chip::cnn::configuration::CnnLayerDimensions<F>,
    KESTRUM_NAMED_FUNCTION(F::spell("get_weights_array_dimensions", "getWeightsArrayDimensions"),
                           getWeightsArrayDimensions),
    KESTRUM_NAMED_FUNCTION(F::spell("get_biases_array_dimensions", "getBiasesArrayDimensions"),
                           getBiasesArrayDimensions),
    KESTRUM_NAMED_FUNCTION(F::spell("get_neuron_states_array_dimensions", "getNeuronStatesArrayDimensions"),
                           getNeuronStatesArrayDimensions));
KESTRUM_TAGGED_NAME(class F, F::configurationScope, "CnnLayerDimensions", chip::cnn::configuration::CnnLayerDimensions<F>);

// The tensors are shown to Python as nested lists; they travel (binary, JSON, proxies) as themselves.
KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::configuration::CnnLayerConfig<F>,
                         (KESTRUM_MEMBER(destinations),
                          KESTRUM_NAMED_MEMBER(F::spell("return_to_zero", "returnToZero"), return_to_zero),
                          KESTRUM_NAMED_MEMBER(F::spell("leak_enable", "leakEnable"), leak_enable),
                          KESTRUM_NAMED_MEMBER(F::spell("threshold_high", "thresholdHigh"), threshold_high),
                          KESTRUM_NAMED_MEMBER(F::spell("threshold_low", "thresholdLow"), threshold_low),
                          KESTRUM_NAMED_MEMBER(F::spell("monitor_enable", "monitorEnable"), monitor_enable),
                          KESTRUM_MEMBER(dimensions),
                          UTIL_ARRAY_MEMBER(weights),
                          UTIL_NAMED_ARRAY_MEMBER(F::spell("weights_kill_bit", "weightsKillBit"), weights_kill_bit),
                          UTIL_ARRAY_MEMBER(biases),
                          UTIL_NAMED_ARRAY_MEMBER(F::spell("biases_kill_bit", "biasesKillBit"), biases_kill_bit),
                          UTIL_NAMED_ARRAY_MEMBER(F::spell("neurons_initial_value", "neuronsInitialValue"),
                                                  neurons_initial_value),
                          UTIL_NAMED_ARRAY_MEMBER(F::spell("neurons_value_kill_bit", "neuronsValueKillBit"),
                                                  neurons_value_kill_bit)),
                         (kestrum::Constructor<>{}));
// The table above includes monitor_enable and the kill bits, so they are carried along although
// operator== ignores them. membersEqual called on a layer directly goes through these rows and is
// therefore stricter than operator==; for a record that contains layers it uses their operator==.
KESTRUM_TAGGED_NAME(class F, F::configurationScope, "CnnLayerConfig", chip::cnn::configuration::CnnLayerConfig<F>);

// layer precedes enable, the reverse of the declaration. The binary form depends on this order, so
// the rows must not be rearranged to match the struct.
KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::configuration::DvsLayerDestination<F>,
                         (KESTRUM_MEMBER(layer),
                          KESTRUM_MEMBER(enable)),
                         (kestrum::Constructor<>{}));
KESTRUM_TAGGED_NAME(class F, F::configurationScope, "DvsLayerDestination", chip::cnn::configuration::DvsLayerDestination<F>);

// monitor_sensor_enable comes ahead of monitor_enable, unlike in the struct; the remaining rows
// follow the declaration.
KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::configuration::DvsLayerConfig<F>,
                         (KESTRUM_NAMED_MEMBER(F::spell("monitor_sensor_enable", "monitorSensorEnable"),
                                               monitor_sensor_enable),
                          KESTRUM_NAMED_MEMBER(F::spell("monitor_enable", "monitorEnable"), monitor_enable),
                          KESTRUM_MEMBER(destinations),
                          KESTRUM_NAMED_MEMBER(F::spell("mirror_diagonal", "mirrorDiagonal"), mirror_diagonal),
                          KESTRUM_MEMBER(merge),
                          KESTRUM_NAMED_MEMBER(F::spell("on_channel", "onChannel"), on_channel),
                          KESTRUM_NAMED_MEMBER(F::spell("off_channel", "offChannel"), off_channel),
                          KESTRUM_MEMBER(origin),
                          KESTRUM_MEMBER(pooling),
                          KESTRUM_MEMBER(cut),
                          KESTRUM_MEMBER(mirror),
                          KESTRUM_NAMED_MEMBER(F::spell("pass_sensor_events", "passSensorEvents"), pass_sensor_events)),
                         (kestrum::Constructor<>{}));
KESTRUM_TAGGED_NAME(class F, F::configurationScope, "DvsLayerConfig", chip::cnn::configuration::DvsLayerConfig<F>);

KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::configuration::ReadoutConfig<F>,
                         (KESTRUM_MEMBER(threshold),
                          KESTRUM_NAMED_MEMBER(F::spell("low_pass_filter_disable", "lowPassFilterDisable"),
                                               low_pass_filter_disable),
                          KESTRUM_NAMED_MEMBER(F::spell("low_pass_filter_32_not_16", "lowPassFilter32Not16"),
                                               low_pass_filter_32_not_16),
                          KESTRUM_NAMED_MEMBER(F::spell("input_address_interpretation", "inputAddressInterpretation"),
                                               input_address_interpretation),
                          KESTRUM_NAMED_MEMBER(F::spell("bypass_enable", "bypassEnable"), bypass_enable),
                          KESTRUM_NAMED_MEMBER(F::spell("p2s_input_selection", "p2sInputSelection"),
                                               p2s_input_selection)),
                         (kestrum::Constructor<>{}));
KESTRUM_TAGGED_NAME(class F, F::configurationScope, "ReadoutConfig", chip::cnn::configuration::ReadoutConfig<F>);

KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::configuration::TimingControlSRAM<F>,
                         (KESTRUM_NAMED_MEMBER(F::spell("clock_pulse", "clockPulse"), clock_pulse),
                          KESTRUM_NAMED_MEMBER(F::spell("clock_setup", "clockSetup"), clock_setup),
                          KESTRUM_NAMED_MEMBER(F::spell("macro_read", "macroRead"), macro_read)),
                         (kestrum::Constructor<>{}));
KESTRUM_TAGGED_NAME(class F, F::configurationScope, "TimingControlSRAM", chip::cnn::configuration::TimingControlSRAM<F>);

KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::configuration::CnnLayerFactoryConfig<F>,
                         (KESTRUM_NAMED_MEMBER(F::spell("enable_kernel_skip_memory_cell", "enableKernelSkipMemoryCell"),
                                               enable_kernel_skip_memory_cell),
                          KESTRUM_NAMED_MEMBER(F::spell("enable_leak_skip_memory_cell", "enableLeakSkipMemoryCell"),
                                               enable_leak_skip_memory_cell),
                          KESTRUM_NAMED_MEMBER(
                              F::spell("enable_neuron_skip_memory_defect", "enableNeuronSkipMemoryDefect"),
                              enable_neuron_skip_memory_defect),
                          KESTRUM_MEMBER(kernel),
                          KESTRUM_MEMBER(leak),
                          KESTRUM_MEMBER(neuron)),
                         (kestrum::Constructor<>{}));
KESTRUM_TAGGED_NAME(class F, F::configurationScope, "CnnLayerFactoryConfig", chip::cnn::configuration::CnnLayerFactoryConfig<F>);

KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::configuration::NeuronConfig<F>,
                         (KESTRUM_NAMED_MEMBER(F::spell("clock_delay", "clockDelay"), clock_delay),
                          KESTRUM_NAMED_MEMBER(F::spell("reset_delay", "resetDelay"), reset_delay)),
                         (kestrum::Constructor<>{}));
KESTRUM_TAGGED_NAME(class F, F::configurationScope, "NeuronConfig", chip::cnn::configuration::NeuronConfig<F>);

KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::configuration::DvsCoreFactoryConfig<F>,
                         (KESTRUM_NAMED_MEMBER(F::spell("sensor_config_timing", "sensorConfigTiming"),
                                               sensor_config_timing),
                          KESTRUM_NAMED_MEMBER(F::spell("current_control_p3", "currentControlP3"), current_control_p3),
                          KESTRUM_NAMED_MEMBER(F::spell("current_control_p4", "currentControlP4"), current_control_p4),
                          KESTRUM_NAMED_MEMBER(F::spell("current_control_p5", "currentControlP5"), current_control_p5),
                          KESTRUM_NAMED_MEMBER(F::spell("current_control_p6", "currentControlP6"), current_control_p6),
                          KESTRUM_NAMED_MEMBER(F::spell("current_control_p7", "currentControlP7"), current_control_p7),
                          KESTRUM_NAMED_MEMBER(F::spell("current_out1", "currentOut1"), current_out1),
                          KESTRUM_NAMED_MEMBER(F::spell("current_out2", "currentOut2"), current_out2),
                          KESTRUM_NAMED_MEMBER(F::spell("current_out3", "currentOut3"), current_out3),
                          KESTRUM_NAMED_MEMBER(F::spell("current_out4", "currentOut4"), current_out4)),
                         (kestrum::Constructor<>{}));
KESTRUM_TAGGED_NAME(class F, F::configurationScope, "DvsCoreFactoryConfig", chip::cnn::configuration::DvsCoreFactoryConfig<F>);

KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::configuration::IIDebugConfig<F>,
                         (KESTRUM_NAMED_MEMBER(F::spell("in_interface_scan_chain_enable", "inInterfaceScanChainEnable"),
                                               in_interface_scan_chain_enable),
                          KESTRUM_NAMED_MEMBER(F::spell("router_scan_chain_enable", "routerScanChainEnable"),
                                               router_scan_chain_enable)),
                         (kestrum::Constructor<>{}));
KESTRUM_TAGGED_NAME(class F, F::configurationScope, "IIDebugConfig", chip::cnn::configuration::IIDebugConfig<F>);

// A mismatch between a name and its member would still compile, since the flags share one type and
// so do the timings; keep both spellings and the member in step.
KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::configuration::CnnLayerDebugConfig<F>,
                         (KESTRUM_NAMED_MEMBER(F::spell("kernel_scan_en", "kernelScanEn"), kernel_scan_en),
                          KESTRUM_NAMED_MEMBER(F::spell("decoder_scan_en", "decoderScanEn"), decoder_scan_en),
                          KESTRUM_NAMED_MEMBER(F::spell("leak_scan_en", "leakScanEn"), leak_scan_en),
                          KESTRUM_NAMED_MEMBER(F::spell("neuron_scan_en", "neuronScanEn"), neuron_scan_en),
                          KESTRUM_NAMED_MEMBER(F::spell("kernel_bist_read_timing", "kernelBistReadTiming"),
                                               kernel_bist_read_timing),
                          KESTRUM_NAMED_MEMBER(F::spell("leak_bist_read_timing", "leakBistReadTiming"),
                                               leak_bist_read_timing),
                          KESTRUM_NAMED_MEMBER(F::spell("neuron_bist_read_timing", "neuronBistReadTiming"),
                                               neuron_bist_read_timing)),
                         (kestrum::Constructor<>{}));
KESTRUM_TAGGED_NAME(class F, F::configurationScope, "CnnLayerDebugConfig", chip::cnn::configuration::CnnLayerDebugConfig<F>);

KESTRUM_TEMPLATE_MEMBERS(class F, chip::cnn::configuration::ReadoutDebugConfig<F>,
                         (KESTRUM_NAMED_MEMBER(F::spell("readout_scan_en", "readoutScanEn"), readout_scan_en)),
                         (kestrum::Constructor<>{}));
KESTRUM_TAGGED_NAME(class F, F::configurationScope, "ReadoutDebugConfig", chip::cnn::configuration::ReadoutDebugConfig<F>);
