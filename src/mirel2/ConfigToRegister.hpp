#pragma once
// The register map of the mirel2 chip as the host configures it: one generator per
// register, named after its block (Dvs, II input interface, RO readout, LC layer core)
// and the register, returning its 8-bit content in a 16-bit word. A register is
// addressed by a WriteRegisterValue {layer, type, index}:
//   CNN layer L (0-8): type 2 kernel (Kernel0-8), 3 bias (Bias0-5), 0 neuron (Neuron0-13)
//   layer 12 readout (type 0, 0-15), 13 input interface (type 0, 0-1), 15 DVS (type 0,
//   0-15 without 10).
// Every value is cut to its field: a validated configuration never loses a bit, and any
// other one still gives 8-bit contents. All of it is pure.
#include <cstdint>

#include "chip/cnn/ConfigRegisters.hpp"
#include "mirel2/Configuration.hpp"

namespace mirel2::event {

using configuration::CnnLayerConfig;
using configuration::CnnLayerDebugConfig;
using configuration::CnnLayerFactoryConfig;
using configuration::DvsCoreFactoryConfig;
using configuration::DvsDebugConfig;
using configuration::DvsLayerConfig;
using configuration::FactoryConfig;
using configuration::IIDebugConfig;
using configuration::ReadoutConfig;
using configuration::ReadoutDebugConfig;

// ---- code tables (those of every chip of the design) ----------------------------------------

// 1, 2, 4, 8 -> 0, 1, 2, 3; anything else -> 0.
using chip::cnn::translateCNNPooling;
using chip::cnn::translateCNNStride;
// 2 -> 1, 4 -> 2; anything else -> 0.
std::uint16_t translateDVSPooling(std::uint64_t n);
// n - 1 in 8 bits.
using chip::cnn::translateOutNumChannels;
// Bit 0: on channel off; bit 1: off channel off; bit 2: not merged.
using chip::cnn::interpretImageMode;

// The kernel, bias, neuron, readout and input-interface registers are those of every
// chip of the design (chip/cnn/ConfigRegisters.hpp), on mirel2's records.
using chip::cnn::generateLCRegisterKernel0;
using chip::cnn::generateLCRegisterKernel1;
using chip::cnn::generateLCRegisterKernel2;
using chip::cnn::generateLCRegisterKernel3;
using chip::cnn::generateLCRegisterKernel4;
using chip::cnn::generateLCRegisterKernel5;
using chip::cnn::generateLCRegisterKernel6;
using chip::cnn::generateLCRegisterKernel7;
using chip::cnn::generateLCRegisterKernel8;
using chip::cnn::generateLCRegisterBias0;
using chip::cnn::generateLCRegisterBias1;
using chip::cnn::generateLCRegisterBias2;
using chip::cnn::generateLCRegisterBias3;
using chip::cnn::generateLCRegisterBias4;
using chip::cnn::generateLCRegisterBias5;
using chip::cnn::generateLCRegisterNeuron0;
using chip::cnn::generateLCRegisterNeuron1;
using chip::cnn::generateLCRegisterNeuron2;
using chip::cnn::generateLCRegisterNeuron3;
using chip::cnn::generateLCRegisterNeuron4;
using chip::cnn::generateLCRegisterNeuron5;
using chip::cnn::generateLCRegisterNeuron6;
using chip::cnn::generateLCRegisterNeuron7;
using chip::cnn::generateLCRegisterNeuron8;
using chip::cnn::generateLCRegisterNeuron9;
using chip::cnn::generateLCRegisterNeuron10;
using chip::cnn::generateLCRegisterNeuron11;
using chip::cnn::generateLCRegisterNeuron12;
using chip::cnn::generateLCRegisterNeuron13;
using chip::cnn::generateRORegisterReadout0;
using chip::cnn::generateRORegisterReadout1;
using chip::cnn::generateRORegisterReadout2;
using chip::cnn::generateRORegisterReadout3;
using chip::cnn::generateRORegisterReadout4;
using chip::cnn::generateRORegisterReadout5;
using chip::cnn::generateRORegisterReadout6;
using chip::cnn::generateRORegisterReadout7;
using chip::cnn::generateRORegisterReadout8;
using chip::cnn::generateRORegisterReadout9;
using chip::cnn::generateRORegisterReadout10;
using chip::cnn::generateRORegisterReadout11;
using chip::cnn::generateRORegisterThreshold0;
using chip::cnn::generateRORegisterThreshold1;
using chip::cnn::generateRORegisterRoConf;
using chip::cnn::generateRORegisterReqDelay;
using chip::cnn::generateIIRegisterIiConf0;
using chip::cnn::generateIIRegisterIiConf1;

// ---- DVS block (layer 15) --------------------------------------------------------------------
std::uint16_t generateDvsRegisterDvsConf0(const DvsLayerConfig& layer);
std::uint16_t generateDvsRegisterSampConf0(const DvsLayerConfig& layer);
std::uint16_t generateDvsRegisterSampConf1(const DvsLayerConfig& layer);
std::uint16_t generateDvsRegisterSampConf2(const DvsLayerConfig& layer);
std::uint16_t generateDvsRegisterSampConf3(const DvsLayerConfig& layer);
std::uint16_t generateDvsRegisterDvsConf1(const DvsLayerConfig& layer);
std::uint16_t generateDvsRegisterDvsConf2();
std::uint16_t generateDvsRegisterDvsDelay(const DvsCoreFactoryConfig& factory);
std::uint16_t generateDvsRegisterSnsConf0(const DvsCoreFactoryConfig& factory);
std::uint16_t generateDvsRegisterSnsConf1(const DvsLayerConfig& layer, const DvsCoreFactoryConfig& factory);
std::uint16_t generateDvsRegisterSnsConf3(const DvsCoreFactoryConfig& factory);
std::uint16_t generateDvsRegisterSnsConf4(const DvsCoreFactoryConfig& factory, const DvsDebugConfig& debug);
std::uint16_t generateDvsRegisterSnsConf5(const DvsCoreFactoryConfig& factory, const DvsDebugConfig& debug);
std::uint16_t generateDvsRegisterSnsConf6(const DvsCoreFactoryConfig& factory);
std::uint16_t generateDvsRegisterSnsConf7(const DvsCoreFactoryConfig& factory, const DvsDebugConfig& debug);

} // namespace mirel2::event
