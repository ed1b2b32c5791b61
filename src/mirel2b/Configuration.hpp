#pragma once
// The configuration of a mirel2b chip: mirel2's design with a DVS noise filter, more DVS
// trims and debug settings. Plain value records of nested plain records; their valid
// ranges are checked by the validation, and they become register, memory and neuron
// writes in the translation.
//
// The C++ field names are those of the mirel2 records, so the shared CNN templates read
// both; the reflected names below (Python properties, JSON keys, binary order) are
// mirel2b's own. Where the table order differs from the declaration order, the table
// holds. FactoryConfig and DebugConfig each hold a DVS-filter part outside their tables:
// compared (FactoryConfig's only), validated and translated, but never in Python, JSON,
// the archive or a proxy, so a configuration that travels carries their defaults.
#include <array>
#include <cstdint>

#include "kestrum/Meta.hpp"
#include "util/Array.hpp"
#include "util/Vec2.hpp"

namespace mirel2b::configuration {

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
    std::array<std::uint64_t, 4> getWeightsArrayDimensions() const;      // out, in, kernel, kernel
    std::array<std::uint64_t, 1> getBiasesArrayDimensions() const;       // out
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

// The DVS noise filter.
struct DvsFilterConfig {
    bool filter_bypass = true;
    std::uint16_t threashold = 5;
    util::Vec2<std::uint8_t> filter_size{1, 1};
};

struct ReadoutConfig {
    std::uint16_t threshold = 0;
    bool low_pass_filter_disable = false;
    bool low_pass_filter_32_not_16 = true;
    std::uint8_t input_address_interpretation = 0;
    bool bypass_enable = false;
    std::uint8_t p2s_input_selection = 0;
};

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
    std::uint8_t current_control_p4 = 0;
    std::uint8_t current_control_p5 = 9;
    std::uint8_t current_control_p6 = 0;
    std::uint8_t current_control_p7 = 0;
    std::uint8_t current_out1 = 3;
    std::uint8_t current_out2 = 3;
    std::uint8_t current_out3 = 3;
    std::uint8_t current_out4 = 3;
};

struct DvsFilterFactoryConfig {
    std::uint8_t clk_pulse_timing = 16;
    std::uint8_t read_data_ready_timing = 1;
    std::uint8_t clk_setup_timing = 16;
    bool filter_clk_enable = false;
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
    DvsFilterFactoryConfig dvs_filter; // outside the member table
};

struct DvsDebugConfig {
    bool scan_chain_enable = false;
    bool test_enable = false;
    bool sensorEnableStartup1 = true;
    bool sensorEnableStartup2 = false;
    bool sensor_pulse = true;
    bool sensor_sel_pulse = false;
    std::uint8_t dig_sensor_test = 0;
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

struct DvsFilterDebugConfig {
    bool monitor_enable = false;
    std::uint8_t monitor_tag = 10;
};

struct DebugConfig {
    DvsDebugConfig dvs;
    IIDebugConfig input_interface;
    std::array<CnnLayerDebugConfig, 9> cnn_layers_config{};
    ReadoutDebugConfig readout;
    DvsFilterDebugConfig dvs_filter; // outside the member table, and not compared
};

// The whole chip: CNN layer i is cnn_layers[i], with factory_config.cnn_layers[i] and
// debug_config.cnn_layers_config[i]; the DVS layer is source 9 in feature ranges.
struct MirelConfiguration {
    std::array<CnnLayerConfig, 9> cnn_layers{};
    DvsLayerConfig dvs_layer;
    DvsFilterConfig dvs_filter;
    ReadoutConfig readout;
    FactoryConfig factory_config;
    DebugConfig debug_config;
};

// A CNN layer compares what the network computes: not its monitor flag, not its kill
// bits, tensors by dimensions and values (not offsets). DebugConfig leaves out its
// DVS-filter part; FactoryConfig compares its own. Every other record compares all its
// members.
bool operator==(const CnnLayerDestination& a, const CnnLayerDestination& b);
bool operator==(const IOShape& a, const IOShape& b);
bool operator==(const CnnLayerDimensions& a, const CnnLayerDimensions& b);
bool operator==(const CnnLayerConfig& a, const CnnLayerConfig& b);
bool operator==(const DvsLayerDestination& a, const DvsLayerDestination& b);
bool operator==(const DvsLayerConfig& a, const DvsLayerConfig& b);
bool operator==(const DvsFilterConfig& a, const DvsFilterConfig& b);
bool operator==(const ReadoutConfig& a, const ReadoutConfig& b);
bool operator==(const TimingControlSRAM& a, const TimingControlSRAM& b);
bool operator==(const CnnLayerFactoryConfig& a, const CnnLayerFactoryConfig& b);
bool operator==(const NeuronConfig& a, const NeuronConfig& b);
bool operator==(const DvsCoreFactoryConfig& a, const DvsCoreFactoryConfig& b);
bool operator==(const DvsFilterFactoryConfig& a, const DvsFilterFactoryConfig& b);
bool operator==(const FactoryConfig& a, const FactoryConfig& b);
bool operator==(const DvsDebugConfig& a, const DvsDebugConfig& b);
bool operator==(const IIDebugConfig& a, const IIDebugConfig& b);
bool operator==(const CnnLayerDebugConfig& a, const CnnLayerDebugConfig& b);
bool operator==(const ReadoutDebugConfig& a, const ReadoutDebugConfig& b);
bool operator==(const DvsFilterDebugConfig& a, const DvsFilterDebugConfig& b);
bool operator==(const DebugConfig& a, const DebugConfig& b);
bool operator==(const MirelConfiguration& a, const MirelConfiguration& b);

} // namespace mirel2b::configuration

// ---- reflection tables ------------------------------------------------------------------

KESTRUM_MEMBERS(mirel2b::configuration::CnnLayerDestination, "mirel2b::configuration::CnnLayerDestination",
                (KESTRUM_NAMED_MEMBER("layer", layer), KESTRUM_NAMED_MEMBER("enable", enable),
                 KESTRUM_NAMED_MEMBER("featureShift", feature_shift), KESTRUM_NAMED_MEMBER("pooling", pooling)),
                (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2b::configuration::IOShape, "mirel2b::configuration::IOShape",
                (KESTRUM_NAMED_MEMBER("featureCount", feature_count), KESTRUM_NAMED_MEMBER("size", size)),
                (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2b::configuration::CnnLayerDimensions, "mirel2b::configuration::CnnLayerDimensions",
                (KESTRUM_NAMED_MEMBER("padding", padding), KESTRUM_NAMED_MEMBER("stride", stride),
                 KESTRUM_NAMED_MEMBER("kernelSize", kernel_size), KESTRUM_NAMED_MEMBER("inputShape", input_shape),
                 KESTRUM_NAMED_MEMBER("outputShape", output_shape)),
                (kestrum::Constructor<>{}));
KESTRUM_FUNCTIONS(mirel2b::configuration::CnnLayerDimensions,
                  KESTRUM_NAMED_FUNCTION("getWeightsArrayDimensions", getWeightsArrayDimensions),
                  KESTRUM_NAMED_FUNCTION("getBiasesArrayDimensions", getBiasesArrayDimensions),
                  KESTRUM_NAMED_FUNCTION("getNeuronStatesArrayDimensions", getNeuronStatesArrayDimensions));

// The tensors are shown to Python as nested lists; they travel (binary, JSON, proxies) as themselves.
KESTRUM_MEMBERS(mirel2b::configuration::CnnLayerConfig, "mirel2b::configuration::CnnLayerConfig",
                (KESTRUM_NAMED_MEMBER("destinations", destinations),
                 KESTRUM_NAMED_MEMBER("returnToZero", return_to_zero),
                 KESTRUM_NAMED_MEMBER("leakEnable", leak_enable),
                 KESTRUM_NAMED_MEMBER("thresholdHigh", threshold_high),
                 KESTRUM_NAMED_MEMBER("thresholdLow", threshold_low),
                 KESTRUM_NAMED_MEMBER("monitorEnable", monitor_enable),
                 KESTRUM_NAMED_MEMBER("dimensions", dimensions), UTIL_NAMED_ARRAY_MEMBER("weights", weights),
                 UTIL_NAMED_ARRAY_MEMBER("weightsKillBit", weights_kill_bit),
                 UTIL_NAMED_ARRAY_MEMBER("biases", biases),
                 UTIL_NAMED_ARRAY_MEMBER("biasesKillBit", biases_kill_bit),
                 UTIL_NAMED_ARRAY_MEMBER("neuronsInitialValue", neurons_initial_value),
                 UTIL_NAMED_ARRAY_MEMBER("neuronsValueKillBit", neurons_value_kill_bit)),
                (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2b::configuration::DvsLayerDestination, "mirel2b::configuration::DvsLayerDestination",
                (KESTRUM_NAMED_MEMBER("layer", layer), KESTRUM_NAMED_MEMBER("enable", enable)),
                (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2b::configuration::DvsLayerConfig, "mirel2b::configuration::DvsLayerConfig",
                (KESTRUM_NAMED_MEMBER("monitorSensorEnable", monitor_sensor_enable),
                 KESTRUM_NAMED_MEMBER("monitorEnable", monitor_enable),
                 KESTRUM_NAMED_MEMBER("destinations", destinations),
                 KESTRUM_NAMED_MEMBER("mirrorDiagonal", mirror_diagonal), KESTRUM_NAMED_MEMBER("merge", merge),
                 KESTRUM_NAMED_MEMBER("onChannel", on_channel), KESTRUM_NAMED_MEMBER("offChannel", off_channel),
                 KESTRUM_NAMED_MEMBER("origin", origin), KESTRUM_NAMED_MEMBER("pooling", pooling),
                 KESTRUM_NAMED_MEMBER("cut", cut), KESTRUM_NAMED_MEMBER("mirror", mirror),
                 KESTRUM_NAMED_MEMBER("passSensorEvents", pass_sensor_events)),
                (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2b::configuration::DvsFilterConfig, "mirel2b::configuration::DvsFilterConfig",
                (KESTRUM_NAMED_MEMBER("filterBypass", filter_bypass), KESTRUM_NAMED_MEMBER("threashold", threashold),
                 KESTRUM_NAMED_MEMBER("filterSize", filter_size)),
                (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2b::configuration::ReadoutConfig, "mirel2b::configuration::ReadoutConfig",
                (KESTRUM_NAMED_MEMBER("threshold", threshold),
                 KESTRUM_NAMED_MEMBER("lowPassFilterDisable", low_pass_filter_disable),
                 KESTRUM_NAMED_MEMBER("lowPassFilter32Not16", low_pass_filter_32_not_16),
                 KESTRUM_NAMED_MEMBER("inputAddressInterpretation", input_address_interpretation),
                 KESTRUM_NAMED_MEMBER("bypassEnable", bypass_enable),
                 KESTRUM_NAMED_MEMBER("p2sInputSelection", p2s_input_selection)),
                (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2b::configuration::TimingControlSRAM, "mirel2b::configuration::TimingControlSRAM",
                (KESTRUM_NAMED_MEMBER("clockPulse", clock_pulse), KESTRUM_NAMED_MEMBER("clockSetup", clock_setup),
                 KESTRUM_NAMED_MEMBER("macroRead", macro_read)),
                (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2b::configuration::CnnLayerFactoryConfig, "mirel2b::configuration::CnnLayerFactoryConfig",
                (KESTRUM_NAMED_MEMBER("enableKernelSkipMemoryCell", enable_kernel_skip_memory_cell),
                 KESTRUM_NAMED_MEMBER("enableLeakSkipMemoryCell", enable_leak_skip_memory_cell),
                 KESTRUM_NAMED_MEMBER("enableNeuronSkipMemoryDefect", enable_neuron_skip_memory_defect),
                 KESTRUM_NAMED_MEMBER("kernel", kernel), KESTRUM_NAMED_MEMBER("leak", leak),
                 KESTRUM_NAMED_MEMBER("neuron", neuron)),
                (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2b::configuration::NeuronConfig, "mirel2b::configuration::NeuronConfig",
                (KESTRUM_NAMED_MEMBER("clockDelay", clock_delay), KESTRUM_NAMED_MEMBER("resetDelay", reset_delay)),
                (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2b::configuration::DvsCoreFactoryConfig, "mirel2b::configuration::DvsCoreFactoryConfig",
                (KESTRUM_NAMED_MEMBER("sensorConfigTiming", sensor_config_timing),
                 KESTRUM_NAMED_MEMBER("currentControlP3", current_control_p3),
                 KESTRUM_NAMED_MEMBER("currentControlP4", current_control_p4),
                 KESTRUM_NAMED_MEMBER("currentControlP5", current_control_p5),
                 KESTRUM_NAMED_MEMBER("currentControlP6", current_control_p6),
                 KESTRUM_NAMED_MEMBER("currentControlP7", current_control_p7),
                 KESTRUM_NAMED_MEMBER("currentOut1", current_out1), KESTRUM_NAMED_MEMBER("currentOut2", current_out2),
                 KESTRUM_NAMED_MEMBER("currentOut3", current_out3), KESTRUM_NAMED_MEMBER("currentOut4", current_out4)),
                (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2b::configuration::DvsFilterFactoryConfig, "mirel2b::configuration::DvsFilterFactoryConfig",
                (KESTRUM_NAMED_MEMBER("clkPulseTiming", clk_pulse_timing),
                 KESTRUM_NAMED_MEMBER("readDataReadyTiming", read_data_ready_timing),
                 KESTRUM_NAMED_MEMBER("clkSetupTiming", clk_setup_timing),
                 KESTRUM_NAMED_MEMBER("filterClkEnable", filter_clk_enable)),
                (kestrum::Constructor<>{}));

// The DVS-filter parts of FactoryConfig and DebugConfig stay outside the tables.
KESTRUM_MEMBERS_EXCEPT(mirel2b::configuration::FactoryConfig, "mirel2b::configuration::FactoryConfig",
                (KESTRUM_NAMED_MEMBER("cnnLayers", cnn_layers), KESTRUM_NAMED_MEMBER("neurons", neurons),
                 KESTRUM_NAMED_MEMBER("outDataRequestDelay", out_data_request_delay),
                 KESTRUM_NAMED_MEMBER("monitorInputEnable", monitor_input_enable),
                 KESTRUM_NAMED_MEMBER("s2pMonitorEnable", s2p_monitor_enable),
                 KESTRUM_NAMED_MEMBER("delayHandshakeToDecoder", delay_handshake_to_decoder),
                 KESTRUM_NAMED_MEMBER("decoderDelay", decoder_delay),
                 KESTRUM_NAMED_MEMBER("outNumChannels", out_num_channels),
                 KESTRUM_NAMED_MEMBER("concatEnable", concat_enable),
                 KESTRUM_NAMED_MEMBER("ioPinPullDownEnable", io_pin_pull_down_enable),
                 KESTRUM_NAMED_MEMBER("ioTestPinPullDownEnable", io_test_pin_pull_down_enable),
                 KESTRUM_NAMED_MEMBER("dvs", dvs)),
                (kestrum::Constructor<>{}), (KESTRUM_LEFT_OUT(dvs_filter)));

KESTRUM_MEMBERS(mirel2b::configuration::DvsDebugConfig, "mirel2b::configuration::DvsDebugConfig",
                (KESTRUM_NAMED_MEMBER("scanChainEnable", scan_chain_enable),
                 KESTRUM_NAMED_MEMBER("testEnable", test_enable),
                 KESTRUM_NAMED_MEMBER("sensorEnableStartup1", sensorEnableStartup1),
                 KESTRUM_NAMED_MEMBER("sensorEnableStartup2", sensorEnableStartup2),
                 KESTRUM_NAMED_MEMBER("sensorPulse", sensor_pulse),
                 KESTRUM_NAMED_MEMBER("sensorSelPulse", sensor_sel_pulse),
                 KESTRUM_NAMED_MEMBER("digSensorTest", dig_sensor_test)),
                (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2b::configuration::IIDebugConfig, "mirel2b::configuration::IIDebugConfig",
                (KESTRUM_NAMED_MEMBER("inInterfaceScanChainEnable", in_interface_scan_chain_enable),
                 KESTRUM_NAMED_MEMBER("routerScanChainEnable", router_scan_chain_enable)),
                (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2b::configuration::CnnLayerDebugConfig, "mirel2b::configuration::CnnLayerDebugConfig",
                (KESTRUM_NAMED_MEMBER("kernelScanEn", kernel_scan_en),
                 KESTRUM_NAMED_MEMBER("decoderScanEn", decoder_scan_en),
                 KESTRUM_NAMED_MEMBER("leakScanEn", leak_scan_en), KESTRUM_NAMED_MEMBER("neuronScanEn", neuron_scan_en),
                 KESTRUM_NAMED_MEMBER("kernelBistReadTiming", kernel_bist_read_timing),
                 KESTRUM_NAMED_MEMBER("leakBistReadTiming", leak_bist_read_timing),
                 KESTRUM_NAMED_MEMBER("neuronBistReadTiming", neuron_bist_read_timing)),
                (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2b::configuration::ReadoutDebugConfig, "mirel2b::configuration::ReadoutDebugConfig",
                (KESTRUM_NAMED_MEMBER("readoutScanEn", readout_scan_en)), (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2b::configuration::DvsFilterDebugConfig, "mirel2b::configuration::DvsFilterDebugConfig",
                (KESTRUM_NAMED_MEMBER("monitorEnable", monitor_enable), KESTRUM_NAMED_MEMBER("monitorTag", monitor_tag)),
                (kestrum::Constructor<>{}));

KESTRUM_MEMBERS_EXCEPT(mirel2b::configuration::DebugConfig, "mirel2b::configuration::DebugConfig",
                (KESTRUM_NAMED_MEMBER("dvs", dvs), KESTRUM_NAMED_MEMBER("inputInterface", input_interface),
                 KESTRUM_NAMED_MEMBER("cnnLayersConfig", cnn_layers_config),
                 KESTRUM_NAMED_MEMBER("readout", readout)),
                (kestrum::Constructor<>{}), (KESTRUM_LEFT_OUT(dvs_filter)));

KESTRUM_MEMBERS(mirel2b::configuration::MirelConfiguration, "mirel2b::configuration::MirelConfiguration",
                (KESTRUM_NAMED_MEMBER("cnnLayers", cnn_layers), KESTRUM_NAMED_MEMBER("dvsLayer", dvs_layer),
                 KESTRUM_NAMED_MEMBER("dvsFilter", dvs_filter), KESTRUM_NAMED_MEMBER("readout", readout),
                 KESTRUM_NAMED_MEMBER("factoryConfig", factory_config),
                 KESTRUM_NAMED_MEMBER("debugConfig", debug_config)),
                (kestrum::Constructor<>{}));
