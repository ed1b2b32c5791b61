// mirel-configuration-test-server PUB_ENDPOINT PULL_ENDPOINT NODE_ID
//
// A server node holding one mirel configuration, "configuration" (object 0), with a few
// members set away from their defaults: layer 1's weights are [2][1][1][2] of 1, 2, 3, 4
// with its fourth kill bit set, its second destination {layer 3, enabled, shift 5,
// pooling 2}; the DVS layer's off channel is off and its mirror diagonal on; factory
// settings io_drive_strength 3 and readout neuron 15 {1, 2}; layer 4's neuron self-test
// read timing 3 and leak probe DecoderLoop2; debug router2 C5ToC6. Beside it two probe
// points as elements of their own: "probe" (object 1) DVSProbePoint EncoderRow1 and
// "router" (object 2) ProbePointRouter3 C7ToC8; and "layer" (object 3), a layer whose biases
// are 7, -8, 9.
// Prints "ready <pub> <pull>" once bound; SIGTERM or SIGINT closes it with status 0.
#include <memory>

#include "ServerMain.hpp"
#include "mirel/MirelConfigurationTypes.hpp"

int main(int argc, char** argv)
{
    return fixtures::serveUntilSignalled(argc, argv, [](kestrum::Store& store) {
        auto configuration = std::make_unique<mirel::configuration::MirelConfiguration>();
        auto& layer = configuration->cnn_layers[1];
        layer.weights = util::tensor::Array4Int8(std::int8_t{0}, 2, 1, 1, 2);
        layer.weights.values = {1, 2, 3, 4};
        layer.weights_kill_bit = util::tensor::Array4Bool(false, 2, 1, 1, 2);
        layer.weights_kill_bit.values[3] = true;
        layer.destinations[1] = {3, true, 5, 2};
        configuration->dvs_layer.off_channel = false;
        configuration->dvs_layer.mirror_diagonal = true;
        configuration->factory_settings.io_drive_strength = 3;
        configuration->factory_settings.readout[15] = {1, 2};
        configuration->debug_config.cnn_layers_config[4].neuron.read_timing = 3;
        configuration->debug_config.cnn_layers_config[4].probe_points.leak =
            mirel::configuration::LeakProbePoint::DecoderLoop2;
        configuration->debug_config.router2 = mirel::configuration::ProbePointRouter2::C5ToC6;
        store.insert("configuration", std::move(configuration));
        store.insert("probe", std::make_unique<mirel::configuration::DVSProbePoint>(
                                  mirel::configuration::DVSProbePoint::EncoderRow1));
        store.insert("router", std::make_unique<mirel::configuration::ProbePointRouter3>(
                                   mirel::configuration::ProbePointRouter3::C7ToC8));
        auto single = std::make_unique<mirel::configuration::CNNLayerConfig>();
        single->biases = util::tensor::Array1Int16(3);
        single->biases.values = {7, -8, 9};
        store.insert("layer", std::move(single));
    });
}
