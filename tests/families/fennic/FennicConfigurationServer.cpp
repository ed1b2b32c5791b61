// fennic-configuration-test-server PUB_ENDPOINT PULL_ENDPOINT NODE_ID
//
// A server node holding one fennic configuration, "configuration" (object 0), with a few
// members away from their defaults: layer 2's weights are [2][1][1][2] of 1, 2, 3, 4 with
// its fourth kill bit set and its first destination {layer 6, enabled, shift 9, pooling 4};
// the DVS layer's off channel is off, its current_control_p7 is 11 and its mirror (true,
// false); factory readout neuron 8 {2, 3}; layer 7's kernel probe point CompressBlockA and
// debug router1 C3ToC3. Beside it "probe" (object 1), a ReadoutProbePoint
// ReadoutChannel9, "dvs" (object 2), a DVS layer whose origin is (4, 5), and "layer"
// (object 3), a layer whose weights are [1][1][2][2] of -1, 2, -3, 4.
// Prints "ready <pub> <pull>" once bound; SIGTERM or SIGINT closes it with status 0.
#include <memory>

#include "ServerMain.hpp"
#include "fennic/FennicConfigurationTypes.hpp"
#include "fennic/FennicLayerTypes.hpp"

int main(int argc, char** argv)
{
    using namespace fennic::configuration;
    return fixtures::serveUntilSignalled(argc, argv, [](kestrum::Store& store) {
        auto configuration = std::make_unique<FennicConfiguration>();
        auto& layer = configuration->cnn_layers[2];
        layer.weights = util::tensor::Array4Int8(std::int8_t{0}, 2, 1, 1, 2);
        layer.weights.values = {1, 2, 3, 4};
        layer.weights_kill_bit = util::tensor::Array4Bool(false, 2, 1, 1, 2);
        layer.weights_kill_bit.values[3] = true;
        layer.destinations[0] = {6, true, 9, 4};
        configuration->dvs_layer.off_channel = false;
        configuration->dvs_layer.current_control_p7 = 11;
        configuration->dvs_layer.mirror = {true, false};
        configuration->factory_settings.readout[8] = {2, 3};
        configuration->debug_config.cnn_layers_config[7].probe_points.kernel = KernelSectionProbePoint::CompressBlockA;
        configuration->debug_config.router1 = ProbePointRouter1::C3ToC3;
        store.insert("configuration", std::move(configuration));
        store.insert("probe", std::make_unique<ReadoutProbePoint>(ReadoutProbePoint::ReadoutChannel9));
        auto dvs = std::make_unique<DVSLayerConfig>();
        dvs->origin = {4, 5};
        store.insert("dvs", std::move(dvs));
        auto single = std::make_unique<CNNLayerConfig>();
        single->weights = util::tensor::Array4Int8(std::int8_t{0}, 1, 1, 2, 2);
        single->weights.values = {-1, 2, -3, 4};
        store.insert("layer", std::move(single));
    });
}
