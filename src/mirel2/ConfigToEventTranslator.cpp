#include "mirel2/ConfigToEventTranslator.hpp"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>

namespace mirel2::event {

namespace {
constexpr std::uint8_t kernelType = 2;
constexpr std::uint8_t biasType = 3;
constexpr std::uint8_t neuronType = 0;
constexpr std::uint8_t readoutLayer = 12;
constexpr std::uint8_t inputInterfaceLayer = 13;
constexpr std::uint8_t dvsLayer = 15;

// Bits needed to write n - 1: the width of an index field for n entries.
unsigned addressWidth(std::uint64_t n) { return n <= 1 ? 0 : static_cast<unsigned>(std::bit_width(n - 1)); }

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

std::uint64_t memoryEventCount(const CnnLayerConfig& layer)
{
    return layer.weights.values.size() + layer.biases.values.size() + layer.neurons_initial_value.values.size();
}
} // namespace

void assembleWriteRegisterValue(const RegisterValues& registers, std::uint8_t layer, std::uint8_t type,
                                InputEventList& events)
{
    for (const auto& [index, value] : registers)
        events.emplace_back(std::in_place_type<WriteRegisterValue>, WriteRegisterValue{layer, type, index, value});
}

void weightsArrayToEvents(std::uint64_t layer, const util::tensor::Array4Int8& weights,
                          const util::tensor::Array4Bool& killBits, InputEventList& events)
{
    const auto& d = weights.dimensions;
    if (anyEmpty(d)) return;
    const unsigned wIn = addressWidth(d[1]);
    const unsigned wOut = addressWidth(d[0]);
    const auto layer8 = static_cast<std::uint8_t>(layer);
    ElementReader readWeight(weights, "weights");
    ElementReader readKill(killBits, "weights_kill_bit");
    for (std::uint64_t i0 = 0; i0 < d[0]; ++i0)
        for (std::uint64_t i1 = 0; i1 < d[1]; ++i1)
            for (std::uint64_t i3 = 0; i3 < d[3]; ++i3)
                for (std::uint64_t i2 = 0; i2 < d[2]; ++i2) {
                    const std::uint64_t position = i3 * d[2] + i2;
                    const std::uint64_t address = shifted(position, wIn + wOut) | shifted(i0, wIn) | i1;
                    const std::array<util::tensor::Extents, 4> index{i0, i1, i2, i3};
                    const std::int8_t weight = readWeight(index);
                    const bool kill = readKill(index);
                    events.emplace_back(std::in_place_type<WriteWeightValue>,
                                        WriteWeightValue{layer8, address32(address), kill, weight});
                }
}

void biasArrayToEvents(std::uint64_t layer, const util::tensor::Array1Int16& biases,
                       const util::tensor::Array1Bool& killBits, InputEventList& events)
{
    const auto layer8 = static_cast<std::uint8_t>(layer);
    ElementReader readBias(biases, "biases");
    ElementReader readKill(killBits, "biases_kill_bit");
    for (std::uint64_t i = 0; i < biases.dimensions[0]; ++i) {
        const std::array<util::tensor::Extents, 1> index{i};
        const std::int16_t bias = readBias(index);
        const bool kill = readKill(index);
        events.emplace_back(std::in_place_type<WriteBiasValue>, WriteBiasValue{layer8, address32(i), kill, bias});
    }
}

void neuronStatesArrayToEvents(std::uint64_t layer, const util::tensor::Array3Int16& states,
                               const util::tensor::Array3Bool& killBits, InputEventList& events)
{
    const auto& d = states.dimensions;
    if (anyEmpty(d)) return;
    const unsigned wF = addressWidth(d[0]);
    const unsigned wX = addressWidth(d[1]);
    const auto layer8 = static_cast<std::uint8_t>(layer);
    ElementReader readState(states, "neurons_initial_value");
    ElementReader readKill(killBits, "neurons_value_kill_bit");
    for (std::uint64_t i0 = 0; i0 < d[0]; ++i0)
        for (std::uint64_t i2 = 0; i2 < d[2]; ++i2)
            for (std::uint64_t i1 = 0; i1 < d[1]; ++i1) {
                // x and y as separate bit fields, not one linear position.
                const std::uint64_t address = shifted(i2, wF + wX) | shifted(i1, wF) | i0;
                const std::array<util::tensor::Extents, 3> index{i0, i1, i2};
                const std::int16_t state = readState(index);
                const bool kill = readKill(index);
                events.emplace_back(std::in_place_type<WriteNeuronValue>,
                                    WriteNeuronValue{layer8, address32(address), kill, state});
            }
}

void cnnLayerConfigToKernelEvent(const CnnLayerConfig& layer, const CnnLayerFactoryConfig& factory,
                                 const CnnLayerDebugConfig& debug, std::uint64_t index, InputEventList& events)
{
    const RegisterValues registers{
        {0, generateLCRegisterKernel0(layer)},   {1, generateLCRegisterKernel1(layer)},
        {2, generateLCRegisterKernel2(layer)},   {3, generateLCRegisterKernel3(layer)},
        {4, generateLCRegisterKernel4(layer)},   {5, generateLCRegisterKernel5(layer)},
        {6, generateLCRegisterKernel6(factory)}, {7, generateLCRegisterKernel7(factory)},
        {8, generateLCRegisterKernel8(debug)},
    };
    assembleWriteRegisterValue(registers, static_cast<std::uint8_t>(index), kernelType, events);
}

void cnnLayerConfigToBiasEvent(const CnnLayerConfig& layer, const CnnLayerFactoryConfig& factory,
                               const CnnLayerDebugConfig& debug, std::uint64_t index, InputEventList& events)
{
    const RegisterValues registers{
        {0, generateLCRegisterBias0(layer)},          {1, generateLCRegisterBias1(layer, factory)},
        {2, generateLCRegisterBias2(layer)},          {3, generateLCRegisterBias3(layer, factory)},
        {4, generateLCRegisterBias4(factory)},        {5, generateLCRegisterBias5(debug)},
    };
    assembleWriteRegisterValue(registers, static_cast<std::uint8_t>(index), biasType, events);
}

void cnnLayerConfigToNeuronEvent(const CnnLayerConfig& layer, const CnnLayerFactoryConfig& factory,
                                 const CnnLayerDebugConfig& debug, std::uint64_t index, InputEventList& events)
{
    const RegisterValues registers{
        {0, generateLCRegisterNeuron0(layer)},
        {1, generateLCRegisterNeuron1(layer)},
        {2, generateLCRegisterNeuron2(layer)},
        {3, generateLCRegisterNeuron3(layer)},
        {4, generateLCRegisterNeuron4(layer, index)},
        {5, generateLCRegisterNeuron5(layer)},
        {6, generateLCRegisterNeuron6(layer)},
        {7, generateLCRegisterNeuron7(layer)},
        {8, generateLCRegisterNeuron8(layer)},
        {9, generateLCRegisterNeuron9(layer)},
        {10, generateLCRegisterNeuron10(layer)},
        {11, generateLCRegisterNeuron11(layer, factory)},
        {12, generateLCRegisterNeuron12(factory)},
        {13, generateLCRegisterNeuron13(debug)},
    };
    assembleWriteRegisterValue(registers, static_cast<std::uint8_t>(index), neuronType, events);
}

void cnnLayerConfigToEvent(const CnnLayerConfig& layer, const CnnLayerFactoryConfig& factory,
                           const CnnLayerDebugConfig& debug, std::uint64_t index, InputEventList& events)
{
    cnnLayerConfigToKernelEvent(layer, factory, debug, index, events);
    cnnLayerConfigToBiasEvent(layer, factory, debug, index, events);
    cnnLayerConfigToNeuronEvent(layer, factory, debug, index, events);
    weightsArrayToEvents(index, layer.weights, layer.weights_kill_bit, events);
    biasArrayToEvents(index, layer.biases, layer.biases_kill_bit, events);
    neuronStatesArrayToEvents(index, layer.neurons_initial_value, layer.neurons_value_kill_bit, events);
}

void readoutConfigToEvent(const ReadoutConfig& readout, const FactoryConfig& factory, const ReadoutDebugConfig& debug,
                          InputEventList& events)
{
    const RegisterValues registers{
        {0, generateRORegisterReadout0(factory)},   {1, generateRORegisterReadout1(factory)},
        {2, generateRORegisterReadout2(factory)},   {3, generateRORegisterReadout3(factory)},
        {4, generateRORegisterReadout4(factory)},   {5, generateRORegisterReadout5(factory)},
        {6, generateRORegisterReadout6(factory)},   {7, generateRORegisterReadout7(factory)},
        {8, generateRORegisterReadout8(factory)},   {9, generateRORegisterReadout9(factory)},
        {10, generateRORegisterReadout10(factory)}, {11, generateRORegisterReadout11(factory)},
        {12, generateRORegisterThreshold0(readout)}, {13, generateRORegisterThreshold1(readout)},
        {14, generateRORegisterRoConf(readout, debug)}, {15, generateRORegisterReqDelay(factory)},
    };
    assembleWriteRegisterValue(registers, readoutLayer, 0, events);
}

void inputInterfaceConfigToEvent(const IIDebugConfig& debug, const FactoryConfig& factory, InputEventList& events)
{
    const RegisterValues registers{{0, generateIIRegisterIiConf0(factory)}, {1, generateIIRegisterIiConf1(debug, factory)}};
    assembleWriteRegisterValue(registers, inputInterfaceLayer, 0, events);
}

void dvsLayerConfigToEvent(const DvsLayerConfig& layer, const DvsCoreFactoryConfig& factory,
                           const DvsDebugConfig& debug, InputEventList& events)
{
    // Index 10 (SnsConf2) is never written.
    const RegisterValues registers{
        {0, generateDvsRegisterDvsConf0(layer)},          {1, generateDvsRegisterSampConf0(layer)},
        {2, generateDvsRegisterSampConf1(layer)},         {3, generateDvsRegisterSampConf2(layer)},
        {4, generateDvsRegisterSampConf3(layer)},         {5, generateDvsRegisterDvsConf1(layer)},
        {6, generateDvsRegisterDvsConf2()},               {7, generateDvsRegisterDvsDelay(factory)},
        {8, generateDvsRegisterSnsConf0(factory)},        {9, generateDvsRegisterSnsConf1(layer, factory)},
        {11, generateDvsRegisterSnsConf3(factory)},       {12, generateDvsRegisterSnsConf4(factory, debug)},
        {13, generateDvsRegisterSnsConf5(factory, debug)}, {14, generateDvsRegisterSnsConf6(factory)},
        {15, generateDvsRegisterSnsConf7(factory, debug)},
    };
    assembleWriteRegisterValue(registers, dvsLayer, 0, events);
}

InputEventList mirelConfigurationToEvent(const configuration::MirelConfiguration& configuration)
{
    constexpr std::size_t registerEvents = 9 * 29 + 16 + 2 + 15;
    std::uint64_t memoryEvents = 0;
    for (const auto& layer : configuration.cnn_layers) memoryEvents += memoryEventCount(layer);

    InputEventList events;
    events.reserve(registerEvents + memoryEvents);
    for (std::size_t i = 0; i < configuration.cnn_layers.size(); ++i)
        cnnLayerConfigToEvent(configuration.cnn_layers[i], configuration.factory_config.cnn_layers[i],
                              configuration.debug_config.cnn_layers_config[i], i, events);
    readoutConfigToEvent(configuration.readout, configuration.factory_config, configuration.debug_config.readout, events);
    inputInterfaceConfigToEvent(configuration.debug_config.input_interface, configuration.factory_config, events);
    dvsLayerConfigToEvent(configuration.dvs_layer, configuration.factory_config.dvs, configuration.debug_config.dvs,
                          events);
    return events;
}

} // namespace mirel2::event
