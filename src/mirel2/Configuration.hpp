#pragma once
// The configuration of a mirel2 chip: one value record of nested plain records. The
// records hold values only; their valid ranges are checked by the validation, and
// they become register, memory and neuron writes in the translation.
//
// Most records are those of every CNN chip (chip/cnn/ConfigRecords.hpp), reflected
// under their C++ names; the whole chip, its factory and its debug settings are
// mirel2's own. Every member is reflected. The tables below fix the order of the Python
// properties, the JSON keys and the binary form; where it differs from the order in
// which the fields are declared, the table holds.
#include <array>
#include <cstdint>

#include "chip/cnn/ConfigRecords.hpp"
#include "kestrum/meta/Meta.hpp"
#include "mirel2/Tag.hpp"

namespace mirel2::configuration {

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

// Equality of what the network computes: a whole configuration compares its DVS layer
// and its CNN layers; the factory settings have none.
bool operator==(const MirelConfiguration& a, const MirelConfiguration& b);
bool operator==(const DvsDebugConfig& a, const DvsDebugConfig& b);
bool operator==(const DebugConfig& a, const DebugConfig& b);

} // namespace mirel2::configuration

// ---- reflection tables of mirel2's own records ---------------------------------------------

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

KESTRUM_MEMBERS(mirel2::configuration::DebugConfig, "mirel2::configuration::DebugConfig",
                (KESTRUM_MEMBER(dvs), KESTRUM_MEMBER(input_interface), KESTRUM_MEMBER(cnn_layers_config),
                 KESTRUM_MEMBER(readout)),
                (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(mirel2::configuration::MirelConfiguration, "mirel2::configuration::MirelConfiguration",
                (KESTRUM_MEMBER(cnn_layers), KESTRUM_MEMBER(dvs_layer), KESTRUM_MEMBER(readout),
                 KESTRUM_MEMBER(factory_config), KESTRUM_MEMBER(debug_config)),
                (kestrum::Constructor<>{}));
