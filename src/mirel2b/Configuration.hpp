#pragma once
// The configuration of a mirel2b chip: mirel2's design with a DVS noise filter, more DVS
// trims and debug settings. Plain value records of nested plain records; their valid
// ranges are checked by the validation, and they become register, memory and neuron
// writes in the translation.
//
// Most records are those of every CNN chip (chip/cnn/ConfigRecords.hpp), reflected in
// camelCase; the whole chip, its factory and debug settings and the DVS filter's records
// are mirel2b's own, reflected likewise. Where the table order differs from the
// declaration order, the table holds. FactoryConfig and DebugConfig each hold a
// DVS-filter part outside their tables: compared (FactoryConfig's only), validated and
// translated, but never in Python, JSON, the archive or a proxy, so a configuration that
// travels carries their defaults.
#include <array>
#include <cstdint>

#include "chip/cnn/ConfigRecords.hpp"
#include "kestrum/meta/Meta.hpp"
#include "mirel2b/Tag.hpp"

namespace mirel2b::configuration {

using CnnLayerDestination = chip::cnn::configuration::CnnLayerDestination<Tag>;
using IOShape = chip::cnn::configuration::IOShape<Tag>;
using CnnLayerDimensions = chip::cnn::configuration::CnnLayerDimensions<Tag>;
using CnnLayerConfig = chip::cnn::configuration::CnnLayerConfig<Tag>;
using DvsLayerDestination = chip::cnn::configuration::DvsLayerDestination<Tag>;
using DvsLayerConfig = chip::cnn::configuration::DvsLayerConfig<Tag>;
using ReadoutConfig = chip::cnn::configuration::ReadoutConfig<Tag>;
using TimingControlSRAM = chip::cnn::configuration::TimingControlSRAM<Tag>;
using CnnLayerFactoryConfig = chip::cnn::configuration::CnnLayerFactoryConfig<Tag>;
using NeuronConfig = chip::cnn::configuration::NeuronConfig<Tag>;
using DvsCoreFactoryConfig = chip::cnn::configuration::DvsCoreFactoryConfig<Tag>;
using IIDebugConfig = chip::cnn::configuration::IIDebugConfig<Tag>;
using CnnLayerDebugConfig = chip::cnn::configuration::CnnLayerDebugConfig<Tag>;
using ReadoutDebugConfig = chip::cnn::configuration::ReadoutDebugConfig<Tag>;

// The DVS noise filter.
struct DvsFilterConfig {
    bool filter_bypass = true;
    std::uint16_t threashold = 5;
    util::Vec2<std::uint8_t> filter_size{1, 1};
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

// Every record compares all its members; DebugConfig leaves out its DVS-filter part,
// FactoryConfig compares its own.
bool operator==(const DvsFilterConfig& a, const DvsFilterConfig& b);
bool operator==(const DvsFilterFactoryConfig& a, const DvsFilterFactoryConfig& b);
bool operator==(const FactoryConfig& a, const FactoryConfig& b);
bool operator==(const DvsDebugConfig& a, const DvsDebugConfig& b);
bool operator==(const DvsFilterDebugConfig& a, const DvsFilterDebugConfig& b);
bool operator==(const DebugConfig& a, const DebugConfig& b);
bool operator==(const MirelConfiguration& a, const MirelConfiguration& b);

} // namespace mirel2b::configuration

// ---- reflection tables of mirel2b's own records -------------------------------------------

KESTRUM_MEMBERS(mirel2b::configuration::DvsFilterConfig, "mirel2b::configuration::DvsFilterConfig",
                (KESTRUM_NAMED_MEMBER("filterBypass", filter_bypass), KESTRUM_NAMED_MEMBER("threashold", threashold),
                 KESTRUM_NAMED_MEMBER("filterSize", filter_size)),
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
