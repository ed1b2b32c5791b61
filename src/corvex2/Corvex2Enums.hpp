#pragma once
// The corvex2 enumerations and the named limits of the configuration records.
#include <array>
#include <cstdint>

#include "kestrum/meta/Meta.hpp"

namespace corvex2 {

inline constexpr std::uint32_t NumCores = 4;
inline constexpr std::uint32_t NeuronsPerCore = 256;
inline constexpr std::uint32_t SynapsesPerNeuron = 64;
inline constexpr std::uint32_t TagsPerNeuron = 4;
inline constexpr std::uint32_t TagWidthBits = 11;
inline constexpr std::uint32_t MaxChips = 4;

// Each value is the bit it sets in a synapse's configuration.
enum class Dendrite : std::uint16_t { none = 0, shunt = 128, nmda = 256, gaba = 512, ampa = 1024 };

// Latch 0 is the core's monitor latch; 1 to 14 are the neuron's flags, in member order.
enum class Latch : std::uint32_t {
    Monitor = 0,
    SoDc,
    SoAdaptation,
    SoifKill,
    CohoCaMem,
    HoEnable,
    HoSoDe,
    DeamAmpa,
    DenmNmda,
    DeConductance,
    DeamAlpha,
    DenmAlpha,
    DeMux,
    SoifType,
    HoActive,
};

enum class AercRegister : std::uint32_t { Reg0 = 0, Reg1, Reg2, Reg3, Reg4, Reg5, Reg6, Reg7 };

// Bit positions in AER control register 7.
enum class MonitorBufferEnableBits : std::uint32_t {
    SyawStdbufAnCore2 = 0,
    SyawStdbufAnCore3 = 1,
    SyawStdbufAnCore0 = 2,
    SyawStdbufAnCore1 = 3,
    NeuronMonitorCore0 = 4,
    NeuronMonitorCore1 = 5,
    NeuronMonitorCore2 = 6,
    NeuronMonitorCore3 = 7,
    Pg0ReferenceMonitor = 8,
    Pg1ReferenceMonitor = 9,
    PulseExtender1Core0 = 10,
    PulseExtender2Core0 = 11,
    PulseExtender1Core1 = 12,
    PulseExtender2Core1 = 13,
    PulseExtender1Core2 = 14,
    PulseExtender2Core2 = 15,
    PulseExtender1Core3 = 16,
    PulseExtender2Core3 = 17,
    ParamGen0Powerdown = 18,
    ParamGen1Powerdown = 19,
};

enum class ParamGen : std::uint32_t { PG0 = 0, PG1 = 1, PG2 = 2 };
enum class ParameterType : std::int32_t { p = 0, n = 1 };

// The camera model of the DVS input interface (register 0 takes the value unshifted).
enum class DvsMode : std::uint32_t { Ocel128 = 0, Davis240c = 2, Davis346 = 4 };

// Board enumerations: buses, reset kinds and the FPGA module's configuration registers.
enum class BusId : std::uint8_t { Rst = 0, II = 1, W = 2, N = 3, E = 4, S = 5, DVS = 6, sADC = 7 };
enum class ResetType : std::uint8_t { LogicReset = 1, ConfigReset = 2, PowerCycle = 3 };
enum class Corvex2ModuleConfigGroup : std::uint32_t {
    Global = 0,
    AerReset = 1,
    RegReset = 2,
    BusFpgaToII = 3,
    BusFpgaToWest = 4,
    BusWestToFpga = 5,
    BusFpgaToSouth = 6,
    BusSouthToFpga = 7,
    BusFpgaToEast = 8,
    BusEastToFpga = 9,
    BusFpgaToNorth = 10,
    BusNorthToFpga = 11,
    BusFpgaToDvs = 12,
    BusSadcToFpga = 13,
    SadcRateCalc = 14,
};
enum class Corvex2ModuleConfigName : std::uint16_t { ENABLE_MASK = 0, IIDelay = 1, UP_TO_UP_CYCLES = 2, UP_TO_DOWN_CYCLES = 3 };

// The registers and latches in the order the model writes them.
inline constexpr std::array<AercRegister, 8> AercRegisters{
    AercRegister::Reg0, AercRegister::Reg1, AercRegister::Reg2, AercRegister::Reg3,
    AercRegister::Reg4, AercRegister::Reg5, AercRegister::Reg6, AercRegister::Reg7};
inline constexpr std::array<Latch, 15> LatchTypes{
    Latch::Monitor,      Latch::SoDc,        Latch::SoAdaptation,  Latch::SoifKill,  Latch::CohoCaMem,
    Latch::HoEnable,     Latch::HoSoDe,      Latch::DeamAmpa,      Latch::DenmNmda,  Latch::DeConductance,
    Latch::DeamAlpha,    Latch::DenmAlpha,   Latch::DeMux,         Latch::SoifType,  Latch::HoActive};

} // namespace corvex2

KESTRUM_ENUM_VALUES(corvex2::Dendrite, "corvex2::Dendrite", none, shunt, nmda, gaba, ampa);
KESTRUM_ENUM(corvex2::DvsMode, "corvex2::DvsMode");
KESTRUM_ENUM(corvex2::ParamGen, "corvex2::ParamGen");
KESTRUM_ENUM(corvex2::ParameterType, "corvex2::ParameterType");
KESTRUM_ENUM(corvex2::BusId, "corvex2::BusId");
KESTRUM_ENUM(corvex2::ResetType, "corvex2::ResetType");
KESTRUM_ENUM(corvex2::Corvex2ModuleConfigGroup, "corvex2::Corvex2ModuleConfigGroup");
KESTRUM_ENUM(corvex2::Corvex2ModuleConfigName, "corvex2::Corvex2ModuleConfigName");
