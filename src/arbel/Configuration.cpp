#include "arbel/Configuration.hpp"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "util/Validators.hpp"

namespace arbel::configuration {

namespace {

bool sameMatrix(const Matrix& a, const Matrix& b)
{
    return a.dimensions == b.dimensions && a.values == b.values;
}

using util::reportIfDimensionNotMatch;
using util::reportIfNotInArray;
using util::reportIfNotInRange;

std::array<util::tensor::Extents, 2> shape(std::uint64_t rows, std::uint64_t columns) { return {rows, columns}; }

bool validateRange(const std::optional<NeuronRange>& range, std::uint64_t count, std::string_view name,
                   std::ostream& report)
{
    if (!range) return true;
    const std::string prefix = "Readout neuron " + std::string(name);
    // A count of 0 leaves no valid id: the bound is printed as -1.
    const std::int64_t last = static_cast<std::int64_t>(count) - 1;
    const bool id = reportIfNotInRange(static_cast<std::int64_t>(range->neuron_id), std::int64_t{0}, last,
                                       prefix + " neuron id", report);
    const bool length = reportIfNotInRange(static_cast<std::uint64_t>(range->length), std::uint64_t{1}, count,
                                           prefix + " length", report);
    return id && length;
}

} // namespace

bool operator==(const NeuronRange& a, const NeuronRange& b)
{
    return a.neuron_id == b.neuron_id && a.length == b.length;
}

bool operator==(const DebugConfig& a, const DebugConfig& b)
{
    return a.clock_enable == b.clock_enable && a.ram_power_enable == b.ram_power_enable && a.monitors == b.monitors &&
           a.input_write_select == b.input_write_select && a.input_read_select == b.input_read_select &&
           a.input_select_enable == b.input_select_enable && a.monitor_neuron_v_mem == b.monitor_neuron_v_mem &&
           a.monitor_neuron_i_syn == b.monitor_neuron_i_syn && a.monitor_neuron_i_syn2 == b.monitor_neuron_i_syn2 &&
           a.monitor_neuron_spike == b.monitor_neuron_spike;
}

bool operator==(const InputConfig& a, const InputConfig& b)
{
    return a.weight_bit_shift == b.weight_bit_shift && sameMatrix(a.weights, b.weights) &&
           sameMatrix(a.syn2_weights, b.syn2_weights);
}

bool operator==(const OutputNeuron& a, const OutputNeuron& b)
{
    return a.threshold == b.threshold && a.v_mem_decay == b.v_mem_decay && a.i_syn_decay == b.i_syn_decay;
}

bool operator==(const ReadoutConfig& a, const ReadoutConfig& b)
{
    return a.weight_bit_shift == b.weight_bit_shift && sameMatrix(a.weights, b.weights) && a.neurons == b.neurons;
}

bool operator==(const ReservoirNeuron& a, const ReservoirNeuron& b)
{
    return a.threshold == b.threshold && a.v_mem_decay == b.v_mem_decay && a.i_syn_decay == b.i_syn_decay &&
           a.i_syn2_decay == b.i_syn2_decay && a.alias_target == b.alias_target;
}

bool operator==(const ReservoirConfig& a, const ReservoirConfig& b)
{
    return a.weight_bit_shift == b.weight_bit_shift && sameMatrix(a.weights, b.weights) &&
           sameMatrix(a.syn2_weights, b.syn2_weights) && a.neurons == b.neurons && a.aliasing == b.aliasing;
}

bool operator==(const ArbelConfiguration& a, const ArbelConfiguration& b)
{
    return a.operation_mode == b.operation_mode && a.synapse2_enable == b.synapse2_enable &&
           a.clear_network_state == b.clear_network_state && a.time_resolution_wrap == b.time_resolution_wrap &&
           a.input == b.input && a.reservoir == b.reservoir && a.readout == b.readout && a.debug == b.debug;
}

std::uint64_t getInputNeuronCount(const InputConfig& input) { return input.weights.dimensions[0]; }
std::uint64_t getInputExpansionNeuronCount(const InputConfig& input) { return input.weights.dimensions[1]; }
std::uint64_t getReservoirNeuronCount(const ReservoirConfig& reservoir) { return reservoir.weights.dimensions[0]; }
std::uint64_t getOutputNeuronCount(const ReadoutConfig& readout) { return readout.weights.dimensions[1]; }

bool validate(const InputConfig& input, std::uint64_t reservoirNeurons, bool synapse2, std::ostream& report)
{
    const std::uint64_t inputs = getInputNeuronCount(input);
    const std::uint64_t expansion = getInputExpansionNeuronCount(input);
    bool ok = reportIfNotInRange(input.weight_bit_shift, MIN_WEIGHT_BIT_SHIFT, MAX_WEIGHT_BIT_SHIFT,
                                 "Input weight bit shift", report);
    ok &= reportIfNotInRange(inputs, std::uint64_t{MIN_INPUT_COUNT}, std::uint64_t{MAX_INPUT_COUNT},
                             "Active input neurons", report);
    ok &= reportIfNotInRange(expansion, std::uint64_t{1}, reservoirNeurons, "Active input expansion neurons", report);
    if (synapse2)
        ok &= reportIfDimensionNotMatch(input.syn2_weights, shape(inputs, expansion), "Input layer weights 2", report);
    return ok;
}

bool validate(const ReservoirConfig& reservoir, bool synapse2, std::ostream& report)
{
    const std::uint64_t n = getReservoirNeuronCount(reservoir);
    bool ok = reportIfNotInRange(reservoir.weight_bit_shift, MIN_WEIGHT_BIT_SHIFT, MAX_WEIGHT_BIT_SHIFT,
                                 "Reservoir weight bit shift", report);
    const bool countOk = reportIfNotInRange(n, std::uint64_t{MIN_RESERVOIR_COUNT}, std::uint64_t{MAX_RESERVOIR_COUNT},
                                            "Active reservoir neurons", report);
    ok &= countOk;
    if (countOk && reservoir.neurons.size() != n) {
        report << "Reservoir neurons configured" << " must be " << n << ". Actual: " << reservoir.neurons.size()
               << '\n';
        ok = false;
    }
    ok &= reportIfDimensionNotMatch(reservoir.weights, shape(n, n), "Reservoir weights", report);
    if (synapse2) {
        ok &= reportIfDimensionNotMatch(reservoir.syn2_weights, shape(n, n), "Reservoir weights 2", report);
        ok &= reportIfNotInRange(n, std::uint64_t{MIN_RESERVOIR_COUNT}, std::uint64_t{MAX_RESERVOIR_COUNT_WITH_ISYN2},
                                 "With Isyn2, active reservoir neurons", report);
    }

    // Fanout: the walk stays inside the stored rows, columns and values, so a matrix of
    // the wrong shape is reported by its dimension line above, never read past.
    const Matrix& w = reservoir.weights;
    const std::uint64_t k = std::min<std::uint64_t>(n, MAX_RESERVOIR_COUNT);
    const std::uint64_t rows = std::min<std::uint64_t>(k, w.dimensions[0]);
    const std::uint64_t columns = std::min<std::uint64_t>(k, w.dimensions[1]);
    std::uint64_t total = 0;
    for (std::uint64_t l = 0; l < rows; ++l) {
        std::uint64_t count = 0;
        for (std::uint64_t j = 0; j < columns; ++j) {
            const std::uint64_t position = l * w.offsets[0] + j * w.offsets[1];
            if (position < w.values.size() && w.values[position] != 0) ++count;
        }
        ok &= reportIfNotInRange(count, std::uint64_t{MIN_FANOUT}, std::uint64_t{MAX_FANOUT},
                                 [l] { return "Reservoir neuron " + std::to_string(l) + " fanout"; }, report);
        total += count;
    }
    ok &= reportIfNotInRange(total, std::uint64_t{MIN_RESERVOIR_CONNECTIONS}, std::uint64_t{MAX_RESERVOIR_CONNECTIONS},
                             "Reservoir connections count", report);

    for (std::size_t i = 0; i < reservoir.neurons.size(); ++i) {
        const ReservoirNeuron& neuron = reservoir.neurons[i];
        const auto name = [i](const char* what) {
            return [i, what] { return "Reservoir neuron " + std::to_string(i) + what; };
        };
        ok &= reportIfNotInRange(neuron.v_mem_decay, MIN_DECAY, MAX_DECAY, name(" membrane potential decay"), report);
        ok &= reportIfNotInRange(neuron.i_syn_decay, MIN_DECAY, MAX_DECAY, name(" synapse current decay"), report);
        if (synapse2)
            ok &= reportIfNotInRange(neuron.i_syn2_decay, MIN_DECAY, MAX_DECAY, name(" synapse current 2 decay"),
                                     report);
    }

    if (reservoir.aliasing) {
        // Targets are 16-bit: no counter past them is ever needed, whatever N claims.
        std::vector<std::uint32_t> targeted(static_cast<std::size_t>(std::min<std::uint64_t>(n, 65536)), 0);
        for (std::size_t i = 0; i < reservoir.neurons.size(); ++i) {
            const auto& target = reservoir.neurons[i].alias_target;
            if (!target) continue;
            const std::uint16_t t = *target;
            if (t == i) {
                report << "Reservoir neuron " << i << " alias target" << " must not be itself." << '\n';
                ok = false;
            } else if (t < n) {
                ++targeted[t];
            } else {
                report << "Reservoir neuron " << i << " alias target" << " must be in [0,"
                       << static_cast<std::int64_t>(n) - 1 << "]. Actual: " << t << '\n';
                ok = false;
            }
        }
        for (std::size_t l = 0; l < targeted.size(); ++l)
            if (targeted[l] >= 2) {
                report << "Reservoir neuron " << l << " must be a unique alias target." << '\n';
                ok = false;
            }
    }
    return ok;
}

bool validate(const ReadoutConfig& readout, std::uint64_t reservoirNeurons, std::ostream& report)
{
    const std::uint64_t m = getOutputNeuronCount(readout);
    bool ok = reportIfNotInRange(readout.weight_bit_shift, MIN_WEIGHT_BIT_SHIFT, MAX_WEIGHT_BIT_SHIFT,
                                 "Output weight bit shift", report);
    const bool countOk = reportIfNotInRange(m, std::uint64_t{MIN_OUTPUT_COUNT}, std::uint64_t{MAX_OUTPUT_COUNT},
                                            "Active output neurons", report);
    ok &= countOk;
    if (countOk && readout.neurons.size() != m) {
        report << "Output neurons configured" << " must be " << m << ". Actual: " << readout.neurons.size() << '\n';
        ok = false;
    }
    ok &= reportIfDimensionNotMatch(readout.weights, shape(reservoirNeurons, m), "Output weights", report);
    for (std::size_t i = 0; i < readout.neurons.size(); ++i) {
        const OutputNeuron& neuron = readout.neurons[i];
        const auto name = [i](const char* what) {
            return [i, what] { return "Output neuron " + std::to_string(i) + what; };
        };
        ok &= reportIfNotInRange(neuron.v_mem_decay, MIN_DECAY, MAX_DECAY, name(" membrane potential decay"), report);
        ok &= reportIfNotInRange(neuron.i_syn_decay, MIN_DECAY, MAX_DECAY, name(" synapse current decay"), report);
    }
    // Output neurons work in pairs that share one threshold.
    for (std::size_t i = 1; i < readout.neurons.size(); i += 2)
        if (readout.neurons[i].threshold != readout.neurons[i - 1].threshold) {
            report << "Output neuron " << i << " threshold must be equal to output neuron " << i - 1 << '\n';
            ok = false;
        }
    return ok;
}

bool validate(const DebugConfig& debug, std::uint64_t reservoirNeurons, std::uint64_t outputNeurons,
              std::ostream& report)
{
    bool ok = true;
    for (std::size_t i = 0; i < debug.monitors.size(); ++i)
        ok &= reportIfNotInRange(debug.monitors[i], MIN_MONITOR_VALUE, MAX_MONITOR_VALUE,
                                 "Monitor " + std::to_string(i), report);
    if (debug.input_select_enable) {
        ok &= reportIfNotInArray(debug.input_write_select, INPUT_SELECT_VALUES, "Input write select", report);
        ok &= reportIfNotInArray(debug.input_read_select, INPUT_SELECT_VALUES, "Input read select", report);
    }
    const std::uint64_t both = reservoirNeurons + outputNeurons;
    ok &= validateRange(debug.monitor_neuron_v_mem, both, "Vmem", report);
    ok &= validateRange(debug.monitor_neuron_i_syn, both, "Isyn", report);
    ok &= validateRange(debug.monitor_neuron_i_syn2, reservoirNeurons, "Isyn2", report);
    ok &= validateRange(debug.monitor_neuron_spike, reservoirNeurons, "spike", report);
    return ok;
}

bool validate(const ArbelConfiguration& configuration, std::ostream& report)
{
    const std::uint64_t n = getReservoirNeuronCount(configuration.reservoir);
    const std::uint64_t m = getOutputNeuronCount(configuration.readout);
    const bool input = validate(configuration.input, n, configuration.synapse2_enable, report);
    const bool reservoir = validate(configuration.reservoir, configuration.synapse2_enable, report);
    const bool readout = validate(configuration.readout, n, report);
    const bool debug = validate(configuration.debug, n, m, report);
    return input && reservoir && readout && debug;
}

namespace detail {

void resizeWeights(Matrix& matrix, const std::array<util::tensor::Extents, 2>& dimensions)
{
    const std::uint64_t rows = dimensions[0];
    const std::uint64_t columns = dimensions[1];
    if (matrix.dimensions[0] > rows || matrix.dimensions[1] > columns)
        throw std::out_of_range("A matrix is only ever enlarged: " + std::to_string(matrix.dimensions[0]) + " x " +
                                std::to_string(matrix.dimensions[1]) + " does not fit " + std::to_string(rows) +
                                " x " + std::to_string(columns) + ".");
    Matrix resized(dimensions);
    for (std::uint64_t i = 0; i < matrix.dimensions[0]; ++i)
        for (std::uint64_t j = 0; j < matrix.dimensions[1]; ++j)
            resized.values.at(i * columns + j) = matrix.at({i, j});
    matrix = std::move(resized);
}

std::uint32_t applyIsyn2Workaround(ArbelConfiguration& configuration)
{
    if (!configuration.synapse2_enable) return 0;
    const std::uint64_t n = getReservoirNeuronCount(configuration.reservoir);
    const std::uint64_t m = getOutputNeuronCount(configuration.readout);
    const std::uint32_t pad = n % 2 == 1 ? 2 : 1;
    const std::uint64_t a = n + pad;

    ReservoirConfig& reservoir = configuration.reservoir;
    // Resized copies first: a matrix that cannot be resized leaves the configuration as it was.
    Matrix weights = reservoir.weights;
    Matrix syn2 = reservoir.syn2_weights;
    Matrix readout = configuration.readout.weights;
    resizeWeights(weights, {a, a});
    resizeWeights(syn2, {a, a});
    resizeWeights(readout, {a, m});
    reservoir.weights = std::move(weights);
    reservoir.syn2_weights = std::move(syn2);
    configuration.readout.weights = std::move(readout);
    reservoir.neurons.resize(a);

    // Ranges that reach the output neurons move with them.
    for (auto* range : {&configuration.debug.monitor_neuron_v_mem, &configuration.debug.monitor_neuron_i_syn}) {
        if (!*range) continue;
        NeuronRange& r = **range;
        if (r.neuron_id >= n) r.neuron_id = static_cast<std::uint16_t>(r.neuron_id + pad);
        else if (static_cast<std::uint64_t>(r.neuron_id) + r.length > n) r.length = static_cast<std::uint16_t>(r.length + pad);
    }
    return pad;
}

} // namespace detail

} // namespace arbel::configuration

namespace arbel {

std::pair<bool, std::string> validateConfiguration(const configuration::ArbelConfiguration& configuration)
{
    std::ostringstream report;
    const bool valid = configuration::validate(configuration, report);
    return {valid, report.str()};
}

} // namespace arbel
