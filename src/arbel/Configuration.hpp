#pragma once
// The configuration of an arbel chip: up to 16 input channels feed a recurrent reservoir
// of up to 1000 neurons, whose neurons feed up to 8 output neurons. Plain value records;
// the layer sizes are not stored but are the dimensions of the weight matrices, read by
// the count functions. Every writer keeps each matrix's values at rows x columns with
// row-major offsets; readers that take the three fields apart refuse anything else.
#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kestrum/meta/Meta.hpp"
#include "util/Array.hpp"

namespace arbel {

enum class OperationMode : std::uint16_t { Manual = 0, AcceleratedTime = 1, RealTime = 2 };

// ---- limits (inclusive) ------------------------------------------------------------------
inline constexpr std::uint8_t MIN_WEIGHT_BIT_SHIFT = 0;
inline constexpr std::uint8_t MAX_WEIGHT_BIT_SHIFT = 7;
inline constexpr int MIN_INPUT_COUNT = 1;
inline constexpr int MAX_INPUT_COUNT = 16;
inline constexpr int MIN_RESERVOIR_COUNT = 1;
inline constexpr int MAX_RESERVOIR_COUNT = 1000;
inline constexpr int MIN_OUTPUT_COUNT = 1;
inline constexpr int MAX_OUTPUT_COUNT = 8;
inline constexpr int MIN_FANOUT = 0;
inline constexpr int MAX_FANOUT = 63;
inline constexpr int MIN_RESERVOIR_CONNECTIONS = 0;
inline constexpr int MAX_RESERVOIR_CONNECTIONS = 32000;
inline constexpr std::uint8_t MIN_DECAY = 0;
inline constexpr std::uint8_t MAX_DECAY = 15;
inline constexpr std::uint16_t MIN_MONITOR_VALUE = 0;
inline constexpr std::uint16_t MAX_MONITOR_VALUE = 4095;
inline constexpr std::array<std::uint8_t, 2> INPUT_SELECT_VALUES{0, 1};
// The second synapse needs one or two padding neurons after the user's reservoir.
inline constexpr int MAX_RESERVOIR_COUNT_WITH_ISYN2 = 998;

} // namespace arbel

namespace arbel::configuration {

using Matrix = util::tensor::Array2Int8;

struct InputConfig {
    std::uint8_t weight_bit_shift = 0;
    // Rows: input channels; columns: input expansion neurons.
    Matrix weights{1u, 1u};
    Matrix syn2_weights{1u, 1u};
};

struct ReservoirNeuron {
    std::int16_t threshold = 0;
    std::uint8_t v_mem_decay = 0;
    std::uint8_t i_syn_decay = 0;
    std::uint8_t i_syn2_decay = 0;
    std::optional<std::uint16_t> alias_target;
};

struct ReservoirConfig {
    std::uint8_t weight_bit_shift = 0;
    // N x N: row i holds neuron i's fanout.
    Matrix weights{1u, 1u};
    Matrix syn2_weights{1u, 1u};
    std::vector<ReservoirNeuron> neurons{ReservoirNeuron{}};
    bool aliasing = false;
};

struct OutputNeuron {
    std::int16_t threshold = 0;
    std::uint8_t v_mem_decay = 0;
    std::uint8_t i_syn_decay = 0;
};

struct ReadoutConfig {
    std::uint8_t weight_bit_shift = 0;
    // N x M: rows are reservoir neurons, columns output neurons.
    Matrix weights{1u, 1u};
    std::vector<OutputNeuron> neurons{OutputNeuron{}};
};

struct NeuronRange {
    std::uint16_t neuron_id = 0;
    std::uint16_t length = 1;

    NeuronRange() = default;
    NeuronRange(std::uint16_t neuronId, std::uint16_t length_) : neuron_id(neuronId), length(length_) {}
};

struct DebugConfig {
    bool clock_enable = false;
    bool ram_power_enable = false;
    std::array<std::uint16_t, 4> monitors{0, 0, 0, 0};
    std::uint8_t input_write_select = 0;
    std::uint8_t input_read_select = 0;
    bool input_select_enable = false;
    // Neuron states the board reads back after each step.
    std::optional<NeuronRange> monitor_neuron_v_mem;
    std::optional<NeuronRange> monitor_neuron_i_syn;
    std::optional<NeuronRange> monitor_neuron_i_syn2;
    std::optional<NeuronRange> monitor_neuron_spike;
};

struct ArbelConfiguration {
    OperationMode operation_mode = OperationMode::Manual;
    bool synapse2_enable = false;
    bool clear_network_state = false;
    std::uint16_t time_resolution_wrap = 0;
    InputConfig input;
    ReservoirConfig reservoir;
    ReadoutConfig readout;
    DebugConfig debug;
};

// Matrices compare their dimensions and values; offsets follow from the dimensions.
bool operator==(const NeuronRange& a, const NeuronRange& b);
bool operator==(const DebugConfig& a, const DebugConfig& b);
bool operator==(const InputConfig& a, const InputConfig& b);
bool operator==(const OutputNeuron& a, const OutputNeuron& b);
bool operator==(const ReadoutConfig& a, const ReadoutConfig& b);
bool operator==(const ReservoirNeuron& a, const ReservoirNeuron& b);
bool operator==(const ReservoirConfig& a, const ReservoirConfig& b);
bool operator==(const ArbelConfiguration& a, const ArbelConfiguration& b);
inline bool operator!=(const NeuronRange& a, const NeuronRange& b) { return !(a == b); }
inline bool operator!=(const DebugConfig& a, const DebugConfig& b) { return !(a == b); }
inline bool operator!=(const InputConfig& a, const InputConfig& b) { return !(a == b); }
inline bool operator!=(const OutputNeuron& a, const OutputNeuron& b) { return !(a == b); }
inline bool operator!=(const ReadoutConfig& a, const ReadoutConfig& b) { return !(a == b); }
inline bool operator!=(const ReservoirNeuron& a, const ReservoirNeuron& b) { return !(a == b); }
inline bool operator!=(const ReservoirConfig& a, const ReservoirConfig& b) { return !(a == b); }
inline bool operator!=(const ArbelConfiguration& a, const ArbelConfiguration& b) { return !(a == b); }

// ---- layer sizes -----------------------------------------------------------------------
std::uint64_t getInputNeuronCount(const InputConfig& input);
std::uint64_t getInputExpansionNeuronCount(const InputConfig& input);
std::uint64_t getReservoirNeuronCount(const ReservoirConfig& reservoir);
std::uint64_t getOutputNeuronCount(const ReadoutConfig& readout);

// ---- validation ------------------------------------------------------------------------
// Each writes one line per failed check to the report, runs every check and answers
// whether all passed; none throws for bad values.
bool validate(const ArbelConfiguration& configuration, std::ostream& report);
bool validate(const InputConfig& input, std::uint64_t reservoirNeurons, bool synapse2, std::ostream& report);
bool validate(const ReservoirConfig& reservoir, bool synapse2, std::ostream& report);
bool validate(const ReadoutConfig& readout, std::uint64_t reservoirNeurons, std::ostream& report);
bool validate(const DebugConfig& debug, std::uint64_t reservoirNeurons, std::uint64_t outputNeurons,
              std::ostream& report);

namespace detail {
// Pads the reservoir for the second synapse so that its neuron count is odd (one or two
// neurons more), moving the monitor ranges that reach the output neurons along; answers
// the number of neurons added (0 when the second synapse is off, changing nothing).
std::uint32_t applyIsyn2Workaround(ArbelConfiguration& configuration);
// Reshapes the matrix to rows x columns, each old element keeping its row and column and
// new ones 0. std::out_of_range, the matrix unchanged, when an old element lies outside
// the old values or the new shape.
void resizeWeights(Matrix& matrix, const std::array<util::tensor::Extents, 2>& dimensions);
} // namespace detail

} // namespace arbel::configuration

namespace arbel {
// The verdict and the whole report.
std::pair<bool, std::string> validateConfiguration(const configuration::ArbelConfiguration& configuration);
} // namespace arbel

// ---- reflection tables ------------------------------------------------------------------

KESTRUM_ENUM_VALUES(arbel::OperationMode, "arbel::OperationMode", Manual, AcceleratedTime, RealTime);

KESTRUM_MEMBERS(arbel::configuration::InputConfig, "arbel::configuration::InputConfig",
                (KESTRUM_MEMBER(weight_bit_shift), UTIL_ARRAY_MEMBER(weights), UTIL_ARRAY_MEMBER(syn2_weights)),
                (kestrum::Constructor<>{}));
KESTRUM_MEMBERS(arbel::configuration::ReservoirNeuron, "arbel::configuration::ReservoirNeuron",
                (KESTRUM_MEMBER(threshold), KESTRUM_MEMBER(v_mem_decay), KESTRUM_MEMBER(i_syn_decay),
                 KESTRUM_MEMBER(i_syn2_decay), KESTRUM_MEMBER(alias_target)),
                (kestrum::Constructor<>{}));
KESTRUM_MEMBERS(arbel::configuration::ReservoirConfig, "arbel::configuration::ReservoirConfig",
                (KESTRUM_MEMBER(weight_bit_shift), UTIL_ARRAY_MEMBER(weights), UTIL_ARRAY_MEMBER(syn2_weights),
                 KESTRUM_MEMBER(neurons), KESTRUM_MEMBER(aliasing)),
                (kestrum::Constructor<>{}));
KESTRUM_MEMBERS(arbel::configuration::OutputNeuron, "arbel::configuration::OutputNeuron",
                (KESTRUM_MEMBER(threshold), KESTRUM_MEMBER(v_mem_decay), KESTRUM_MEMBER(i_syn_decay)),
                (kestrum::Constructor<>{}));
KESTRUM_MEMBERS(arbel::configuration::ReadoutConfig, "arbel::configuration::ReadoutConfig",
                (KESTRUM_MEMBER(weight_bit_shift), UTIL_ARRAY_MEMBER(weights), KESTRUM_MEMBER(neurons)),
                (kestrum::Constructor<>{}));
KESTRUM_MEMBERS(arbel::configuration::NeuronRange, "arbel::configuration::NeuronRange",
                (KESTRUM_MEMBER(neuron_id), KESTRUM_MEMBER(length)),
                (kestrum::Constructor<>{}, kestrum::Constructor<std::uint16_t, std::uint16_t>{"neuron_id", "length"}));
KESTRUM_MEMBERS(arbel::configuration::DebugConfig, "arbel::configuration::DebugConfig",
                (KESTRUM_MEMBER(clock_enable), KESTRUM_MEMBER(ram_power_enable), KESTRUM_MEMBER(monitors),
                 KESTRUM_MEMBER(input_write_select), KESTRUM_MEMBER(input_read_select),
                 KESTRUM_MEMBER(input_select_enable), KESTRUM_MEMBER(monitor_neuron_v_mem),
                 KESTRUM_MEMBER(monitor_neuron_i_syn), KESTRUM_MEMBER(monitor_neuron_i_syn2),
                 KESTRUM_MEMBER(monitor_neuron_spike)),
                (kestrum::Constructor<>{}));
KESTRUM_MEMBERS(arbel::configuration::ArbelConfiguration, "arbel::configuration::ArbelConfiguration",
                (KESTRUM_MEMBER(operation_mode), KESTRUM_MEMBER(synapse2_enable),
                 KESTRUM_MEMBER(clear_network_state), KESTRUM_MEMBER(time_resolution_wrap), KESTRUM_MEMBER(input),
                 KESTRUM_MEMBER(reservoir), KESTRUM_MEMBER(readout), KESTRUM_MEMBER(debug)),
                (kestrum::Constructor<>{}));
