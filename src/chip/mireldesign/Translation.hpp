#pragma once
// A configuration of a chip built on this design as the chip's write events: every
// register of the nine CNN layer cores, the readout core, the input interface and the
// DVS core, then every element of each layer's weight, bias and neuron-state tensors as
// a memory write. Written once over a family's tag (a family compiles Translation<Tag> in
// one unit of its own; its header declares the instance extern); it never validates, and
// values that do not fit a register field are cut to it (Registers.hpp).
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "chip/mireldesign/ConfigRecords.hpp"
#include "chip/mireldesign/EventRecords.hpp"
#include "chip/mireldesign/Registers.hpp"

namespace chip::mireldesign {

// Address bits an extent needs: 0 for 1, else the bit length of n - 1.
constexpr unsigned addressWidth(std::uint64_t n) { return n <= 1 ? 0 : static_cast<unsigned>(std::bit_width(n - 1)); }

// Cores named in a register write's layer field besides the CNN layers 0 to 8.
inline constexpr std::uint8_t readoutCore = 12;
inline constexpr std::uint8_t inputInterfaceCore = 13;
inline constexpr std::uint8_t dvsCore = 14;

namespace detail {
// The element at an index tuple; std::out_of_range when the tuple lies outside the
// tensor's dimensions or its offsets reach past its values.
template <class A, std::size_t N>
auto checkedElement(const A& tensor, const std::array<std::uint64_t, N>& index, const char* name)
{
    for (std::size_t k = 0; k < N; ++k)
        if (index[k] >= tensor.dimensions[k])
            throw std::out_of_range(std::string(name) + ": index " + std::to_string(index[k]) + " of dimension " +
                                    std::to_string(k) + " is past its extent " +
                                    std::to_string(tensor.dimensions[k]));
    return tensor.at(index);
}

// The value's low 32 bits shifted left; shifts of 32 or more leave nothing of it.
constexpr std::uint32_t shiftedLow32(std::uint64_t value, unsigned shift)
{
    return shift >= 32 ? 0u : static_cast<std::uint32_t>(value << shift);
}
} // namespace detail

template <class Tag>
struct Translation {
    using Configuration = configuration::Configuration<Tag>;
    using InputEvent = event::InputEvent<Tag>;
    using Events = std::vector<InputEvent>;
    using Layer = configuration::CNNLayerConfig<Tag>;
    using Weights = decltype(Layer::weights);
    using WeightKills = decltype(Layer::weights_kill_bit);
    using Biases = decltype(Layer::biases);
    using BiasKills = decltype(Layer::biases_kill_bit);
    using Neurons = decltype(Layer::neurons_initial_value);
    using NeuronKills = decltype(Layer::neurons_value_kill_bit);

    static void registersToEvents(const registers::RegisterMap& words, std::uint8_t core, Events& events)
    {
        for (const auto& [index, word] : words)
            events.push_back(event::WriteRegisterValue<Tag>{core, static_cast<std::uint8_t>(index), word});
    }

    // Input feature in the lowest W(I) bits, output feature in the next W(O), the kernel
    // position a + b * A above them; visited in row-major order (b fastest).
    static void weightsArrayToEvents(std::uint64_t layer, const Weights& weights, const WeightKills& kills,
                                     Events& events)
    {
        const auto& d = weights.dimensions;
        const unsigned s1 = addressWidth(d[1]);
        const unsigned s2 = s1 + addressWidth(d[0]);
        const auto core = static_cast<std::uint8_t>(layer);
        for (std::uint64_t o = 0; o < d[0]; ++o)
            for (std::uint64_t i = 0; i < d[1]; ++i)
                for (std::uint64_t a = 0; a < d[2]; ++a)
                    for (std::uint64_t b = 0; b < d[3]; ++b) {
                        const std::array<std::uint64_t, 4> index{o, i, a, b};
                        const bool kill = detail::checkedElement(kills, index, "weights_kill_bit");
                        const auto weight = detail::checkedElement(weights, index, "weights");
                        const std::uint32_t address = detail::shiftedLow32(a + b * d[2], s2) |
                                                      detail::shiftedLow32(o, s1) | static_cast<std::uint32_t>(i);
                        events.push_back(event::WriteWeightValue<Tag>{core, address, kill, weight});
                    }
    }

    static void biasArrayToEvents(std::uint64_t layer, const Biases& biases, const BiasKills& kills, Events& events)
    {
        const auto core = static_cast<std::uint8_t>(layer);
        for (std::uint64_t o = 0; o < biases.dimensions[0]; ++o) {
            const std::array<std::uint64_t, 1> index{o};
            const bool kill = detail::checkedElement(kills, index, "biases_kill_bit");
            const auto bias = detail::checkedElement(biases, index, "biases");
            events.push_back(event::WriteBiasValue<Tag>{core, static_cast<std::uint32_t>(o), kill, bias});
        }
    }

    // Feature in the lowest W(F) bits, y in the next W(Y), x above them.
    static void neuronStatesArrayToEvents(std::uint64_t layer, const Neurons& neurons, const NeuronKills& kills,
                                          Events& events)
    {
        const auto& d = neurons.dimensions;
        const unsigned t1 = addressWidth(d[0]);
        const unsigned t2 = t1 + addressWidth(d[2]);
        const auto core = static_cast<std::uint8_t>(layer);
        for (std::uint64_t f = 0; f < d[0]; ++f)
            for (std::uint64_t x = 0; x < d[1]; ++x)
                for (std::uint64_t y = 0; y < d[2]; ++y) {
                    const std::array<std::uint64_t, 3> index{f, x, y};
                    const bool kill = detail::checkedElement(kills, index, "neurons_value_kill_bit");
                    const auto state = detail::checkedElement(neurons, index, "neurons_initial_value");
                    const std::uint32_t address =
                        detail::shiftedLow32(x, t2) | detail::shiftedLow32(y, t1) | static_cast<std::uint32_t>(f);
                    events.push_back(event::WriteNeuronValue<Tag>{core, address, kill, state});
                }
    }

    static void cnnLayerConfigToEvent(const Layer& config, const configuration::CNNLayerFactorySettings<Tag>& factory,
                                      const configuration::CNNLayerDebugConfig<Tag>& debug, std::uint64_t layer,
                                      Events& events)
    {
        registersToEvents(registers::toCnnRegisterValues(config, layer, factory, debug),
                          static_cast<std::uint8_t>(layer), events);
        weightsArrayToEvents(layer, config.weights, config.weights_kill_bit, events);
        biasArrayToEvents(layer, config.biases, config.biases_kill_bit, events);
        neuronStatesArrayToEvents(layer, config.neurons_initial_value, config.neurons_value_kill_bit, events);
    }

    static void readoutConfigToEvent(const configuration::ReadoutConfig<Tag>& readout,
                                     const configuration::FactorySettings<Tag>& factory,
                                     typename configuration::ProbePoints<Tag>::ReadoutProbePoint probe, Events& events)
    {
        registersToEvents(registers::toReadoutRegisterValues(readout, factory, probe), readoutCore, events);
    }

    static void inputInterfaceConfigToEvent(const configuration::DebugConfig<Tag>& debug,
                                            const configuration::FactorySettings<Tag>& factory, Events& events)
    {
        registersToEvents(registers::toInputInterfaceRegisterValues(debug, factory), inputInterfaceCore, events);
    }

    static void dvsLayerConfigToEvent(const configuration::DVSLayerConfig<Tag>& dvs,
                                      typename configuration::ProbePoints<Tag>::DVSProbePoint probe, Events& events)
    {
        registersToEvents(registers::toDVSRegisterValues(dvs, probe), dvsCore, events);
    }

    // 310 register writes and one memory write per tensor element, counted by the values
    // the tensors hold (a tensor whose dimensions claim more fails at its first missing value).
    static std::uint64_t eventCount(const Configuration& configuration)
    {
        std::uint64_t count = 9 * 31 + 16 + 3 + 12;
        for (const Layer& layer : configuration.cnn_layers)
            count += layer.weights.values.size() + layer.biases.values.size() + layer.neurons_initial_value.values.size();
        return count;
    }

    // Appends after what `events` holds; after an error, what was appended stays. Both
    // forms are defined below the class, out of line, so that a family's extern instance
    // keeps every other unit from compiling the translation again.
    static void configurationToEvents(const Configuration& configuration, Events& events);
    static Events configurationToEvents(const Configuration& configuration);
};

template <class Tag>
void Translation<Tag>::configurationToEvents(const Configuration& configuration, Events& events)
{
    events.reserve(events.size() + eventCount(configuration));
    const auto& factory = configuration.factory_settings;
    const auto& debug = configuration.debug_config;
    for (std::size_t i = 0; i < configuration.cnn_layers.size(); ++i)
        cnnLayerConfigToEvent(configuration.cnn_layers[i], factory.cnn_layers_settings[i],
                              debug.cnn_layers_config[i], i, events);
    readoutConfigToEvent(configuration.readout, factory, debug.readout, events);
    inputInterfaceConfigToEvent(debug, factory, events);
    dvsLayerConfigToEvent(configuration.dvs_layer, debug.dvs_probe_point, events);
}

template <class Tag>
auto Translation<Tag>::configurationToEvents(const Configuration& configuration) -> Events
{
    Events events;
    configurationToEvents(configuration, events);
    return events;
}

} // namespace chip::mireldesign
