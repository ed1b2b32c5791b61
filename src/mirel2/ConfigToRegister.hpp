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

// The kernel, bias, neuron, readout and input-interface registers below are those of
// every chip of the design (chip/cnn/ConfigRegisters.hpp), here on mirel2's records.
// ---- CNN layer kernel block (type 2) ---------------------------------------------------------
std::uint16_t generateLCRegisterKernel0(const CnnLayerConfig& layer);
std::uint16_t generateLCRegisterKernel1(const CnnLayerConfig& layer);
std::uint16_t generateLCRegisterKernel2(const CnnLayerConfig& layer);
std::uint16_t generateLCRegisterKernel3(const CnnLayerConfig& layer);
std::uint16_t generateLCRegisterKernel4(const CnnLayerConfig& layer);
std::uint16_t generateLCRegisterKernel5(const CnnLayerConfig& layer);
std::uint16_t generateLCRegisterKernel6(const CnnLayerFactoryConfig& factory);
std::uint16_t generateLCRegisterKernel7(const CnnLayerFactoryConfig& factory);
std::uint16_t generateLCRegisterKernel8(const CnnLayerDebugConfig& debug);

// ---- CNN layer bias block (type 3) -----------------------------------------------------------
std::uint16_t generateLCRegisterBias0(const CnnLayerConfig& layer);
std::uint16_t generateLCRegisterBias1(const CnnLayerConfig& layer, const CnnLayerFactoryConfig& factory);
std::uint16_t generateLCRegisterBias2(const CnnLayerConfig& layer);
std::uint16_t generateLCRegisterBias3(const CnnLayerConfig& layer, const CnnLayerFactoryConfig& factory);
std::uint16_t generateLCRegisterBias4(const CnnLayerFactoryConfig& factory);
std::uint16_t generateLCRegisterBias5(const CnnLayerDebugConfig& debug);

// ---- CNN layer neuron block (type 0) ---------------------------------------------------------
std::uint16_t generateLCRegisterNeuron0(const CnnLayerConfig& layer);
std::uint16_t generateLCRegisterNeuron1(const CnnLayerConfig& layer);
std::uint16_t generateLCRegisterNeuron2(const CnnLayerConfig& layer);
std::uint16_t generateLCRegisterNeuron3(const CnnLayerConfig& layer);
// Carries the index of the layer being written beside its second destination.
std::uint16_t generateLCRegisterNeuron4(const CnnLayerConfig& layer, std::uint64_t layerIndex);
std::uint16_t generateLCRegisterNeuron5(const CnnLayerConfig& layer);
std::uint16_t generateLCRegisterNeuron6(const CnnLayerConfig& layer);
std::uint16_t generateLCRegisterNeuron7(const CnnLayerConfig& layer);
std::uint16_t generateLCRegisterNeuron8(const CnnLayerConfig& layer);
std::uint16_t generateLCRegisterNeuron9(const CnnLayerConfig& layer);
std::uint16_t generateLCRegisterNeuron10(const CnnLayerConfig& layer);
std::uint16_t generateLCRegisterNeuron11(const CnnLayerConfig& layer, const CnnLayerFactoryConfig& factory);
std::uint16_t generateLCRegisterNeuron12(const CnnLayerFactoryConfig& factory);
std::uint16_t generateLCRegisterNeuron13(const CnnLayerDebugConfig& debug);

// ---- readout block (layer 12) ----------------------------------------------------------------
// Readout0-11: the 16 readout neurons' delays as one 96-bit stream, least significant bit
// first, 3 bits of clock delay then 3 of reset delay per neuron; register k holds bits
// 8k to 8k + 7.
std::uint16_t generateRORegisterReadout0(const FactoryConfig& factory);
std::uint16_t generateRORegisterReadout1(const FactoryConfig& factory);
std::uint16_t generateRORegisterReadout2(const FactoryConfig& factory);
std::uint16_t generateRORegisterReadout3(const FactoryConfig& factory);
std::uint16_t generateRORegisterReadout4(const FactoryConfig& factory);
std::uint16_t generateRORegisterReadout5(const FactoryConfig& factory);
std::uint16_t generateRORegisterReadout6(const FactoryConfig& factory);
std::uint16_t generateRORegisterReadout7(const FactoryConfig& factory);
std::uint16_t generateRORegisterReadout8(const FactoryConfig& factory);
std::uint16_t generateRORegisterReadout9(const FactoryConfig& factory);
std::uint16_t generateRORegisterReadout10(const FactoryConfig& factory);
std::uint16_t generateRORegisterReadout11(const FactoryConfig& factory);
std::uint16_t generateRORegisterThreshold0(const ReadoutConfig& readout);
std::uint16_t generateRORegisterThreshold1(const ReadoutConfig& readout);
std::uint16_t generateRORegisterRoConf(const ReadoutConfig& readout, const ReadoutDebugConfig& debug);
std::uint16_t generateRORegisterReqDelay(const FactoryConfig& factory);

// ---- input-interface block (layer 13) ----------------------------------------------------------
std::uint16_t generateIIRegisterIiConf0(const FactoryConfig& factory);
std::uint16_t generateIIRegisterIiConf1(const IIDebugConfig& debug, const FactoryConfig& factory);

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
