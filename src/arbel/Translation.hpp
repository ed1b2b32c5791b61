#pragma once
// A configuration as the chip's register and memory writes, and the memory ranges the
// board reads back after every processing step. Field values are cut to their fields
// (validation judges them); a configuration whose lists the translation would read or
// write outside of is refused with std::invalid_argument naming the first fault.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "arbel/Configuration.hpp"
#include "arbel/Event.hpp"
#include "util/BitField.hpp"

namespace arbel {

struct MemoryRange {
    std::uint32_t startAddress = 0;
    std::uint16_t length = 0;
    bool operator==(const MemoryRange&) const = default;
};

// ---- memory map (word addresses) ---------------------------------------------------------
namespace memory {
inline constexpr std::uint32_t INPUT_WEIGHTS = 0x100;
inline constexpr std::uint32_t INPUT_WEIGHTS_2 = 0x3F80;
inline constexpr std::uint32_t I_SYN_STATE = 0x7E00;
inline constexpr std::uint32_t I_SYN2_STATE = 0x81F0;
inline constexpr std::uint32_t V_MEM_STATE = 0x85D8;
inline constexpr std::uint32_t I_SYN_DECAY = 0x89C8;
inline constexpr std::uint32_t I_SYN2_DECAY = 0x8DB8;
inline constexpr std::uint32_t V_MEM_DECAY = 0x91A0;
inline constexpr std::uint32_t THRESHOLD = 0x9590;
inline constexpr std::uint32_t ALIAS_FLAGS = 0x9980;
inline constexpr std::uint32_t ALIAS_TARGET = 0x9D68;
inline constexpr std::uint32_t SPIKE_STATE = 0xA150;
inline constexpr std::uint32_t FANOUT = 0xA538;
inline constexpr std::uint32_t CONNECTION_TARGET = 0xA920;
inline constexpr std::uint32_t CONNECTION_WEIGHT = 0x12620;
inline constexpr std::uint32_t CONNECTION_WEIGHT_2 = 0x1A320;
inline constexpr std::uint32_t READOUT_WEIGHTS = 0x22020;
} // namespace memory

// ---- registers ---------------------------------------------------------------------------
namespace registers {
inline constexpr std::uint8_t CONTROL = 1;
inline constexpr std::uint8_t LAYER_SIZES = 2;
inline constexpr std::uint8_t TIME_RESOLUTION_WRAP = 3;
inline constexpr std::uint8_t POWER_FLAGS = 4;
inline constexpr std::uint8_t POWER_INPUT_READOUT = 5;
inline constexpr std::uint8_t POWER_CONNECTIONS = 6;
inline constexpr std::uint8_t POWER_SYNAPSE2 = 7;
inline constexpr std::uint8_t INTERRUPT = 8;
inline constexpr std::array<std::uint8_t, 4> INPUT{12, 13, 14, 15};
inline constexpr std::uint8_t MONITORS_01 = 22;
inline constexpr std::uint8_t MONITORS_23 = 23;
inline constexpr std::uint8_t DEBUG = 24;

// One field of a register word: the register, its bits, the member that feeds it (as the
// records name it) and the value, before it is cut to the field.
struct FieldRow {
    std::uint8_t index;
    util::bits::Field field;
    const char* source;
    std::uint64_t (*value)(const configuration::ArbelConfiguration&);
};

// Registers 1, 2 and 3, in that order.
std::span<const FieldRow> controlFields();
// Registers 24, 22 and 23, in that order.
std::span<const FieldRow> debugFields();

// Weight memories are powered in blocks of 2000 words: the mask of the blocks `words`
// needs, from bit 0 (the low half of a power register).
std::uint32_t blocks(std::uint64_t words);
} // namespace registers

// The whole write list (registers and memories) of a configuration.
std::vector<event::InputEvent> arbelConfigurationToEvent(const configuration::ArbelConfiguration& configuration);
// The monitored ranges, in the order Vmem, Isyn, Isyn2, spike; each clamped to the
// neurons that exist from its start, and left out when none does.
std::vector<MemoryRange> arbelConfigToMemoryReadout(const configuration::ArbelConfiguration& configuration);

namespace detail {
// Each appends its group, built whole, to `events`.
void configureControlRegisters(const configuration::ArbelConfiguration& configuration,
                               std::vector<event::InputEvent>& events);
void configurePowerRegisters(const configuration::ArbelConfiguration& configuration,
                             std::vector<event::InputEvent>& events);
void configureInterruptRegister(const configuration::ArbelConfiguration& configuration,
                                std::vector<event::InputEvent>& events);
void configureDebugRegisters(const configuration::ArbelConfiguration& configuration,
                             std::vector<event::InputEvent>& events);
void clearInputRegisters(std::vector<event::InputEvent>& events);
void clearNetworkState(const configuration::ArbelConfiguration& configuration, std::vector<event::InputEvent>& events);
void configureInputRamEvents(const configuration::ArbelConfiguration& configuration,
                             std::vector<event::InputEvent>& events);
void configureReservoirRamEvents(const configuration::ArbelConfiguration& configuration,
                                 std::vector<event::InputEvent>& events);
void configureNeuronRamEvents(const configuration::ArbelConfiguration& configuration,
                              std::vector<event::InputEvent>& events);
void configureAliasRamEvents(const configuration::ArbelConfiguration& configuration,
                             std::vector<event::InputEvent>& events);
void configureReadoutRamEvents(const configuration::ArbelConfiguration& configuration,
                               std::vector<event::InputEvent>& events);
// std::invalid_argument naming the first list the translation would read or write
// outside of: neurons fewer than the layers, an alias target outside the reservoir.
void checkTranslatable(const configuration::ArbelConfiguration& configuration);
} // namespace detail

} // namespace arbel
