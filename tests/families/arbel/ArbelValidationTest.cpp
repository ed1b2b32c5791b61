// Validation of arbel configurations: each case starts from a valid configuration, breaks
// one thing and expects the exact report; the fanout walk never reads past a matrix.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "arbel/Configuration.hpp"

using namespace arbel::configuration;

namespace {

// Both synapses get equal shapes and the neuron lists match the matrices, so a test can switch the
// second synapse on, or break one thing, without unrelated lines in the report.
ArbelConfiguration sized(std::uint64_t inputs, std::uint64_t expansion, std::uint64_t n, std::uint64_t m)
{
    ArbelConfiguration c;
    c.input.weights = Matrix{inputs, expansion};
    c.input.syn2_weights = Matrix{inputs, expansion};
    c.reservoir.weights = Matrix{n, n};
    c.reservoir.syn2_weights = Matrix{n, n};
    c.reservoir.neurons.resize(n);
    c.readout.weights = Matrix{n, m};
    c.readout.neurons.resize(m);
    return c;
}

// Row l of the reservoir with `count` non-zero weights.
void fanout(ArbelConfiguration& c, std::uint64_t l, std::uint64_t count)
{
    // Weights are stored row by row, so the column count is the stride. The count must not exceed
    // it, or the ones run on into the next row; a case that resizes the matrix has to do so before
    // calling this.
    const std::uint64_t n = c.reservoir.weights.dimensions[1];
    for (std::uint64_t j = 0; j < count; ++j) c.reservoir.weights.values[l * n + j] = 1;
}

struct Case {
    const char* name;
    std::function<void(ArbelConfiguration&)> change;
    // The complete expected text, in the order the validation writes it. Empty means that the
    // configuration must pass.
    std::string report;
};

std::pair<bool, std::string> check(const ArbelConfiguration& c)
{
    std::ostringstream report;
    const bool ok = validate(c, report);
    return {ok, report.str()};
}

} // namespace

TEST(ArbelValidation, DefaultAndSizedConfigurationsPass)
{
    EXPECT_EQ(check(ArbelConfiguration{}), std::make_pair(true, std::string()));
    EXPECT_EQ(arbel::validateConfiguration(ArbelConfiguration{}), std::make_pair(true, std::string()));
    // The largest sizes that pass with the second synapse on: 16 inputs, 998 reservoir neurons, 8
    // outputs, and an expansion as wide as the reservoir.
    ArbelConfiguration c = sized(16, 998, 998, 8);
    c.synapse2_enable = true;
    EXPECT_EQ(check(c), std::make_pair(true, std::string()));
}

TEST(ArbelValidation, EveryLineForm)
{
    // The limits follow from the base of 2 inputs, 3 expansion columns, 4 reservoir neurons and 2
    // outputs: membrane and first synapse ranges count 4 + 2 = 6 neurons, second synapse and spike
    // ranges 4. A layer size out of its range is reported without the neuron list mismatch it also
    // causes, as with no reservoir or 9 outputs. A doubled alias is reported once, under the
    // target's number.
    const Case cases[] = {
        {"bit shifts", [](auto& c) { c.input.weight_bit_shift = 8; c.reservoir.weight_bit_shift = 9; c.readout.weight_bit_shift = 255; },
         "Input weight bit shift must be in [0,7]. Actual: 8\nReservoir weight bit shift must be in [0,7]. Actual: 9\n"
         "Output weight bit shift must be in [0,7]. Actual: 255\n"},
        {"17 inputs", [](auto& c) { c.input.weights = Matrix{17u, 2u}; },
         "Active input neurons must be in [1,16]. Actual: 17\n"},
        {"expansion past the reservoir", [](auto& c) { c.input.weights = Matrix{2u, 5u}; },
         "Active input expansion neurons must be in [1,4]. Actual: 5\n"},
        {"input syn2 shape, synapse off", [](auto& c) { c.input.weights = Matrix{2u, 3u}; c.input.syn2_weights = Matrix{1u, 1u}; }, ""},
        {"input syn2 shape", [](auto& c) { c.synapse2_enable = true; c.input.weights = Matrix{2u, 3u}; c.input.syn2_weights = Matrix{1u, 1u}; },
         "Input layer weights 2 must have dimensions [2][3]\n"},
        {"reservoir syn2 shape", [](auto& c) { c.synapse2_enable = true; c.reservoir.syn2_weights = Matrix{1u, 1u}; },
         "Reservoir weights 2 must have dimensions [4][4]\n"},
        {"neuron entries", [](auto& c) { c.reservoir.neurons.resize(3); },
         "Reservoir neurons configured must be 4. Actual: 3\n"},
        {"no reservoir", [](auto& c) { c.reservoir.weights = Matrix{0u, 0u}; },
         "Active input expansion neurons must be in [1,0]. Actual: 3\nActive reservoir neurons must be in [1,1000]. Actual: 0\n"
         "Output weights must have dimensions [0][2]\nReadout neuron Vmem neuron id must be in [0,1]. Actual: 3\n"
         "Readout neuron Vmem length must be in [1,2]. Actual: 3\n"},
        {"fanout 64", [](auto& c) { c.reservoir.weights = Matrix{64u, 64u}; c.reservoir.neurons.resize(64); c.readout.weights = Matrix{64u, 2u}; fanout(c, 5, 64); },
         "Reservoir neuron 5 fanout must be in [0,63]. Actual: 64\n"},
        {"decays", [](auto& c) { c.reservoir.neurons[1].v_mem_decay = 16; c.reservoir.neurons[2].i_syn_decay = 20; c.reservoir.neurons[3].i_syn2_decay = 99;
                                 // The 99 set just before goes unreported because the second
                                 // synapse is off. Lines come out by neuron, not by assignment:
                                 // output 0 before output 1.
                                 c.readout.neurons[1].v_mem_decay = 16; c.readout.neurons[0].i_syn_decay = 200; },
         "Reservoir neuron 1 membrane potential decay must be in [0,15]. Actual: 16\n"
         "Reservoir neuron 2 synapse current decay must be in [0,15]. Actual: 20\n"
         "Output neuron 0 synapse current decay must be in [0,15]. Actual: 200\n"
         "Output neuron 1 membrane potential decay must be in [0,15]. Actual: 16\n"},
        {"decay 2 with the synapse", [](auto& c) { c.synapse2_enable = true; c.reservoir.neurons[3].i_syn2_decay = 16; },
         "Reservoir neuron 3 synapse current 2 decay must be in [0,15]. Actual: 16\n"},
        {"aliasing off", [](auto& c) { c.reservoir.neurons[2].alias_target = 2; c.reservoir.neurons[0].alias_target = 7; }, ""},
        {"alias to itself", [](auto& c) { c.reservoir.aliasing = true; c.reservoir.neurons[2].alias_target = 2; },
         "Reservoir neuron 2 alias target must not be itself.\n"},
        {"alias outside", [](auto& c) { c.reservoir.aliasing = true; c.reservoir.neurons[0].alias_target = 7; },
         "Reservoir neuron 0 alias target must be in [0,3]. Actual: 7\n"},
        {"alias twice", [](auto& c) { c.reservoir.aliasing = true; c.reservoir.neurons[0].alias_target = 3; c.reservoir.neurons[1].alias_target = 3; },
         "Reservoir neuron 3 must be a unique alias target.\n"},
        {"output neurons", [](auto& c) { c.readout.weights = Matrix{4u, 9u}; },
         "Active output neurons must be in [1,8]. Actual: 9\n"},
        {"output entries", [](auto& c) { c.readout.neurons.resize(3); },
         "Output neurons configured must be 2. Actual: 3\n"},
        {"output weights rows", [](auto& c) { c.readout.weights = Matrix{3u, 2u}; },
         "Output weights must have dimensions [4][2]\n"},
        {"monitors and selects", [](auto& c) { c.debug.monitors[2] = 4096; c.debug.input_write_select = 5; c.debug.input_select_enable = true; c.debug.input_read_select = 2; },
         "Monitor 2 must be in [0,4095]. Actual: 4096\nInput write select must be in {0, 1}. Actual: 5\n"
         "Input read select must be in {0, 1}. Actual: 2\n"},
        {"selects off", [](auto& c) { c.debug.input_write_select = 5; }, ""},
        {"ranges", [](auto& c) { c.debug.monitor_neuron_i_syn = NeuronRange(5, 0); c.debug.monitor_neuron_i_syn2 = NeuronRange(4, 5); c.debug.monitor_neuron_spike = NeuronRange(3, 9); },
         "Readout neuron Isyn length must be in [1,6]. Actual: 0\n"
         "Readout neuron Isyn2 neuron id must be in [0,3]. Actual: 4\nReadout neuron Isyn2 length must be in [1,4]. Actual: 5\n"
         "Readout neuron spike length must be in [1,4]. Actual: 9\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Built anew for each case, so no change carries over into the next.
        ArbelConfiguration c = sized(2, 3, 4, 2);
        // Set before the change, so a case may replace it. With no reservoir, 2 neurons are left,
        // and this range is what produces the two Vmem lines there.
        c.debug.monitor_neuron_v_mem = NeuronRange(3, 3); // the end is not checked
        test.change(c);
        const auto [ok, report] = check(c);
        EXPECT_EQ(report, test.report);
        // The result and the text must agree: false exactly when something was reported.
        EXPECT_EQ(ok, test.report.empty());
    }
}

TEST(ArbelValidation, ReservoirLimitsWithAndWithoutTheSecondSynapse)
{
    // 999 lies between the two limits, 1000 without the second synapse and 998 with it, so the
    // switch alone turns the result.
    ArbelConfiguration c = sized(1, 1, 999, 1);
    EXPECT_EQ(check(c).second, "");
    c.synapse2_enable = true;
    EXPECT_EQ(check(c).second, "With Isyn2, active reservoir neurons must be in [1,998]. Actual: 999\n");
}

TEST(ArbelValidation, ConnectionsAreCountedOverTheWholeReservoir)
{
    ArbelConfiguration c = sized(1, 1, 600, 1);
    // 60 per row stays within the fanout limit of 63, so the sum alone is reported: 600 * 60 =
    // 36000.
    for (std::uint64_t l = 0; l < 600; ++l) fanout(c, l, 60);
    EXPECT_EQ(check(c), std::make_pair(false, std::string("Reservoir connections count must be in [0,32000]. Actual: 36000\n")));
}

TEST(ArbelValidation, OutputThresholdsArePairedNeighbours)
{
    ArbelConfiguration c = sized(1, 1, 4, 4);
    // The pairs are 0 with 1 and 2 with 3. The step from 10 to 5 between neurons 1 and 2 crosses
    // pairs and is accepted; 5 against 6 is reported under the higher number.
    for (int k = 0; k < 4; ++k) c.readout.neurons[k].threshold = std::array{10, 10, 5, 6}[k];
    EXPECT_EQ(check(c).second, "Output neuron 3 threshold must be equal to output neuron 2\n");
    c = sized(1, 1, 4, 3);
    // With three outputs the last has no partner, so its 9 is compared with nothing and 1 against
    // 2 is the one line.
    for (int k = 0; k < 3; ++k) c.readout.neurons[k].threshold = std::array{1, 2, 9}[k];
    EXPECT_EQ(check(c).second, "Output neuron 1 threshold must be equal to output neuron 0\n");
}

TEST(ArbelValidation, VmemRangeBoundsItsStartAndLength)
{
    ArbelConfiguration c = sized(1, 1, 8, 2);
    // 8 reservoir and 2 output neurons make 0 to 9 the valid starts, so 10 is the first one
    // refused.
    c.debug.monitor_neuron_v_mem = NeuronRange(10, 3);
    EXPECT_EQ(check(c).second, "Readout neuron Vmem neuron id must be in [0,9]. Actual: 10\n");
    // Start and length are each held to their own limit, never added: 9 + 5 runs past the 10
    // neurons and still passes. The translation shortens such a range when it builds the readout.
    c.debug.monitor_neuron_v_mem = NeuronRange(9, 5);
    EXPECT_EQ(check(c).second, "");
}

TEST(ArbelValidation, AReservoirWithTooFewColumnsIsReportedNeverReadPast)
{
    ArbelConfiguration c = sized(1, 1, 4, 1);
    c.reservoir.weights = Matrix{4u, 3u};
    // All ones, so each stored weight counts as a connection. A walk taking four columns per row
    // would reach index 15 with 12 values stored; the report must hold the shape line and nothing
    // about fanout.
    c.reservoir.weights.values.assign(12, 1);
    const auto [ok, report] = check(c);
    EXPECT_FALSE(ok);
    EXPECT_EQ(report, "Reservoir weights must have dimensions [4][4]\n");
}
