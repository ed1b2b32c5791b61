#pragma once
// The configuration records of the chips built on this design, as class templates over a
// family's tag (Tag.hpp): nine convolution layers, the DVS layer, the readout, factory and
// debug settings, as one value record of nested plain records; and their probe-point
// enumerations, nested in ProbePoints so that each family has its own.
//
// Every member is reflected; the tables fix the order of Python properties, JSON keys,
// the binary form and remote member indices. Records are registered as
// "<Tag::configurationNamespace>::<record>", the whole chip's as
// "<Tag::configurationNamespace>::<Tag::configurationName>"; each family registers the
// enumerations under its names (KESTRUM_ENUM).
#include <array>
#include <cstdint>

#include "chip/mireldesign/ConfigLimits.hpp"
#include "chip/mireldesign/Tag.hpp"
#include "kestrum/meta/Meta.hpp"
#include "util/Array.hpp"
#include "util/Vec2.hpp"

namespace chip::mireldesign::configuration {

template <class Tag>
struct ProbePoints {
    enum class KernelSectionProbePoint : std::int32_t {
        Disabled, ZeroPadding, ConvolutionAnker, ConvolutionFlowCTLLoopChannel, ConvolutionBufferInLoopChannel,
        ConvolutionDecoderInLoopChannel, ConvolutionBufferAfterLoopChannel, ConvolutionFlowCTLLoopX,
        ConvolutionBufferInLoopX, ConvolutionCheckDecoderInLoopX, ConvolutionBufferAfterLoopX, ConvolutionFlowCTLLoopY,
        ConvolutionBufferInLoopY, ConvolutionCheckDecoderInLoopY, CompressBlockA, CompressBlockB
    };

    enum class NeuronProbePoint : std::int32_t {
        Disabled, RWBlockA0, RWBlockA1, ThresholdComputeA0, FlowCTLBlockA1, RWBlockB0, RWBlockB1, ThresholdComputeB0,
        FlowCTLBlockB1, NeuronSpikeIn, NeuronLeakIn, NeuronRWIn, NeuronToMem, AddressDecompress, SpikeHeaderA,
        SpikeHeaderB
    };

    enum class LeakProbePoint : std::int32_t {
        Disabled, KernelRW0, KernelRW1, LeakRW0, LeakRW1, ClockToHighSpeed, FlowControlLoop0, DecoderLoop0,
        BufferAfterLoop0, BufferAfterSRAM, FlowControlLoop1, DecoderLoop1, BufferAfterLoop1, FlowControlLoop2,
        DecoderLoop2, LeakEventCompress
    };

    enum class DVSProbePoint : std::int32_t {
        Disabled, ImageMerge, Pooling, ImageCut_ROI, DVSToRouter, EncoderHead0, EncoderHead1, EncoderHead2,
        EncoderRow0, EncoderRow1, EncoderRow2, EncoderColumn0, EncoderColumn1, EncoderColumn2, EncoderColumn3,
        EncoderColumn4
    };

    enum class ReadoutProbePoint : std::int32_t {
        ReadoutChannel0, ReadoutChannel1, ReadoutChannel2, ReadoutChannel3, ReadoutChannel4, ReadoutChannel5,
        ReadoutChannel6, ReadoutChannel7, ReadoutChannel8, ReadoutChannel9, ReadoutChannel10, ReadoutChannel11,
        ReadoutChannel12, ReadoutChannel13, ReadoutChannel14, ReadoutChannel15
    };

    // The router's 128 probe points, 32 per enumeration, in one running sequence.
    enum class ProbePointRouter0 : std::int32_t {
        Disabled, B2DLSB, B2DMSB, BufferAfterLSBAndMSBMerge, AERSRAMToC0Buffer, AERSRAMToC1Buffer, AERSRAMToC2Buffer,
        AERSRAMToC3Buffer, AERSRAMToC4Buffer, AERSRAMToC5Buffer, AERSRAMToC6Buffer, AERSRAMToC7Buffer,
        AERSRAMToC8Buffer, EventToRouterBuffer, AERSRAMToDVSBuffer, AERSRAMEventInToMonitorBufferBeforeFIFO,
        MonitorRouterFromDVS, MonitorRouterFromII, MonitorRouterFromC8, MonitorRouterFromC0, MonitorRouterFromC1,
        MonitorRouterFromC2, MonitorRouterFromC3, MonitorRouterFromC4, MonitorRouterFromC5, MonitorRouterFromC6,
        MonitorRouterFromC7, IIToDVSPre, DVSToC0, C8ToC0, C0ToC0, C1ToC0
    };

    enum class ProbePointRouter1 : std::int32_t {
        C2ToC0, C3ToC0, C4ToC0, C5ToC0, C6ToC0, C7ToC0, DVSToC1, C8ToC1, C0ToC1, C1ToC1, C2ToC1, C3ToC1, C4ToC1,
        C5ToC1, C6ToC1, C7ToC1, DVSToC2, C8ToC2, C0ToC2, C1ToC2, C2ToC2, C3ToC2, C4ToC2, C5ToC2, C6ToC2, C7ToC2,
        DVSToC3, C8ToC3, C0ToC3, C1ToC3, C2ToC3, C3ToC3
    };

    enum class ProbePointRouter2 : std::int32_t {
        C4ToC3, C5ToC3, C6ToC3, C7ToC3, DVSToC4, C8ToC4, C0ToC4, C1ToC4, C2ToC4, C3ToC4, C4ToC4, C5ToC4, C6ToC4,
        C7ToC4, DVSToC5, C8ToC5, C0ToC5, C1ToC5, C2ToC5, C3ToC5, C4ToC5, C5ToC5, C6ToC5, C7ToC5, DVSToC6, C8ToC6,
        C0ToC6, C1ToC6, C2ToC6, C3ToC6, C4ToC6, C5ToC6
    };

    enum class ProbePointRouter3 : std::int32_t {
        C6ToC6, C7ToC6, DVSToC7, C8ToC7, C0ToC7, C1ToC7, C2ToC7, C3ToC7, C4ToC7, C5ToC7, C6ToC7, C7ToC7,
        DVSToReadout, C8ToReadout, C0ToReadout, C1ToReadout, C2ToReadout, C3ToReadout, C4ToReadout, C5ToReadout,
        C6ToReadout, C7ToReadout, DVSToC8, C8ToC8, C0ToC8, C1ToC8, C2ToC8, C3ToC8, C4ToC8, C5ToC8, C6ToC8, C7ToC8
    };
};

// Two tensors are equal when their dimensions and values are; offsets are not compared.
template <class A>
bool sameTensor(const A& a, const A& b)
{
    return a.dimensions == b.dimensions && a.values == b.values;
}

// Equality is that of what the network computes: monitor flags, kill bits, tensor offsets
// and the readout, factory and debug settings are left out. The records without an
// operator== have none.

template <class Tag>
struct IOShape {
    std::uint16_t feature_count = 1;
    util::Vec2<std::uint8_t> size{1, 1};

    friend bool operator==(const IOShape& a, const IOShape& b)
    {
        return a.feature_count == b.feature_count && a.size == b.size;
    }
};

template <class Tag>
struct CNNLayerDimensions {
    util::Vec2<std::uint8_t> padding{0, 0}; // added on each side
    util::Vec2<std::uint8_t> stride{1, 1};
    std::uint8_t kernel_size = 1; // side of the square kernel
    IOShape<Tag> input_shape;
    IOShape<Tag> output_shape;

    // The extents a layer of these dimensions needs for its tensors.
    std::array<std::uint64_t, 4> getWeightsArrayDimensions() const // out, in, kernel, kernel
    {
        return {output_shape.feature_count, input_shape.feature_count, kernel_size, kernel_size};
    }
    std::array<std::uint64_t, 1> getBiasesArrayDimensions() const { return {output_shape.feature_count}; }
    std::array<std::uint64_t, 3> getNeuronStatesArrayDimensions() const // out, size x, size y
    {
        return {output_shape.feature_count, output_shape.size.x, output_shape.size.y};
    }

    friend bool operator==(const CNNLayerDimensions& a, const CNNLayerDimensions& b)
    {
        return a.padding == b.padding && a.stride == b.stride && a.kernel_size == b.kernel_size &&
               a.input_shape == b.input_shape && a.output_shape == b.output_shape;
    }
};

template <class Tag>
struct CNNLayerDestination {
    std::uint8_t layer = 0; // receiving CNN layer
    bool enable = false;
    // First input feature of the receiving layer that this layer's feature 0 lands on.
    std::uint16_t feature_shift = 0;
    std::uint8_t pooling = 1;

    friend bool operator==(const CNNLayerDestination& a, const CNNLayerDestination& b)
    {
        return a.enable == b.enable && a.feature_shift == b.feature_shift && a.layer == b.layer &&
               a.pooling == b.pooling;
    }
};

template <class Tag>
struct CNNLayerConfig {
    std::array<CNNLayerDestination<Tag>, 2> destinations{};
    CNNLayerDimensions<Tag> dimensions;
    bool return_to_zero = true;
    bool leak_enable = false;
    bool monitor_enable = false;
    std::int16_t threshold_high = 0;
    std::int16_t threshold_low = 0;
    // [output feature][input feature][kernel][kernel]
    util::tensor::Array4Int8 weights{std::int8_t{0}, 1, 1, 1, 1};
    util::tensor::Array4Bool weights_kill_bit{false, 1, 1, 1, 1};
    util::tensor::Array1Int16 biases{std::int16_t{0}, 1}; // [output feature]
    util::tensor::Array1Bool biases_kill_bit{false, 1};
    // [output feature][x][y]
    util::tensor::Array3Int16 neurons_initial_value{std::int16_t{0}, 1, 1, 1};
    util::tensor::Array3Bool neurons_value_kill_bit{false, 1, 1, 1};

    friend bool operator==(const CNNLayerConfig& a, const CNNLayerConfig& b)
    {
        return a.destinations == b.destinations && a.dimensions == b.dimensions &&
               a.return_to_zero == b.return_to_zero && a.leak_enable == b.leak_enable &&
               a.threshold_high == b.threshold_high && a.threshold_low == b.threshold_low &&
               sameTensor(a.weights, b.weights) && sameTensor(a.biases, b.biases) &&
               sameTensor(a.neurons_initial_value, b.neurons_initial_value);
    }
};

template <class Tag>
struct DVSLayerDestination {
    std::uint8_t layer = 0; // receiving CNN layer
    bool enable = false;

    friend bool operator==(const DVSLayerDestination& a, const DVSLayerDestination& b)
    {
        return a.layer == b.layer && a.enable == b.enable;
    }
};

template <class Tag>
struct DVSLayerConfig {
    bool merge = false; // both polarities as one feature
    bool on_channel = true;
    bool off_channel = true;
    std::uint8_t sensor_timing = 64;
    util::Vec2<std::uint8_t> pooling{1, 1};
    util::Vec2<std::uint8_t> cut{127, 127}; // last sensor coordinate kept
    util::Vec2<std::uint8_t> origin{0, 0};  // first sensor coordinate kept
    util::Vec2<bool> mirror{false, false};
    bool mirror_diagonal = false;
    bool pass_sensor_events = true;
    std::array<DVSLayerDestination<Tag>, 2> destinations{};
    bool monitor_enable = false;
    bool monitor_sensor_enable = false;
    std::uint8_t current_control_p3 = 0;
    std::uint8_t current_control_p4 = 0;
    std::uint8_t current_control_p5 = 0;
    std::uint8_t current_control_p6 = 0;
    std::uint8_t current_control_p7 = 0;

    friend bool operator==(const DVSLayerConfig& a, const DVSLayerConfig& b)
    {
        return a.merge == b.merge && a.on_channel == b.on_channel && a.off_channel == b.off_channel &&
               a.sensor_timing == b.sensor_timing && a.destinations == b.destinations && a.pooling == b.pooling &&
               a.cut == b.cut && a.origin == b.origin && a.mirror == b.mirror &&
               a.mirror_diagonal == b.mirror_diagonal && a.current_control_p3 == b.current_control_p3 &&
               a.current_control_p4 == b.current_control_p4 && a.current_control_p5 == b.current_control_p5 &&
               a.current_control_p6 == b.current_control_p6 && a.current_control_p7 == b.current_control_p7;
    }
};

template <class Tag>
struct ReadoutConfig {
    std::uint16_t threshold = 0;
    bool low_pass_filter_disable = false;
    bool low_pass_filter_32_not_16 = true;
    std::uint8_t input_address_interpretation = 0;
};

template <class Tag>
struct TimingControlSRAM {
    std::uint8_t clock_pulse = 16;
    std::uint8_t clock_setup = 16;
    std::uint8_t macro_read = 1;
};

template <class Tag>
struct CNNLayerFactorySettings {
    bool enable_kernel_skip_memory_cell = false;
    bool enable_leak_skip_memory_cell = false;
    bool enable_neuron_skip_memory_defect = false;
    TimingControlSRAM<Tag> kernel;
    TimingControlSRAM<Tag> leak;
    TimingControlSRAM<Tag> neuron;
};

template <class Tag>
struct NeuronSetup {
    std::uint8_t clock_delay = 4;
    std::uint8_t reset_delay = 7;
};

template <class Tag>
struct FactorySettings {
    std::uint8_t aer_hs_timing_for_kill_switches = 0;
    std::array<CNNLayerFactorySettings<Tag>, 9> cnn_layers_settings{};
    std::array<NeuronSetup<Tag>, 16> readout{};
    std::uint8_t io_drive_strength = 4;
    bool monitor_input_enable = true;
};

template <class Tag>
struct CNNLayerProbePoints {
    using Points = ProbePoints<Tag>;
    typename Points::KernelSectionProbePoint kernel = Points::KernelSectionProbePoint::Disabled;
    bool kernel_enable = false;
    typename Points::NeuronProbePoint neuron = Points::NeuronProbePoint::Disabled;
    bool neuron_enable = false;
    typename Points::LeakProbePoint leak = Points::LeakProbePoint::Disabled;
    bool leak_enable = false;
};

// Memory self-test of one memory of a layer.
template <class Tag>
struct BIST {
    std::uint8_t memory_sub_block = 0;
    std::uint8_t word_part = 0;
    std::uint8_t read_timing = 1;
    bool enable = false;
};

template <class Tag>
struct CNNLayerDebugConfig {
    CNNLayerProbePoints<Tag> probe_points;
    BIST<Tag> kernel;
    BIST<Tag> leak;
    BIST<Tag> neuron;
};

template <class Tag>
struct DebugConfig {
    using Points = ProbePoints<Tag>;
    std::array<CNNLayerDebugConfig<Tag>, 9> cnn_layers_config{};
    typename Points::DVSProbePoint dvs_probe_point = Points::DVSProbePoint::Disabled;
    typename Points::ReadoutProbePoint readout = Points::ReadoutProbePoint::ReadoutChannel0;
    typename Points::ProbePointRouter0 router0 = Points::ProbePointRouter0::Disabled;
    typename Points::ProbePointRouter1 router1 = Points::ProbePointRouter1::C2ToC0;
    typename Points::ProbePointRouter2 router2 = Points::ProbePointRouter2::C4ToC3;
    typename Points::ProbePointRouter3 router3 = Points::ProbePointRouter3::C6ToC6;
};

// The whole chip: CNN layer i is cnn_layers[i], with factory_settings.cnn_layers_settings[i]
// and debug_config.cnn_layers_config[i].
template <class Tag>
struct Configuration {
    std::array<CNNLayerConfig<Tag>, 9> cnn_layers{};
    DVSLayerConfig<Tag> dvs_layer;
    ReadoutConfig<Tag> readout;
    FactorySettings<Tag> factory_settings;
    DebugConfig<Tag> debug_config;

    friend bool operator==(const Configuration& a, const Configuration& b)
    {
        return a.dvs_layer == b.dvs_layer && a.cnn_layers == b.cnn_layers;
    }
};

} // namespace chip::mireldesign::configuration

// ---- Reflection tables ---------------------------------------------------------------------
// The tensors are shown to Python as nested lists; they travel (binary, JSON, proxies) as
// themselves. The DVS layer has two tables: a family may name off_channel twice.

KESTRUM_TEMPLATE_MEMBERS(class Tag, chip::mireldesign::configuration::IOShape<Tag>,
                         (KESTRUM_MEMBER(feature_count), KESTRUM_MEMBER(size)), (kestrum::Constructor<>{}));
KESTRUM_TAGGED_NAME(class Tag, Tag::configurationNamespace, "IOShape", chip::mireldesign::configuration::IOShape<Tag>);

KESTRUM_TEMPLATE_MEMBERS(class Tag, chip::mireldesign::configuration::CNNLayerDimensions<Tag>,
                         (KESTRUM_MEMBER(padding), KESTRUM_MEMBER(stride), KESTRUM_MEMBER(kernel_size),
                          KESTRUM_MEMBER(input_shape), KESTRUM_MEMBER(output_shape)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_FUNCTIONS(class Tag, chip::mireldesign::configuration::CNNLayerDimensions<Tag>,
                           KESTRUM_NAMED_FUNCTION("get_weights_array_dimensions", getWeightsArrayDimensions),
                           KESTRUM_NAMED_FUNCTION("get_biases_array_dimensions", getBiasesArrayDimensions),
                           KESTRUM_NAMED_FUNCTION("get_neuron_states_array_dimensions",
                                                  getNeuronStatesArrayDimensions));
KESTRUM_TAGGED_NAME(class Tag, Tag::configurationNamespace, "CNNLayerDimensions",
                    chip::mireldesign::configuration::CNNLayerDimensions<Tag>);

KESTRUM_TEMPLATE_MEMBERS(class Tag, chip::mireldesign::configuration::CNNLayerDestination<Tag>,
                         (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(enable), KESTRUM_MEMBER(feature_shift),
                          KESTRUM_MEMBER(pooling)),
                         (kestrum::Constructor<>{}));
KESTRUM_TAGGED_NAME(class Tag, Tag::configurationNamespace, "CNNLayerDestination",
                    chip::mireldesign::configuration::CNNLayerDestination<Tag>);

KESTRUM_TEMPLATE_MEMBERS(class Tag, chip::mireldesign::configuration::CNNLayerConfig<Tag>,
                         (KESTRUM_MEMBER(destinations), KESTRUM_MEMBER(return_to_zero), KESTRUM_MEMBER(leak_enable),
                          KESTRUM_MEMBER(threshold_high), KESTRUM_MEMBER(threshold_low),
                          KESTRUM_MEMBER(monitor_enable), KESTRUM_MEMBER(dimensions), UTIL_ARRAY_MEMBER(weights),
                          UTIL_ARRAY_MEMBER(weights_kill_bit), UTIL_ARRAY_MEMBER(biases),
                          UTIL_ARRAY_MEMBER(biases_kill_bit), UTIL_ARRAY_MEMBER(neurons_initial_value),
                          UTIL_ARRAY_MEMBER(neurons_value_kill_bit)),
                         (kestrum::Constructor<>{}));
KESTRUM_TAGGED_NAME(class Tag, Tag::configurationNamespace, "CNNLayerConfig",
                    chip::mireldesign::configuration::CNNLayerConfig<Tag>);

KESTRUM_TEMPLATE_MEMBERS(class Tag, chip::mireldesign::configuration::DVSLayerDestination<Tag>,
                         (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(enable)), (kestrum::Constructor<>{}));
KESTRUM_TAGGED_NAME(class Tag, Tag::configurationNamespace, "DVSLayerDestination",
                    chip::mireldesign::configuration::DVSLayerDestination<Tag>);

KESTRUM_TEMPLATE_MEMBERS(chip::mireldesign::NamesOffChannelOnce Tag,
                         chip::mireldesign::configuration::DVSLayerConfig<Tag>,
                         (KESTRUM_MEMBER(destinations), KESTRUM_MEMBER(merge), KESTRUM_MEMBER(on_channel),
                          KESTRUM_MEMBER(off_channel), KESTRUM_MEMBER(mirror_diagonal),
                          KESTRUM_MEMBER(pass_sensor_events), KESTRUM_MEMBER(monitor_enable),
                          KESTRUM_MEMBER(monitor_sensor_enable), KESTRUM_MEMBER(sensor_timing),
                          KESTRUM_MEMBER(current_control_p3), KESTRUM_MEMBER(current_control_p4),
                          KESTRUM_MEMBER(current_control_p5), KESTRUM_MEMBER(current_control_p6),
                          KESTRUM_MEMBER(current_control_p7), KESTRUM_MEMBER(pooling), KESTRUM_MEMBER(cut),
                          KESTRUM_MEMBER(origin), KESTRUM_MEMBER(mirror)),
                         (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_MEMBERS(chip::mireldesign::RepeatsOffChannel Tag, chip::mireldesign::configuration::DVSLayerConfig<Tag>,
                         (KESTRUM_MEMBER(destinations), KESTRUM_MEMBER(merge), KESTRUM_MEMBER(on_channel),
                          KESTRUM_MEMBER(off_channel), KESTRUM_REPEATED_MEMBER(off_channel),
                          KESTRUM_MEMBER(mirror_diagonal), KESTRUM_MEMBER(pass_sensor_events),
                          KESTRUM_MEMBER(monitor_enable), KESTRUM_MEMBER(monitor_sensor_enable),
                          KESTRUM_MEMBER(sensor_timing), KESTRUM_MEMBER(current_control_p3),
                          KESTRUM_MEMBER(current_control_p4), KESTRUM_MEMBER(current_control_p5),
                          KESTRUM_MEMBER(current_control_p6), KESTRUM_MEMBER(current_control_p7),
                          KESTRUM_MEMBER(pooling), KESTRUM_MEMBER(cut), KESTRUM_MEMBER(origin), KESTRUM_MEMBER(mirror)),
                         (kestrum::Constructor<>{}));
KESTRUM_TAGGED_NAME(class Tag, Tag::configurationNamespace, "DVSLayerConfig",
                    chip::mireldesign::configuration::DVSLayerConfig<Tag>);

KESTRUM_TEMPLATE_MEMBERS(class Tag, chip::mireldesign::configuration::ReadoutConfig<Tag>,
                         (KESTRUM_MEMBER(threshold), KESTRUM_MEMBER(low_pass_filter_disable),
                          KESTRUM_MEMBER(low_pass_filter_32_not_16), KESTRUM_MEMBER(input_address_interpretation)),
                         (kestrum::Constructor<>{}));
KESTRUM_TAGGED_NAME(class Tag, Tag::configurationNamespace, "ReadoutConfig",
                    chip::mireldesign::configuration::ReadoutConfig<Tag>);

KESTRUM_TEMPLATE_MEMBERS(class Tag, chip::mireldesign::configuration::TimingControlSRAM<Tag>,
                         (KESTRUM_MEMBER(clock_pulse), KESTRUM_MEMBER(clock_setup), KESTRUM_MEMBER(macro_read)),
                         (kestrum::Constructor<>{}));
KESTRUM_TAGGED_NAME(class Tag, Tag::configurationNamespace, "TimingControlSRAM",
                    chip::mireldesign::configuration::TimingControlSRAM<Tag>);

KESTRUM_TEMPLATE_MEMBERS(class Tag, chip::mireldesign::configuration::CNNLayerFactorySettings<Tag>,
                         (KESTRUM_MEMBER(enable_kernel_skip_memory_cell), KESTRUM_MEMBER(enable_leak_skip_memory_cell),
                          KESTRUM_MEMBER(enable_neuron_skip_memory_defect), KESTRUM_MEMBER(kernel),
                          KESTRUM_MEMBER(leak), KESTRUM_MEMBER(neuron)),
                         (kestrum::Constructor<>{}));
KESTRUM_TAGGED_NAME(class Tag, Tag::configurationNamespace, "CNNLayerFactorySettings",
                    chip::mireldesign::configuration::CNNLayerFactorySettings<Tag>);

KESTRUM_TEMPLATE_MEMBERS(class Tag, chip::mireldesign::configuration::NeuronSetup<Tag>,
                         (KESTRUM_MEMBER(clock_delay), KESTRUM_MEMBER(reset_delay)), (kestrum::Constructor<>{}));
KESTRUM_TAGGED_NAME(class Tag, Tag::configurationNamespace, "NeuronSetup",
                    chip::mireldesign::configuration::NeuronSetup<Tag>);

KESTRUM_TEMPLATE_MEMBERS(class Tag, chip::mireldesign::configuration::FactorySettings<Tag>,
                         (KESTRUM_MEMBER(aer_hs_timing_for_kill_switches), KESTRUM_MEMBER(cnn_layers_settings),
                          KESTRUM_MEMBER(readout), KESTRUM_MEMBER(io_drive_strength),
                          KESTRUM_MEMBER(monitor_input_enable)),
                         (kestrum::Constructor<>{}));
KESTRUM_TAGGED_NAME(class Tag, Tag::configurationNamespace, "FactorySettings",
                    chip::mireldesign::configuration::FactorySettings<Tag>);

KESTRUM_TEMPLATE_MEMBERS(class Tag, chip::mireldesign::configuration::CNNLayerProbePoints<Tag>,
                         (KESTRUM_MEMBER(kernel), KESTRUM_MEMBER(kernel_enable), KESTRUM_MEMBER(neuron),
                          KESTRUM_MEMBER(neuron_enable), KESTRUM_MEMBER(leak), KESTRUM_MEMBER(leak_enable)),
                         (kestrum::Constructor<>{}));
KESTRUM_TAGGED_NAME(class Tag, Tag::configurationNamespace, "CNNLayerProbePoints",
                    chip::mireldesign::configuration::CNNLayerProbePoints<Tag>);

KESTRUM_TEMPLATE_MEMBERS(class Tag, chip::mireldesign::configuration::BIST<Tag>,
                         (KESTRUM_MEMBER(memory_sub_block), KESTRUM_MEMBER(word_part), KESTRUM_MEMBER(read_timing),
                          KESTRUM_MEMBER(enable)),
                         (kestrum::Constructor<>{}));
KESTRUM_TAGGED_NAME(class Tag, Tag::configurationNamespace, "BIST", chip::mireldesign::configuration::BIST<Tag>);

KESTRUM_TEMPLATE_MEMBERS(class Tag, chip::mireldesign::configuration::CNNLayerDebugConfig<Tag>,
                         (KESTRUM_MEMBER(probe_points), KESTRUM_MEMBER(kernel), KESTRUM_MEMBER(leak),
                          KESTRUM_MEMBER(neuron)),
                         (kestrum::Constructor<>{}));
KESTRUM_TAGGED_NAME(class Tag, Tag::configurationNamespace, "CNNLayerDebugConfig",
                    chip::mireldesign::configuration::CNNLayerDebugConfig<Tag>);

KESTRUM_TEMPLATE_MEMBERS(class Tag, chip::mireldesign::configuration::DebugConfig<Tag>,
                         (KESTRUM_MEMBER(cnn_layers_config), KESTRUM_MEMBER(dvs_probe_point), KESTRUM_MEMBER(readout),
                          KESTRUM_MEMBER(router0), KESTRUM_MEMBER(router1), KESTRUM_MEMBER(router2),
                          KESTRUM_MEMBER(router3)),
                         (kestrum::Constructor<>{}));
KESTRUM_TAGGED_NAME(class Tag, Tag::configurationNamespace, "DebugConfig",
                    chip::mireldesign::configuration::DebugConfig<Tag>);

KESTRUM_TEMPLATE_MEMBERS(class Tag, chip::mireldesign::configuration::Configuration<Tag>,
                         (KESTRUM_MEMBER(cnn_layers), KESTRUM_MEMBER(dvs_layer), KESTRUM_MEMBER(readout),
                          KESTRUM_MEMBER(factory_settings), KESTRUM_MEMBER(debug_config)),
                         (kestrum::Constructor<>{}));
KESTRUM_TAGGED_NAME(class Tag, Tag::configurationNamespace, Tag::configurationName,
                    chip::mireldesign::configuration::Configuration<Tag>);
