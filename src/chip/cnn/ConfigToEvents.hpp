#pragma once
// The CNN layers, the readout, the input interface and the DVS layer of a CNN chip as
// the write events that configure them, appended to a vector of the family's InputEvent
// variant, whose shared records (chip/cnn/EventRecords.hpp) they are. Per CNN layer: its
// kernel, bias and neuron registers (chip/cnn/ConfigRegisters.hpp), then its weights,
// biases and initial neuron states as memory writes (each with its kill bit). Nothing is validated here: the caller validates first. Every tensor
// element is read through its offsets with a range test, so a tensor whose values fall
// short raises std::out_of_range instead of being read past.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "chip/cnn/ConfigRegisters.hpp"
#include "chip/cnn/EventRecords.hpp"
#include "util/Array.hpp"

namespace chip::cnn {

inline constexpr std::uint8_t KERNEL_REGISTER_TYPE = 2;
inline constexpr std::uint8_t BIAS_REGISTER_TYPE = 3;
inline constexpr std::uint8_t NEURON_REGISTER_TYPE = 0;
inline constexpr std::uint8_t READOUT_LAYER = 12;
inline constexpr std::uint8_t INPUT_INTERFACE_LAYER = 13;
inline constexpr std::uint8_t DVS_LAYER = 15;
// Register writes of the nine CNN layers and of the readout and input interface.
inline constexpr std::size_t LAYER_REGISTER_EVENTS = 9 * 29 + 16 + 2;

namespace detail {
// Bits needed to write n - 1: the width of an index field for n entries.
inline unsigned addressWidth(std::uint64_t n) { return n <= 1 ? 0 : static_cast<unsigned>(std::bit_width(n - 1)); }

// Reads the elements of one tensor in any order. Besides the range test of each read, no
// more elements are read than the tensor stores, so offsets that map many indices to one
// position cannot make a walk longer than the tensor.
template <class A>
class ElementReader {
public:
    explicit ElementReader(const A& array, const char* name) : array_(array), name_(name) {}

    typename A::value_type operator()(const std::array<util::tensor::Extents, A::rank>& index)
    {
        if (reads_++ >= array_.values.size())
            throw std::out_of_range(std::string(name_) + " holds only " + std::to_string(array_.values.size()) +
                                    " values.");
        return array_.at(index);
    }

private:
    const A& array_;
    const char* name_;
    std::size_t reads_ = 0;
};

template <std::size_t N>
bool anyEmpty(const std::array<util::tensor::Extents, N>& dimensions)
{
    return std::find(dimensions.begin(), dimensions.end(), util::tensor::Extents{0}) != dimensions.end();
}

// Extents of any size give fields past bit 63, which the 32-bit address drops anyway.
constexpr std::uint64_t shifted(std::uint64_t value, unsigned bits) { return bits >= 64 ? 0 : value << bits; }

// Address bits cut to 32 as the event holds them.
constexpr std::uint32_t address32(std::uint64_t address) { return static_cast<std::uint32_t>(address); }
} // namespace detail

// Memory writes a layer gives: one per weight, bias and neuron state.
std::uint64_t memoryEventCount(const auto& layer)
{
    return layer.weights.values.size() + layer.biases.values.size() + layer.neurons_initial_value.values.size();
}

// One WriteRegisterValue {layer, type, index, value} per pair, in order.
template <class InputEvent>
void assembleWriteRegisterValue(const RegisterValues& registers, std::uint8_t layer, std::uint8_t type,
                                std::vector<InputEvent>& events)
{
    using W = event::WriteRegisterValue<event::FamilyOf<InputEvent>>;
    for (const auto& [index, value] : registers) events.emplace_back(std::in_place_type<W>, W{layer, type, index, value});
}

// Memory writes, appended to `events`. Addresses pack indices into bit fields of the
// widths their extents need: weights (input feature, output feature, kernel position
// with the third index fastest, from bit 0 up), neuron states (feature, x, y).
template <class InputEvent>
void weightsArrayToEvents(std::uint64_t layer, const auto& weights, const auto& killBits,
                          std::vector<InputEvent>& events)
{
    using W = event::WriteWeightValue<event::FamilyOf<InputEvent>>;
    const auto& d = weights.dimensions;
    if (detail::anyEmpty(d)) return;
    const unsigned wIn = detail::addressWidth(d[1]);
    const unsigned wOut = detail::addressWidth(d[0]);
    const auto layer8 = static_cast<std::uint8_t>(layer);
    detail::ElementReader readWeight(weights, "weights");
    detail::ElementReader readKill(killBits, "weights_kill_bit");
    for (std::uint64_t i0 = 0; i0 < d[0]; ++i0)
        for (std::uint64_t i1 = 0; i1 < d[1]; ++i1)
            for (std::uint64_t i3 = 0; i3 < d[3]; ++i3)
                for (std::uint64_t i2 = 0; i2 < d[2]; ++i2) {
                    const std::uint64_t position = i3 * d[2] + i2;
                    const std::uint64_t address =
                        detail::shifted(position, wIn + wOut) | detail::shifted(i0, wIn) | i1;
                    const std::array<util::tensor::Extents, 4> index{i0, i1, i2, i3};
                    const std::int8_t weight = readWeight(index);
                    const bool kill = readKill(index);
                    events.emplace_back(std::in_place_type<W>, W{layer8, detail::address32(address), kill, weight});
                }
}

template <class InputEvent>
void biasArrayToEvents(std::uint64_t layer, const auto& biases, const auto& killBits,
                       std::vector<InputEvent>& events)
{
    using W = event::WriteBiasValue<event::FamilyOf<InputEvent>>;
    const auto layer8 = static_cast<std::uint8_t>(layer);
    detail::ElementReader readBias(biases, "biases");
    detail::ElementReader readKill(killBits, "biases_kill_bit");
    for (std::uint64_t i = 0; i < biases.dimensions[0]; ++i) {
        const std::array<util::tensor::Extents, 1> index{i};
        const std::int16_t bias = readBias(index);
        const bool kill = readKill(index);
        events.emplace_back(std::in_place_type<W>, W{layer8, detail::address32(i), kill, bias});
    }
}

template <class InputEvent>
void neuronStatesArrayToEvents(std::uint64_t layer, const auto& states, const auto& killBits,
                               std::vector<InputEvent>& events)
{
    using W = event::WriteNeuronValue<event::FamilyOf<InputEvent>>;
    const auto& d = states.dimensions;
    if (detail::anyEmpty(d)) return;
    const unsigned wF = detail::addressWidth(d[0]);
    const unsigned wX = detail::addressWidth(d[1]);
    const auto layer8 = static_cast<std::uint8_t>(layer);
    detail::ElementReader readState(states, "neurons_initial_value");
    detail::ElementReader readKill(killBits, "neurons_value_kill_bit");
    for (std::uint64_t i0 = 0; i0 < d[0]; ++i0)
        for (std::uint64_t i2 = 0; i2 < d[2]; ++i2)
            for (std::uint64_t i1 = 0; i1 < d[1]; ++i1) {
                // x and y as separate bit fields, not one linear position.
                const std::uint64_t address = detail::shifted(i2, wF + wX) | detail::shifted(i1, wF) | i0;
                const std::array<util::tensor::Extents, 3> index{i0, i1, i2};
                const std::int16_t state = readState(index);
                const bool kill = readKill(index);
                events.emplace_back(std::in_place_type<W>, W{layer8, detail::address32(address), kill, state});
            }
}

// Register groups of one CNN layer, and the layer's whole sequence.
template <class Layer, class Factory, class Debug, class InputEvent>
void cnnLayerConfigToKernelEvent(const Layer& layer, const Factory& factory, const Debug& debug, std::uint64_t index,
                                 std::vector<InputEvent>& events)
{
    using S = registers::LayerSources<Layer, Factory, Debug>;
    assembleWriteRegisterValue(registers::encode(S{layer, factory, debug, index}, {registers::kernelRows<S>}),
                               static_cast<std::uint8_t>(index), KERNEL_REGISTER_TYPE, events);
}

template <class Layer, class Factory, class Debug, class InputEvent>
void cnnLayerConfigToBiasEvent(const Layer& layer, const Factory& factory, const Debug& debug, std::uint64_t index,
                               std::vector<InputEvent>& events)
{
    using S = registers::LayerSources<Layer, Factory, Debug>;
    assembleWriteRegisterValue(registers::encode(S{layer, factory, debug, index}, {registers::biasRows<S>}),
                               static_cast<std::uint8_t>(index), BIAS_REGISTER_TYPE, events);
}

template <class Layer, class Factory, class Debug, class InputEvent>
void cnnLayerConfigToNeuronEvent(const Layer& layer, const Factory& factory, const Debug& debug, std::uint64_t index,
                                 std::vector<InputEvent>& events)
{
    using S = registers::LayerSources<Layer, Factory, Debug>;
    assembleWriteRegisterValue(registers::encode(S{layer, factory, debug, index}, {registers::neuronRows<S>}),
                               static_cast<std::uint8_t>(index), NEURON_REGISTER_TYPE, events);
}

template <class InputEvent>
void cnnLayerConfigToEvent(const auto& layer, const auto& factory, const auto& debug, std::uint64_t index,
                           std::vector<InputEvent>& events)
{
    cnnLayerConfigToKernelEvent(layer, factory, debug, index, events);
    cnnLayerConfigToBiasEvent(layer, factory, debug, index, events);
    cnnLayerConfigToNeuronEvent(layer, factory, debug, index, events);
    weightsArrayToEvents(index, layer.weights, layer.weights_kill_bit, events);
    biasArrayToEvents(index, layer.biases, layer.biases_kill_bit, events);
    neuronStatesArrayToEvents(index, layer.neurons_initial_value, layer.neurons_value_kill_bit, events);
}

template <class Readout, class Factory, class Debug, class InputEvent>
void readoutConfigToEvent(const Readout& readout, const Factory& factory, const Debug& debug,
                          std::vector<InputEvent>& events)
{
    using S = registers::ReadoutSources<Readout, Factory, Debug>;
    assembleWriteRegisterValue(registers::encode(S{readout, factory, debug}, {registers::readoutRows<S>}),
                               READOUT_LAYER, 0, events);
}

template <class Debug, class Factory, class InputEvent>
void inputInterfaceConfigToEvent(const Debug& debug, const Factory& factory, std::vector<InputEvent>& events)
{
    using S = registers::InterfaceSources<Debug, Factory>;
    assembleWriteRegisterValue(registers::encode(S{debug, factory}, {registers::interfaceRows<S>}),
                               INPUT_INTERFACE_LAYER, 0, events);
}

// The DVS block: the fields every chip has, and the family's own rows (`more`) for the
// fields its records add.
template <class Layer, class Core, class Debug, class InputEvent>
void dvsLayerConfigToEvent(const Layer& layer, const Core& core, const Debug& debug, std::vector<InputEvent>& events,
                           std::type_identity_t<registers::Rows<registers::DvsSources<Layer, Core, Debug>>> more = {})
{
    using S = registers::DvsSources<Layer, Core, Debug>;
    assembleWriteRegisterValue(registers::encode(S{layer, core, debug}, {registers::dvsRows<S>, more}), DVS_LAYER,
                               0, events);
}

// The nine CNN layers in order, then the readout and the input interface; the family
// appends its DVS blocks after. `extra` events are reserved beyond these.
template <class InputEvent>
std::vector<InputEvent> layersToEvents(const auto& configuration, std::size_t extra)
{
    std::uint64_t memoryEvents = 0;
    for (const auto& layer : configuration.cnn_layers) memoryEvents += memoryEventCount(layer);
    std::vector<InputEvent> events;
    events.reserve(LAYER_REGISTER_EVENTS + extra + memoryEvents);
    for (std::size_t i = 0; i < configuration.cnn_layers.size(); ++i)
        cnnLayerConfigToEvent(configuration.cnn_layers[i], configuration.factory_config.cnn_layers[i],
                              configuration.debug_config.cnn_layers_config[i], i, events);
    readoutConfigToEvent(configuration.readout, configuration.factory_config, configuration.debug_config.readout,
                         events);
    inputInterfaceConfigToEvent(configuration.debug_config.input_interface, configuration.factory_config, events);
    return events;
}

} // namespace chip::cnn
