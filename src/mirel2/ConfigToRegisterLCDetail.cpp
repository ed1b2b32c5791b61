// The shared registers on mirel2's records.
#include "mirel2/ConfigToRegister.hpp"

namespace mirel2::event {

// The call must stay qualified. Without chip::cnn:: the name would resolve to this very function,
// an exact match for mirel2's record, and recurse without end. The same holds for the wrappers
// below.
std::uint16_t generateLCRegisterKernel0(const CnnLayerConfig& layer)
{
    return chip::cnn::generateLCRegisterKernel0(layer);
}

std::uint16_t generateLCRegisterKernel1(const CnnLayerConfig& layer)
{
    return chip::cnn::generateLCRegisterKernel1(layer);
}

std::uint16_t generateLCRegisterKernel2(const CnnLayerConfig& layer)
{
    return chip::cnn::generateLCRegisterKernel2(layer);
}

std::uint16_t generateLCRegisterKernel3(const CnnLayerConfig& layer)
{
    return chip::cnn::generateLCRegisterKernel3(layer);
}

std::uint16_t generateLCRegisterKernel4(const CnnLayerConfig& layer)
{
    return chip::cnn::generateLCRegisterKernel4(layer);
}

std::uint16_t generateLCRegisterKernel5(const CnnLayerConfig& layer)
{
    return chip::cnn::generateLCRegisterKernel5(layer);
}

// Kernel6 and Kernel7 rest on the layer's factory record alone, so a change to the CnnLayerConfig
// leaves both contents as they were. For layer i the record is factory_config.cnn_layers[i].
std::uint16_t generateLCRegisterKernel6(const CnnLayerFactoryConfig& factory)
{
    return chip::cnn::generateLCRegisterKernel6(factory);
}

std::uint16_t generateLCRegisterKernel7(const CnnLayerFactoryConfig& factory)
{
    return chip::cnn::generateLCRegisterKernel7(factory);
}

// For layer i the record is debug_config.cnn_layers_config[i]; that array is not called cnn_layers
// as the other two are.
std::uint16_t generateLCRegisterKernel8(const CnnLayerDebugConfig& debug)
{
    return chip::cnn::generateLCRegisterKernel8(debug);
}

std::uint16_t generateLCRegisterBias0(const CnnLayerConfig& layer)
{
    return chip::cnn::generateLCRegisterBias0(layer);
}

// Two records go into one register, and nothing here checks that they belong to the same layer.
// For layer 3 the caller has to pair cnn_layers[3] with factory_config.cnn_layers[3].
std::uint16_t generateLCRegisterBias1(const CnnLayerConfig& layer, const CnnLayerFactoryConfig& factory)
{
    return chip::cnn::generateLCRegisterBias1(layer, factory);
}

std::uint16_t generateLCRegisterBias2(const CnnLayerConfig& layer)
{
    return chip::cnn::generateLCRegisterBias2(layer);
}

// Like Bias1 this mixes both records, so a change to either one can alter the content.
std::uint16_t generateLCRegisterBias3(const CnnLayerConfig& layer, const CnnLayerFactoryConfig& factory)
{
    return chip::cnn::generateLCRegisterBias3(layer, factory);
}

std::uint16_t generateLCRegisterBias4(const CnnLayerFactoryConfig& factory)
{
    return chip::cnn::generateLCRegisterBias4(factory);
}

std::uint16_t generateLCRegisterBias5(const CnnLayerDebugConfig& debug)
{
    return chip::cnn::generateLCRegisterBias5(debug);
}

std::uint16_t generateLCRegisterNeuron0(const CnnLayerConfig& layer)
{
    return chip::cnn::generateLCRegisterNeuron0(layer);
}

std::uint16_t generateLCRegisterNeuron1(const CnnLayerConfig& layer)
{
    return chip::cnn::generateLCRegisterNeuron1(layer);
}

std::uint16_t generateLCRegisterNeuron2(const CnnLayerConfig& layer)
{
    return chip::cnn::generateLCRegisterNeuron2(layer);
}

std::uint16_t generateLCRegisterNeuron3(const CnnLayerConfig& layer)
{
    return chip::cnn::generateLCRegisterNeuron3(layer);
}

// The only wrapper here that needs the layer's number next to its record. The number is passed on
// without a range test and has to be the position of the record in cnn_layers, 0 to 8.
std::uint16_t generateLCRegisterNeuron4(const CnnLayerConfig& layer, std::uint64_t layerIndex)
{
    return chip::cnn::generateLCRegisterNeuron4(layer, layerIndex);
}

std::uint16_t generateLCRegisterNeuron5(const CnnLayerConfig& layer)
{
    return chip::cnn::generateLCRegisterNeuron5(layer);
}

std::uint16_t generateLCRegisterNeuron6(const CnnLayerConfig& layer)
{
    return chip::cnn::generateLCRegisterNeuron6(layer);
}

std::uint16_t generateLCRegisterNeuron7(const CnnLayerConfig& layer)
{
    return chip::cnn::generateLCRegisterNeuron7(layer);
}

std::uint16_t generateLCRegisterNeuron8(const CnnLayerConfig& layer)
{
    return chip::cnn::generateLCRegisterNeuron8(layer);
}

std::uint16_t generateLCRegisterNeuron9(const CnnLayerConfig& layer)
{
    return chip::cnn::generateLCRegisterNeuron9(layer);
}

std::uint16_t generateLCRegisterNeuron10(const CnnLayerConfig& layer)
{
    return chip::cnn::generateLCRegisterNeuron10(layer);
}

// The one neuron register that takes the layer and the factory record together; the pair must come
// from the same layer, as for Bias1 and Bias3.
std::uint16_t generateLCRegisterNeuron11(const CnnLayerConfig& layer, const CnnLayerFactoryConfig& factory)
{
    return chip::cnn::generateLCRegisterNeuron11(layer, factory);
}

std::uint16_t generateLCRegisterNeuron12(const CnnLayerFactoryConfig& factory)
{
    return chip::cnn::generateLCRegisterNeuron12(factory);
}

std::uint16_t generateLCRegisterNeuron13(const CnnLayerDebugConfig& debug)
{
    return chip::cnn::generateLCRegisterNeuron13(debug);
}

// The readout neurons belong to the whole chip, so the Readout0-11 wrappers take mirel2's
// FactoryConfig, which holds them in its neurons array, and not a layer's CnnLayerFactoryConfig.
std::uint16_t generateRORegisterReadout0(const FactoryConfig& factory)
{
    return chip::cnn::generateRORegisterReadout0(factory);
}

std::uint16_t generateRORegisterReadout1(const FactoryConfig& factory)
{
    return chip::cnn::generateRORegisterReadout1(factory);
}

std::uint16_t generateRORegisterReadout2(const FactoryConfig& factory)
{
    return chip::cnn::generateRORegisterReadout2(factory);
}

std::uint16_t generateRORegisterReadout3(const FactoryConfig& factory)
{
    return chip::cnn::generateRORegisterReadout3(factory);
}

std::uint16_t generateRORegisterReadout4(const FactoryConfig& factory)
{
    return chip::cnn::generateRORegisterReadout4(factory);
}

std::uint16_t generateRORegisterReadout5(const FactoryConfig& factory)
{
    return chip::cnn::generateRORegisterReadout5(factory);
}

std::uint16_t generateRORegisterReadout6(const FactoryConfig& factory)
{
    return chip::cnn::generateRORegisterReadout6(factory);
}

std::uint16_t generateRORegisterReadout7(const FactoryConfig& factory)
{
    return chip::cnn::generateRORegisterReadout7(factory);
}

std::uint16_t generateRORegisterReadout8(const FactoryConfig& factory)
{
    return chip::cnn::generateRORegisterReadout8(factory);
}

std::uint16_t generateRORegisterReadout9(const FactoryConfig& factory)
{
    return chip::cnn::generateRORegisterReadout9(factory);
}

std::uint16_t generateRORegisterReadout10(const FactoryConfig& factory)
{
    return chip::cnn::generateRORegisterReadout10(factory);
}

std::uint16_t generateRORegisterReadout11(const FactoryConfig& factory)
{
    return chip::cnn::generateRORegisterReadout11(factory);
}

// The two thresholds come from the ReadoutConfig, so they can change while Readout0-11, built from
// the factory record, stay the same.
std::uint16_t generateRORegisterThreshold0(const ReadoutConfig& readout)
{
    return chip::cnn::generateRORegisterThreshold0(readout);
}

std::uint16_t generateRORegisterThreshold1(const ReadoutConfig& readout)
{
    return chip::cnn::generateRORegisterThreshold1(readout);
}

// The arguments are configuration.readout and debug_config.readout. The members share a name, but
// their types differ, so swapping them does not compile.
std::uint16_t generateRORegisterRoConf(const ReadoutConfig& readout, const ReadoutDebugConfig& debug)
{
    return chip::cnn::generateRORegisterRoConf(readout, debug);
}

// The input is the factory record again, unlike the thresholds and RoConf, so a new ReadoutConfig
// alone does not change this content.
std::uint16_t generateRORegisterReqDelay(const FactoryConfig& factory)
{
    return chip::cnn::generateRORegisterReqDelay(factory);
}

std::uint16_t generateIIRegisterIiConf0(const FactoryConfig& factory)
{
    return chip::cnn::generateIIRegisterIiConf0(factory);
}

// The debug record comes first here but last in RoConf. It is debug_config.input_interface, while
// the factory record is the chip's whole FactoryConfig.
std::uint16_t generateIIRegisterIiConf1(const IIDebugConfig& debug, const FactoryConfig& factory)
{
    return chip::cnn::generateIIRegisterIiConf1(debug, factory);
}

} // namespace mirel2::event
