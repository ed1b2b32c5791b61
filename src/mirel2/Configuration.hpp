#pragma once
// The configuration of a mirel2 chip: one value record of nested plain records. The
// records hold values only; their valid ranges are checked by the validation, and
// they become register, memory and neuron writes in the translation.
//
// Every member is reflected. The tables below fix the order of the Python properties,
// the JSON keys and the binary form; where it differs from the order in which the
// fields are declared, the table holds.
#include <array>
#include <cstdint>

#include "kestrum/Meta.hpp"
#include "util/Array.hpp"
#include "util/Vec2.hpp"

namespace mirel2::configuration {

struct CnnLayerDestination {
    std::uint8_t layer = 0; // target CNN layer 0 to 8
    bool enable = false;
    // First feature of the target's input space that this layer's features occupy.
    std::uint16_t feature_shift = 0;
    // From this layer's output size to the target's input size.
    std::uint8_t pooling = 1;
};

struct IOShape {
    std::uint16_t feature_count = 1;
    util::Vec2<std::uint8_t> size{1, 1};
};

struct CnnLayerDimensions {
    util::Vec2<std::uint8_t> padding{0, 0};
    util::Vec2<std::uint8_t> stride{1, 1};
    std::uint8_t kernel_size = 1; // side of the square kernel
    IOShape input_shape;
    IOShape output_shape;

    // The extents that a layer of these dimensions needs for its tensors.
    std::array<std::uint64_t, 4> getWeightsArrayDimensions() const;     // out, in, kernel, kernel
    std::array<std::uint64_t, 1> getBiasesArrayDimensions() const;      // out
    std::array<std::uint64_t, 3> getNeuronStatesArrayDimensions() const; // out, size x, size y
};

struct CnnLayerConfig {
    std::array<CnnLayerDestination, 2> destinations{};
    CnnLayerDimensions dimensions;
    bool return_to_zero = false;
    bool leak_enable = false;
    bool monitor_enable = false;
    std::int16_t threshold_high = 0;
    std::int16_t threshold_low = 0;
    // Indexed by output feature, input feature, then the two kernel coordinates.
    util::tensor::Array4Int8 weights{std::int8_t{0}, 1, 1, 1, 1};
    util::tensor::Array4Bool weights_kill_bit{false, 1, 1, 1, 1};
    util::tensor::Array1Int16 biases{std::int16_t{0}, 1};
    util::tensor::Array1Bool biases_kill_bit{false, 1};
    // Indexed by output feature, x, y.
    util::tensor::Array3Int16 neurons_initial_value{std::int16_t{0}, 1, 1, 1};
    util::tensor::Array3Bool neurons_value_kill_bit{false, 1, 1, 1};
};

struct DvsLayerDestination {
    bool enable = false;
    std::uint8_t layer = 0; // target CNN layer 0 to 8
};

struct DvsLayerConfig {
    bool monitor_enable = false;
    bool monitor_sensor_enable = false;
    std::array<DvsLayerDestination, 2> destinations{};
    bool mirror_diagonal = false;
    bool merge = false; // on and off events form one feature instead of two
    bool on_channel = true;
    bool off_channel = true;
    util::Vec2<std::uint8_t> origin{0, 0}; // first sensor pixel of the window
    util::Vec2<std::uint8_t> pooling{1, 1};
    util::Vec2<std::uint8_t> cut{127, 127}; // last sensor pixel of the window, included
    util::Vec2<bool> mirror{false, false};
    bool pass_sensor_events = true;
};

struct ReadoutConfig {
    std::uint16_t threshold = 0;
    bool low_pass_filter_disable = false;
    bool low_pass_filter_32_not_16 = true;
    std::uint8_t input_address_interpretation = 0;
    bool bypass_enable = false;
    std::uint8_t p2s_input_selection = 0;
};

// Timing of one SRAM block; alone all zero, inside a layer's factory settings with
// that block's own defaults.
struct TimingControlSRAM {
    std::uint8_t clock_pulse = 0;
    std::uint8_t clock_setup = 0;
    std::uint8_t macro_read = 0;
};

struct CnnLayerFactoryConfig {
    bool enable_kernel_skip_memory_cell = false;
    bool enable_leak_skip_memory_cell = false;
    bool enable_neuron_skip_memory_defect = false;
    TimingControlSRAM kernel{32, 16, 1};
    TimingControlSRAM leak{16, 32, 1};
    TimingControlSRAM neuron{16, 0, 1};
};

struct NeuronConfig {
    std::uint8_t clock_delay = 4;
    std::uint8_t reset_delay = 7;
};

struct DvsCoreFactoryConfig {
    std::uint8_t sensor_config_timing = 0;
    std::uint8_t current_control_p3 = 0;
    std::uint8_t current_control_p4 = 10;
    std::uint8_t current_control_p5 = 14;
    std::uint8_t current_control_p6 = 12;
    std::uint8_t current_control_p7 = 15;
    std::uint8_t current_out1 = 28;
    std::uint8_t current_out2 = 28;
    std::uint8_t current_out3 = 28;
    std::uint8_t current_out4 = 32;
};

struct FactoryConfig {
    std::array<CnnLayerFactoryConfig, 9> cnn_layers{};
    std::array<NeuronConfig, 16> neurons{}; // the readout neurons
    std::uint8_t out_data_request_delay = 16;
    bool monitor_input_enable = false;
    bool s2p_monitor_enable = false;
    std::uint8_t delay_handshake_to_decoder = 6;
    std::uint8_t decoder_delay = 2;
    std::uint8_t out_num_channels = 1; // parallel output channels
    bool concat_enable = true;
    bool io_pin_pull_down_enable = true;
    bool io_test_pin_pull_down_enable = false;
    DvsCoreFactoryConfig dvs;
};

struct DvsDebugConfig {
    bool scan_chain_enable = false;
    bool test_enable = false;
    bool sensorEnableStartup1 = true;
    bool sensorEnableStartup2 = false;
};

struct IIDebugConfig {
    bool in_interface_scan_chain_enable = false;
    bool router_scan_chain_enable = false;
};

struct CnnLayerDebugConfig {
    bool kernel_scan_en = false;
    bool decoder_scan_en = false;
    bool leak_scan_en = false;
    bool neuron_scan_en = false;
    std::uint8_t kernel_bist_read_timing = 1;
    std::uint8_t leak_bist_read_timing = 1;
    std::uint8_t neuron_bist_read_timing = 1;
};

struct ReadoutDebugConfig {
    bool readout_scan_en = false;
};

struct DebugConfig {
    DvsDebugConfig dvs;
    IIDebugConfig input_interface;
    std::array<CnnLayerDebugConfig, 9> cnn_layers_config{};
    ReadoutDebugConfig readout;
};

// The whole chip: CNN layer i is cnn_layers[i], with factory_config.cnn_layers[i] and
// debug_config.cnn_layers_config[i].
struct MirelConfiguration {
    std::array<CnnLayerConfig, 9> cnn_layers{};
    DvsLayerConfig dvs_layer;
    ReadoutConfig readout;
    FactoryConfig factory_config;
    DebugConfig debug_config;
};

// Equality of what the network computes. A whole configuration compares its DVS layer
// and its CNN layers; a CNN layer leaves out its monitor flag and its kill bits, and
// compares tensors by dimensions and values (not offsets). The readout, factory and
// timing records have none.
bool operator==(const CnnLayerConfig& a, const CnnLayerConfig& b);
bool operator==(const MirelConfiguration& a, const MirelConfiguration& b);
bool operator==(const CnnLayerDestination& a, const CnnLayerDestination& b);
bool operator==(const IOShape& a, const IOShape& b);
bool operator==(const CnnLayerDimensions& a, const CnnLayerDimensions& b);
bool operator==(const DvsLayerDestination& a, const DvsLayerDestination& b);
bool operator==(const DvsLayerConfig& a, const DvsLayerConfig& b);
bool operator==(const DvsDebugConfig& a, const DvsDebugConfig& b);
bool operator==(const IIDebugConfig& a, const IIDebugConfig& b);
bool operator==(const CnnLayerDebugConfig& a, const CnnLayerDebugConfig& b);
bool operator==(const ReadoutDebugConfig& a, const ReadoutDebugConfig& b);
bool operator==(const DebugConfig& a, const DebugConfig& b);

} // namespace mirel2::configuration

// ---- reflection tables ------------------------------------------------------------------

KESTRUM_MEMBERS(mirel2::configuration::CnnLayerDestination, "mirel2::configuration::CnnLayerDestination",
                (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(enable), KESTRUM_MEMBER(feature_shift),
                 KESTRUM_MEMBER(pooling)),
                (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2::configuration::IOShape, "mirel2::configuration::IOShape",
                (KESTRUM_MEMBER(feature_count), KESTRUM_MEMBER(size)), (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2::configuration::CnnLayerDimensions, "mirel2::configuration::CnnLayerDimensions",
                (KESTRUM_MEMBER(padding), KESTRUM_MEMBER(stride), KESTRUM_MEMBER(kernel_size),
                 KESTRUM_MEMBER(input_shape), KESTRUM_MEMBER(output_shape)),
                (kestrum::Constructor<>{}));
KESTRUM_FUNCTIONS(mirel2::configuration::CnnLayerDimensions,
                  KESTRUM_NAMED_FUNCTION("get_weights_array_dimensions", getWeightsArrayDimensions),
                  KESTRUM_NAMED_FUNCTION("get_biases_array_dimensions", getBiasesArrayDimensions),
                  KESTRUM_NAMED_FUNCTION("get_neuron_states_array_dimensions", getNeuronStatesArrayDimensions));

// The tensors are shown to Python as nested lists; they travel (binary, JSON, proxies) as themselves.
KESTRUM_MEMBERS(mirel2::configuration::CnnLayerConfig, "mirel2::configuration::CnnLayerConfig",
                (KESTRUM_MEMBER(destinations), KESTRUM_MEMBER(return_to_zero), KESTRUM_MEMBER(leak_enable),
                 KESTRUM_MEMBER(threshold_high), KESTRUM_MEMBER(threshold_low), KESTRUM_MEMBER(monitor_enable),
                 KESTRUM_MEMBER(dimensions), UTIL_ARRAY_MEMBER(weights), UTIL_ARRAY_MEMBER(weights_kill_bit),
                 UTIL_ARRAY_MEMBER(biases), UTIL_ARRAY_MEMBER(biases_kill_bit),
                 UTIL_ARRAY_MEMBER(neurons_initial_value), UTIL_ARRAY_MEMBER(neurons_value_kill_bit)),
                (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2::configuration::DvsLayerDestination, "mirel2::configuration::DvsLayerDestination",
                (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(enable)), (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2::configuration::DvsLayerConfig, "mirel2::configuration::DvsLayerConfig",
                (KESTRUM_MEMBER(monitor_sensor_enable), KESTRUM_MEMBER(monitor_enable), KESTRUM_MEMBER(destinations),
                 KESTRUM_MEMBER(mirror_diagonal), KESTRUM_MEMBER(merge), KESTRUM_MEMBER(on_channel),
                 KESTRUM_MEMBER(off_channel), KESTRUM_MEMBER(origin), KESTRUM_MEMBER(pooling), KESTRUM_MEMBER(cut),
                 KESTRUM_MEMBER(mirror), KESTRUM_MEMBER(pass_sensor_events)),
                (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2::configuration::ReadoutConfig, "mirel2::configuration::ReadoutConfig",
                (KESTRUM_MEMBER(threshold), KESTRUM_MEMBER(low_pass_filter_disable),
                 KESTRUM_MEMBER(low_pass_filter_32_not_16), KESTRUM_MEMBER(input_address_interpretation),
                 KESTRUM_MEMBER(bypass_enable), KESTRUM_MEMBER(p2s_input_selection)),
                (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2::configuration::TimingControlSRAM, "mirel2::configuration::TimingControlSRAM",
                (KESTRUM_MEMBER(clock_pulse), KESTRUM_MEMBER(clock_setup), KESTRUM_MEMBER(macro_read)),
                (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2::configuration::CnnLayerFactoryConfig, "mirel2::configuration::CnnLayerFactoryConfig",
                (KESTRUM_MEMBER(enable_kernel_skip_memory_cell), KESTRUM_MEMBER(enable_leak_skip_memory_cell),
                 KESTRUM_MEMBER(enable_neuron_skip_memory_defect), KESTRUM_MEMBER(kernel), KESTRUM_MEMBER(leak),
                 KESTRUM_MEMBER(neuron)),
                (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2::configuration::NeuronConfig, "mirel2::configuration::NeuronConfig",
                (KESTRUM_MEMBER(clock_delay), KESTRUM_MEMBER(reset_delay)), (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2::configuration::DvsCoreFactoryConfig, "mirel2::configuration::DvsCoreFactoryConfig",
                (KESTRUM_MEMBER(sensor_config_timing), KESTRUM_MEMBER(current_control_p3),
                 KESTRUM_MEMBER(current_control_p4), KESTRUM_MEMBER(current_control_p5),
                 KESTRUM_MEMBER(current_control_p6), KESTRUM_MEMBER(current_control_p7), KESTRUM_MEMBER(current_out1),
                 KESTRUM_MEMBER(current_out2), KESTRUM_MEMBER(current_out3), KESTRUM_MEMBER(current_out4)),
                (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2::configuration::FactoryConfig, "mirel2::configuration::FactoryConfig",
                (KESTRUM_MEMBER(cnn_layers), KESTRUM_MEMBER(neurons), KESTRUM_MEMBER(out_data_request_delay),
                 KESTRUM_MEMBER(monitor_input_enable), KESTRUM_MEMBER(s2p_monitor_enable),
                 KESTRUM_MEMBER(delay_handshake_to_decoder), KESTRUM_MEMBER(decoder_delay),
                 KESTRUM_MEMBER(out_num_channels), KESTRUM_MEMBER(concat_enable),
                 KESTRUM_MEMBER(io_pin_pull_down_enable), KESTRUM_MEMBER(io_test_pin_pull_down_enable),
                 KESTRUM_MEMBER(dvs)),
                (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2::configuration::DvsDebugConfig, "mirel2::configuration::DvsDebugConfig",
                (KESTRUM_MEMBER(scan_chain_enable), KESTRUM_MEMBER(test_enable), KESTRUM_MEMBER(sensorEnableStartup1),
                 KESTRUM_MEMBER(sensorEnableStartup2)),
                (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2::configuration::IIDebugConfig, "mirel2::configuration::IIDebugConfig",
                (KESTRUM_MEMBER(in_interface_scan_chain_enable), KESTRUM_MEMBER(router_scan_chain_enable)),
                (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2::configuration::CnnLayerDebugConfig, "mirel2::configuration::CnnLayerDebugConfig",
                (KESTRUM_MEMBER(kernel_scan_en), KESTRUM_MEMBER(decoder_scan_en), KESTRUM_MEMBER(leak_scan_en),
                 KESTRUM_MEMBER(neuron_scan_en), KESTRUM_MEMBER(kernel_bist_read_timing),
                 KESTRUM_MEMBER(leak_bist_read_timing), KESTRUM_MEMBER(neuron_bist_read_timing)),
                (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2::configuration::ReadoutDebugConfig, "mirel2::configuration::ReadoutDebugConfig",
                (KESTRUM_MEMBER(readout_scan_en)), (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2::configuration::DebugConfig, "mirel2::configuration::DebugConfig",
                (KESTRUM_MEMBER(dvs), KESTRUM_MEMBER(input_interface), KESTRUM_MEMBER(cnn_layers_config),
                 KESTRUM_MEMBER(readout)),
                (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2::configuration::MirelConfiguration, "mirel2::configuration::MirelConfiguration",
                (KESTRUM_MEMBER(cnn_layers), KESTRUM_MEMBER(dvs_layer), KESTRUM_MEMBER(readout),
                 KESTRUM_MEMBER(factory_config), KESTRUM_MEMBER(debug_config)),
                (kestrum::Constructor<>{}));
