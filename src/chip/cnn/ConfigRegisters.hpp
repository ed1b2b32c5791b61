#pragma once
// The register map of the CNN chips, written once
// over the records of either family: their C++ field names are the same. One generator
// per register, named after its block (II input interface, RO readout, LC layer core)
// and the register, returning its 8-bit content in a 16-bit word:
//   CNN layer L (0-8): type 2 kernel (Kernel0-8), 3 bias (Bias0-5), 0 neuron (Neuron0-13)
//   layer 12 readout (type 0, 0-15), 13 input interface (type 0, 0-1).
// Every value is cut to its field: a validated configuration never loses a bit, and any
// other one still gives 8-bit contents. All of it is pure. The DVS blocks differ between
// the families and stay with each.
#include <cstdint>

namespace chip::cnn {

// The low `count` bits of a value, placed at bit `low`.
constexpr std::uint16_t field(std::uint64_t value, unsigned low, unsigned count)
{
    return static_cast<std::uint16_t>((value & ((std::uint64_t{1} << count) - 1)) << low);
}

// m - 1 on the member's own width: a member holding 0 gives all ones.
constexpr std::uint16_t less1(std::uint16_t m) { return static_cast<std::uint16_t>(m - 1); }
constexpr std::uint8_t less1(std::uint8_t m) { return static_cast<std::uint8_t>(m - 1); }

// ---- code tables ---------------------------------------------------------------------------

// 1, 2, 4, 8 -> 0, 1, 2, 3; anything else -> 0.
constexpr std::uint16_t translateCNNPooling(std::uint64_t n)
{
    switch (n) {
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return 0;
    }
}
constexpr std::uint16_t translateCNNStride(std::uint64_t n) { return translateCNNPooling(n); }
// n - 1 in 8 bits.
constexpr std::uint8_t translateOutNumChannels(std::uint8_t n) { return static_cast<std::uint8_t>(n - 1); }
// Bit 0: on channel off; bit 1: off channel off; bit 2: not merged.
constexpr std::uint16_t interpretImageMode(bool merge, bool on_channel, bool off_channel)
{
    return field(!on_channel, 0, 1) | field(!off_channel, 1, 1) | field(!merge, 2, 1);
}

// ---- CNN layer kernel block (type 2) ---------------------------------------------------------

std::uint16_t generateLCRegisterKernel0(const auto& layer)
{
    const auto& d = layer.dimensions;
    return field(d.padding.x, 0, 3) | field(d.padding.y, 3, 3) | field(translateCNNStride(d.stride.x), 6, 2);
}

std::uint16_t generateLCRegisterKernel1(const auto& layer)
{
    const auto& d = layer.dimensions;
    return field(translateCNNStride(d.stride.y), 0, 2) | field(less1(d.kernel_size), 2, 4);
}

std::uint16_t generateLCRegisterKernel2(const auto& layer)
{
    return field(less1(layer.dimensions.input_shape.feature_count), 0, 8);
}

std::uint16_t generateLCRegisterKernel3(const auto& layer)
{
    const auto& out = layer.dimensions.output_shape;
    return field(less1(layer.dimensions.input_shape.feature_count) >> 8, 0, 2) | field(less1(out.size.x), 2, 6);
}

std::uint16_t generateLCRegisterKernel4(const auto& layer)
{
    const auto& out = layer.dimensions.output_shape;
    return field(less1(out.size.y), 0, 6) | field(less1(out.feature_count), 6, 2);
}

std::uint16_t generateLCRegisterKernel5(const auto& layer)
{
    return field(less1(layer.dimensions.output_shape.feature_count) >> 2, 0, 8);
}

std::uint16_t generateLCRegisterKernel6(const auto& factory)
{
    return field(factory.enable_kernel_skip_memory_cell, 0, 1) | field(factory.kernel.clock_pulse, 1, 6);
}

std::uint16_t generateLCRegisterKernel7(const auto& factory)
{
    return field(factory.kernel.clock_setup, 0, 6) | field(factory.kernel.macro_read, 6, 2);
}

std::uint16_t generateLCRegisterKernel8(const auto& debug)
{
    return field(debug.kernel_scan_en, 0, 1) | field(debug.decoder_scan_en, 1, 1) |
           field(debug.kernel_bist_read_timing, 6, 2);
}

// ---- CNN layer bias block (type 3) -----------------------------------------------------------

std::uint16_t generateLCRegisterBias0(const auto& layer)
{
    return field(less1(layer.dimensions.output_shape.size.x), 0, 6) | field(layer.leak_enable, 6, 1);
}

std::uint16_t generateLCRegisterBias1(const auto& layer, const auto& factory)
{
    return field(less1(layer.dimensions.output_shape.size.y), 0, 6) | field(factory.enable_leak_skip_memory_cell, 6, 1);
}

std::uint16_t generateLCRegisterBias2(const auto& layer)
{
    return field(less1(layer.dimensions.output_shape.feature_count), 0, 8);
}

std::uint16_t generateLCRegisterBias3(const auto& layer, const auto& factory)
{
    return field(less1(layer.dimensions.output_shape.feature_count) >> 8, 0, 2) | field(factory.leak.clock_setup, 2, 6);
}

std::uint16_t generateLCRegisterBias4(const auto& factory)
{
    return field(factory.leak.macro_read, 0, 2) | field(factory.leak.clock_pulse, 2, 6);
}

std::uint16_t generateLCRegisterBias5(const auto& debug)
{
    return field(debug.leak_scan_en, 0, 1) | field(debug.leak_bist_read_timing, 2, 2);
}

// ---- CNN layer neuron block (type 0) ---------------------------------------------------------

std::uint16_t generateLCRegisterNeuron0(const auto& layer)
{
    const auto& d = layer.destinations;
    return field(translateCNNPooling(d[0].pooling), 0, 2) | field(translateCNNPooling(d[1].pooling), 2, 2) |
           field(d[0].layer, 4, 4);
}

std::uint16_t generateLCRegisterNeuron1(const auto& layer) { return field(layer.destinations[0].feature_shift, 0, 8); }

std::uint16_t generateLCRegisterNeuron2(const auto& layer)
{
    const auto& d = layer.destinations;
    return field(d[0].feature_shift >> 8, 0, 2) | field(d[1].feature_shift, 2, 6);
}

std::uint16_t generateLCRegisterNeuron3(const auto& layer)
{
    const auto& d = layer.destinations;
    return field(d[1].feature_shift >> 6, 0, 4) | field(d[0].enable, 4, 1) | field(d[1].enable, 5, 1) |
           field(layer.monitor_enable, 6, 1);
}

// Carries the index of the layer being written beside its second destination.
std::uint16_t generateLCRegisterNeuron4(const auto& layer, std::uint64_t layerIndex)
{
    return field(layer.destinations[1].layer, 0, 4) | field(layerIndex, 4, 4);
}

std::uint16_t generateLCRegisterNeuron5(const auto& layer)
{
    const auto& out = layer.dimensions.output_shape;
    return field(less1(out.size.x), 0, 6) | field(less1(out.feature_count), 6, 2);
}

std::uint16_t generateLCRegisterNeuron6(const auto& layer)
{
    return field(less1(layer.dimensions.output_shape.feature_count) >> 2, 0, 8);
}

// Thresholds in two's complement, low byte first.
std::uint16_t generateLCRegisterNeuron7(const auto& layer)
{
    return field(static_cast<std::uint16_t>(layer.threshold_high), 0, 8);
}

std::uint16_t generateLCRegisterNeuron8(const auto& layer)
{
    return field(static_cast<std::uint16_t>(layer.threshold_high) >> 8, 0, 8);
}

std::uint16_t generateLCRegisterNeuron9(const auto& layer)
{
    return field(static_cast<std::uint16_t>(layer.threshold_low), 0, 8);
}

std::uint16_t generateLCRegisterNeuron10(const auto& layer)
{
    return field(static_cast<std::uint16_t>(layer.threshold_low) >> 8, 0, 8);
}

std::uint16_t generateLCRegisterNeuron11(const auto& layer, const auto& factory)
{
    return field(layer.return_to_zero, 0, 1) | field(factory.enable_neuron_skip_memory_defect, 1, 1) |
           field(factory.neuron.clock_setup, 2, 6);
}

std::uint16_t generateLCRegisterNeuron12(const auto& factory)
{
    return field(factory.neuron.macro_read, 0, 2) | field(factory.neuron.clock_pulse, 2, 6);
}

std::uint16_t generateLCRegisterNeuron13(const auto& debug)
{
    return field(debug.neuron_scan_en, 0, 1) | field(debug.neuron_bist_read_timing, 6, 2);
}

// ---- readout block (layer 12) ----------------------------------------------------------------

// Readout0-11: the 16 readout neurons' delays as one 96-bit stream, least significant bit
// first, 3 bits of clock delay then 3 of reset delay per neuron; register k holds bits
// 8k to 8k + 7.
std::uint16_t readoutSlice(const auto& factory, unsigned k)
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

std::uint16_t generateRORegisterReadout0(const auto& factory) { return readoutSlice(factory, 0); }
std::uint16_t generateRORegisterReadout1(const auto& factory) { return readoutSlice(factory, 1); }
std::uint16_t generateRORegisterReadout2(const auto& factory) { return readoutSlice(factory, 2); }
std::uint16_t generateRORegisterReadout3(const auto& factory) { return readoutSlice(factory, 3); }
std::uint16_t generateRORegisterReadout4(const auto& factory) { return readoutSlice(factory, 4); }
std::uint16_t generateRORegisterReadout5(const auto& factory) { return readoutSlice(factory, 5); }
std::uint16_t generateRORegisterReadout6(const auto& factory) { return readoutSlice(factory, 6); }
std::uint16_t generateRORegisterReadout7(const auto& factory) { return readoutSlice(factory, 7); }
std::uint16_t generateRORegisterReadout8(const auto& factory) { return readoutSlice(factory, 8); }
std::uint16_t generateRORegisterReadout9(const auto& factory) { return readoutSlice(factory, 9); }
std::uint16_t generateRORegisterReadout10(const auto& factory) { return readoutSlice(factory, 10); }
std::uint16_t generateRORegisterReadout11(const auto& factory) { return readoutSlice(factory, 11); }

std::uint16_t generateRORegisterThreshold0(const auto& readout) { return field(readout.threshold, 0, 8); }
std::uint16_t generateRORegisterThreshold1(const auto& readout) { return field(readout.threshold >> 8, 0, 8); }

std::uint16_t generateRORegisterRoConf(const auto& readout, const auto& debug)
{
    return field(readout.low_pass_filter_disable, 0, 1) | field(readout.low_pass_filter_32_not_16, 1, 1) |
           field(readout.input_address_interpretation, 2, 2) | field(readout.bypass_enable, 4, 1) |
           field(debug.readout_scan_en, 5, 1) | field(readout.p2s_input_selection, 6, 2);
}

std::uint16_t generateRORegisterReqDelay(const auto& factory) { return field(factory.out_data_request_delay, 0, 8); }

// ---- input-interface block (layer 13) ----------------------------------------------------------

std::uint16_t generateIIRegisterIiConf0(const auto& factory)
{
    return field(factory.monitor_input_enable, 0, 1) | field(factory.s2p_monitor_enable, 1, 1) |
           field(factory.delay_handshake_to_decoder, 2, 3) |
           field(translateOutNumChannels(factory.out_num_channels), 5, 2);
}

std::uint16_t generateIIRegisterIiConf1(const auto& debug, const auto& factory)
{
    return field(debug.in_interface_scan_chain_enable, 0, 1) | field(debug.router_scan_chain_enable, 1, 1) |
           field(factory.io_test_pin_pull_down_enable, 2, 1) | field(factory.io_pin_pull_down_enable, 3, 1) |
           field(factory.concat_enable, 4, 1) | field(factory.decoder_delay, 5, 3);
}

} // namespace chip::cnn
