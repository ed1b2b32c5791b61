// Registers of the CNN layer cores, the readout and the input interface.
#include "mirel2/ConfigToRegister.hpp"

namespace mirel2::event {

namespace {
// The low `count` bits of a value, placed at bit `low`.
constexpr std::uint16_t field(std::uint64_t value, unsigned low, unsigned count)
{
    return static_cast<std::uint16_t>((value & ((std::uint64_t{1} << count) - 1)) << low);
}

// m - 1 on the member's own width: a member holding 0 gives all ones.
constexpr std::uint16_t less1(std::uint16_t m) { return static_cast<std::uint16_t>(m - 1); }
constexpr std::uint8_t less1(std::uint8_t m) { return static_cast<std::uint8_t>(m - 1); }

const configuration::IOShape& out(const CnnLayerConfig& layer) { return layer.dimensions.output_shape; }
} // namespace

std::uint16_t translateCNNPooling(std::uint64_t n)
{
    switch (n) {
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return 0;
    }
}

std::uint16_t translateCNNStride(std::uint64_t n) { return translateCNNPooling(n); }

std::uint8_t translateOutNumChannels(std::uint8_t n) { return static_cast<std::uint8_t>(n - 1); }

// ---- kernel ------------------------------------------------------------------------------------

std::uint16_t generateLCRegisterKernel0(const CnnLayerConfig& layer)
{
    const auto& d = layer.dimensions;
    return field(d.padding.x, 0, 3) | field(d.padding.y, 3, 3) | field(translateCNNStride(d.stride.x), 6, 2);
}

std::uint16_t generateLCRegisterKernel1(const CnnLayerConfig& layer)
{
    const auto& d = layer.dimensions;
    return field(translateCNNStride(d.stride.y), 0, 2) | field(less1(d.kernel_size), 2, 4);
}

std::uint16_t generateLCRegisterKernel2(const CnnLayerConfig& layer)
{
    return field(less1(layer.dimensions.input_shape.feature_count), 0, 8);
}

std::uint16_t generateLCRegisterKernel3(const CnnLayerConfig& layer)
{
    return field(less1(layer.dimensions.input_shape.feature_count) >> 8, 0, 2) | field(less1(out(layer).size.x), 2, 6);
}

std::uint16_t generateLCRegisterKernel4(const CnnLayerConfig& layer)
{
    return field(less1(out(layer).size.y), 0, 6) | field(less1(out(layer).feature_count), 6, 2);
}

std::uint16_t generateLCRegisterKernel5(const CnnLayerConfig& layer)
{
    return field(less1(out(layer).feature_count) >> 2, 0, 8);
}

std::uint16_t generateLCRegisterKernel6(const CnnLayerFactoryConfig& factory)
{
    return field(factory.enable_kernel_skip_memory_cell, 0, 1) | field(factory.kernel.clock_pulse, 1, 6);
}

std::uint16_t generateLCRegisterKernel7(const CnnLayerFactoryConfig& factory)
{
    return field(factory.kernel.clock_setup, 0, 6) | field(factory.kernel.macro_read, 6, 2);
}

std::uint16_t generateLCRegisterKernel8(const CnnLayerDebugConfig& debug)
{
    return field(debug.kernel_scan_en, 0, 1) | field(debug.decoder_scan_en, 1, 1) |
           field(debug.kernel_bist_read_timing, 6, 2);
}

// ---- bias ----------------------------------------------------------------------------------------

std::uint16_t generateLCRegisterBias0(const CnnLayerConfig& layer)
{
    return field(less1(out(layer).size.x), 0, 6) | field(layer.leak_enable, 6, 1);
}

std::uint16_t generateLCRegisterBias1(const CnnLayerConfig& layer, const CnnLayerFactoryConfig& factory)
{
    return field(less1(out(layer).size.y), 0, 6) | field(factory.enable_leak_skip_memory_cell, 6, 1);
}

std::uint16_t generateLCRegisterBias2(const CnnLayerConfig& layer)
{
    return field(less1(out(layer).feature_count), 0, 8);
}

std::uint16_t generateLCRegisterBias3(const CnnLayerConfig& layer, const CnnLayerFactoryConfig& factory)
{
    return field(less1(out(layer).feature_count) >> 8, 0, 2) | field(factory.leak.clock_setup, 2, 6);
}

std::uint16_t generateLCRegisterBias4(const CnnLayerFactoryConfig& factory)
{
    return field(factory.leak.macro_read, 0, 2) | field(factory.leak.clock_pulse, 2, 6);
}

std::uint16_t generateLCRegisterBias5(const CnnLayerDebugConfig& debug)
{
    return field(debug.leak_scan_en, 0, 1) | field(debug.leak_bist_read_timing, 2, 2);
}

// ---- neuron ---------------------------------------------------------------------------------------

std::uint16_t generateLCRegisterNeuron0(const CnnLayerConfig& layer)
{
    const auto& d = layer.destinations;
    return field(translateCNNPooling(d[0].pooling), 0, 2) | field(translateCNNPooling(d[1].pooling), 2, 2) |
           field(d[0].layer, 4, 4);
}

std::uint16_t generateLCRegisterNeuron1(const CnnLayerConfig& layer)
{
    return field(layer.destinations[0].feature_shift, 0, 8);
}

std::uint16_t generateLCRegisterNeuron2(const CnnLayerConfig& layer)
{
    const auto& d = layer.destinations;
    return field(d[0].feature_shift >> 8, 0, 2) | field(d[1].feature_shift, 2, 6);
}

std::uint16_t generateLCRegisterNeuron3(const CnnLayerConfig& layer)
{
    const auto& d = layer.destinations;
    return field(d[1].feature_shift >> 6, 0, 4) | field(d[0].enable, 4, 1) | field(d[1].enable, 5, 1) |
           field(layer.monitor_enable, 6, 1);
}

std::uint16_t generateLCRegisterNeuron4(const CnnLayerConfig& layer, std::uint64_t layerIndex)
{
    return field(layer.destinations[1].layer, 0, 4) | field(layerIndex, 4, 4);
}

std::uint16_t generateLCRegisterNeuron5(const CnnLayerConfig& layer)
{
    return field(less1(out(layer).size.x), 0, 6) | field(less1(out(layer).feature_count), 6, 2);
}

std::uint16_t generateLCRegisterNeuron6(const CnnLayerConfig& layer)
{
    return field(less1(out(layer).feature_count) >> 2, 0, 8);
}

// Thresholds in two's complement, low byte first.
std::uint16_t generateLCRegisterNeuron7(const CnnLayerConfig& layer)
{
    return field(static_cast<std::uint16_t>(layer.threshold_high), 0, 8);
}

std::uint16_t generateLCRegisterNeuron8(const CnnLayerConfig& layer)
{
    return field(static_cast<std::uint16_t>(layer.threshold_high) >> 8, 0, 8);
}

std::uint16_t generateLCRegisterNeuron9(const CnnLayerConfig& layer)
{
    return field(static_cast<std::uint16_t>(layer.threshold_low), 0, 8);
}

std::uint16_t generateLCRegisterNeuron10(const CnnLayerConfig& layer)
{
    return field(static_cast<std::uint16_t>(layer.threshold_low) >> 8, 0, 8);
}

std::uint16_t generateLCRegisterNeuron11(const CnnLayerConfig& layer, const CnnLayerFactoryConfig& factory)
{
    return field(layer.return_to_zero, 0, 1) | field(factory.enable_neuron_skip_memory_defect, 1, 1) |
           field(factory.neuron.clock_setup, 2, 6);
}

std::uint16_t generateLCRegisterNeuron12(const CnnLayerFactoryConfig& factory)
{
    return field(factory.neuron.macro_read, 0, 2) | field(factory.neuron.clock_pulse, 2, 6);
}

std::uint16_t generateLCRegisterNeuron13(const CnnLayerDebugConfig& debug)
{
    return field(debug.neuron_scan_en, 0, 1) | field(debug.neuron_bist_read_timing, 6, 2);
}

// ---- readout ------------------------------------------------------------------------------------

namespace {
std::uint16_t readoutSlice(const FactoryConfig& factory, unsigned k)
{
    std::uint16_t value = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
        const unsigned position = 8 * k + bit;
        const auto& neuron = factory.neurons[position / 6];
        const unsigned within = position % 6;
        const unsigned delay = within < 3 ? neuron.clock_delay : neuron.reset_delay;
        value |= field(delay >> (within % 3), bit, 1);
    }
    return value;
}
} // namespace

std::uint16_t generateRORegisterReadout0(const FactoryConfig& factory) { return readoutSlice(factory, 0); }
std::uint16_t generateRORegisterReadout1(const FactoryConfig& factory) { return readoutSlice(factory, 1); }
std::uint16_t generateRORegisterReadout2(const FactoryConfig& factory) { return readoutSlice(factory, 2); }
std::uint16_t generateRORegisterReadout3(const FactoryConfig& factory) { return readoutSlice(factory, 3); }
std::uint16_t generateRORegisterReadout4(const FactoryConfig& factory) { return readoutSlice(factory, 4); }
std::uint16_t generateRORegisterReadout5(const FactoryConfig& factory) { return readoutSlice(factory, 5); }
std::uint16_t generateRORegisterReadout6(const FactoryConfig& factory) { return readoutSlice(factory, 6); }
std::uint16_t generateRORegisterReadout7(const FactoryConfig& factory) { return readoutSlice(factory, 7); }
std::uint16_t generateRORegisterReadout8(const FactoryConfig& factory) { return readoutSlice(factory, 8); }
std::uint16_t generateRORegisterReadout9(const FactoryConfig& factory) { return readoutSlice(factory, 9); }
std::uint16_t generateRORegisterReadout10(const FactoryConfig& factory) { return readoutSlice(factory, 10); }
std::uint16_t generateRORegisterReadout11(const FactoryConfig& factory) { return readoutSlice(factory, 11); }

std::uint16_t generateRORegisterThreshold0(const ReadoutConfig& readout) { return field(readout.threshold, 0, 8); }

std::uint16_t generateRORegisterThreshold1(const ReadoutConfig& readout) { return field(readout.threshold >> 8, 0, 8); }

std::uint16_t generateRORegisterRoConf(const ReadoutConfig& readout, const ReadoutDebugConfig& debug)
{
    return field(readout.low_pass_filter_disable, 0, 1) | field(readout.low_pass_filter_32_not_16, 1, 1) |
           field(readout.input_address_interpretation, 2, 2) | field(readout.bypass_enable, 4, 1) |
           field(debug.readout_scan_en, 5, 1) | field(readout.p2s_input_selection, 6, 2);
}

std::uint16_t generateRORegisterReqDelay(const FactoryConfig& factory) { return field(factory.out_data_request_delay, 0, 8); }

// ---- input interface ------------------------------------------------------------------------------

std::uint16_t generateIIRegisterIiConf0(const FactoryConfig& factory)
{
    return field(factory.monitor_input_enable, 0, 1) | field(factory.s2p_monitor_enable, 1, 1) |
           field(factory.delay_handshake_to_decoder, 2, 3) | field(translateOutNumChannels(factory.out_num_channels), 5, 2);
}

std::uint16_t generateIIRegisterIiConf1(const IIDebugConfig& debug, const FactoryConfig& factory)
{
    return field(debug.in_interface_scan_chain_enable, 0, 1) | field(debug.router_scan_chain_enable, 1, 1) |
           field(factory.io_test_pin_pull_down_enable, 2, 1) | field(factory.io_pin_pull_down_enable, 3, 1) |
           field(factory.concat_enable, 4, 1) | field(factory.decoder_delay, 5, 3);
}

} // namespace mirel2::event
