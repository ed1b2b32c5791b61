// The neuron-state sink fed by a source node: series sizes from the configuration's
// monitor ranges, filing by range, the output neurons' steps, the spike that has no
// series, and what reset and a new configuration drop.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <stdexcept>
#include <vector>

#include "ArbelSizedConfiguration.hpp"
#include "arbel/ArbelNodes.hpp"
#include "arbel/NeuronStateSink.hpp"
#include "kestrum/meta/Meta.hpp"

using namespace arbel;
using namespace arbel::event;
using arbel::configuration::ArbelConfiguration;
using arbel::configuration::Matrix;
using arbel::configuration::NeuronRange;
using Series = NeuronStateSinkNode::Series;
using Outputs = std::vector<OutputEvent>;

namespace {

class NeuronStateSinkTest : public testing::Test {
protected:
    NeuronStateSinkTest() { EXPECT_TRUE(source.addDestination(sink.getInput())); }
    void configure(const ArbelConfiguration& c) { sink.setConfiguration(c); }
    void send(Outputs events) { source.write(std::move(events)); }

    nodes::SourceNode source;
    NeuronStateSinkNode sink;
};

} // namespace

// R = 4 reservoir and O = 2 output neurons: states of neurons 0 to 5.
TEST_F(NeuronStateSinkTest, RangesGiveOneSeriesPerNeuronUpToTheirLayersEnd)
{
    auto c = sized(4, 2);
    c.debug.monitor_neuron_v_mem = NeuronRange(3, 5);  // min(5, 6 - 3): neurons 3, 4, 5
    c.debug.monitor_neuron_i_syn = NeuronRange(0, 2);  // neurons 0, 1
    c.debug.monitor_neuron_i_syn2 = NeuronRange(2, 5); // min(5, 4 - 2): reservoir only
    c.debug.monitor_neuron_spike = NeuronRange(1, 1);
    configure(c);
    send({MembranePotential{2, 1}, MembranePotential{6, 2}, MembranePotential{5, 3}, MembranePotential{3, 4},
          SynapticCurrent{1, 5}, SynapticCurrent{2, 6}, ReservoirSynapticCurrent2{3, 7},
          ReservoirSynapticCurrent2{4, 8}, ReservoirSpike{1, 255}, ReservoirSpike{0, 9}, RegisterValue{1, 2},
          MemoryValue{3, 4}, Version{1, 0}});
    EXPECT_EQ(sink.getReservoirVMem(), (Series{{4}, {}, {3}}));
    EXPECT_EQ(sink.getReservoirISyn(), (Series{{}, {5}}));
    EXPECT_EQ(sink.getReservoirISyn2(), (Series{{}, {7}}));
    EXPECT_EQ(sink.getReservoirSpike(), (Series{{255}})); // the count as a number, not -1
    EXPECT_EQ(sink.getOutputVMem(), (Series{{}, {}}));
    EXPECT_EQ(sink.getOutputSpike(), (Series{{}, {}}));
    // Getters take nothing away.
    EXPECT_EQ(sink.getReservoirVMem(), (Series{{4}, {}, {3}}));
}

TEST_F(NeuronStateSinkTest, RangesStartingPastTheirLayerGetNoSeries)
{
    auto c = sized(4, 2);
    c.debug.monitor_neuron_v_mem = NeuronRange(6, 2);  // past the output layer
    c.debug.monitor_neuron_i_syn = NeuronRange(5, 4);  // its last neuron only
    c.debug.monitor_neuron_i_syn2 = NeuronRange(4, 1); // past the reservoir
    c.debug.monitor_neuron_spike = NeuronRange(60000, 60000);
    configure(c);
    send({MembranePotential{6, 1}, MembranePotential{7, 1}, SynapticCurrent{5, 2}, ReservoirSynapticCurrent2{4, 3},
          ReservoirSpike{60000, 4}});
    EXPECT_EQ(sink.getReservoirVMem(), Series{});
    EXPECT_EQ(sink.getReservoirISyn(), (Series{{2}}));
    EXPECT_EQ(sink.getReservoirISyn2(), Series{});
    EXPECT_EQ(sink.getReservoirSpike(), Series{});
}

TEST_F(NeuronStateSinkTest, WithoutMonitorsOnlyTheOutputLayerHasSeries)
{
    configure(sized(4, 2));
    send({MembranePotential{0, 1}, SynapticCurrent{0, 1}, ReservoirSynapticCurrent2{0, 1}, ReservoirSpike{0, 1}});
    EXPECT_EQ(sink.getReservoirVMem(), Series{});
    EXPECT_EQ(sink.getReservoirISyn(), Series{});
    EXPECT_EQ(sink.getReservoirISyn2(), Series{});
    EXPECT_EQ(sink.getReservoirSpike(), Series{});
    EXPECT_EQ(sink.getOutputVMem(), (Series{{}, {}}));
    EXPECT_EQ(sink.getOutputSpike(), (Series{{}, {}}));
}

// Each step's spike counts line up with its readout, whatever order they arrive in.
TEST_F(NeuronStateSinkTest, ReadoutsAndSpikesBuildAlignedSteps)
{
    configure(sized(4, 2));
    const struct {
        Outputs events;
        Series vmem, spikes;
    } steps[] = {
        {{Readout{{10, 20}, 7}}, {{10}, {20}}, {{0}, {0}}},
        {{Spike{1, 7}}, {{10}, {20}}, {{0}, {1}}},
        {{Spike{0, 8}}, {{10}, {20}}, {{0, 1}, {1, 0}}},
        {{Readout{{11, 21}, 8}}, {{10, 11}, {20, 21}}, {{0, 1}, {1, 0}}},
        {{Spike{1, 3}}, {{10, 11}, {20, 21}}, {{0, 1}, {1, 1}}}, // older: into the newest step
        {{Spike{0, 9}, Spike{0, 9}}, {{10, 11}, {20, 21}}, {{0, 1, 2}, {1, 1, 0}}},
        {{Readout{{12}, 9}}, {{10, 11, 12}, {20, 21, 0}}, {{0, 1, 2}, {1, 1, 0}}}, // short: 0
        {{Readout{{13, 23, 33}, 10}}, {{10, 11, 12, 13}, {20, 21, 0, 23}}, {{0, 1, 2, 0}, {1, 1, 0, 0}}},
    };
    for (const auto& step : steps) {
        send(step.events);
        EXPECT_EQ(sink.getOutputVMem(), step.vmem);
        EXPECT_EQ(sink.getOutputSpike(), step.spikes);
    }
}

TEST_F(NeuronStateSinkTest, ASpikeWithoutASeriesFailsOneGetterAndLosesTheRestOfItsBatch)
{
    configure(sized(4, 2));
    send({Spike{0, 1}, Spike{5, 1}, Spike{1, 1}});
    send({Spike{1, 2}});
    EXPECT_THROW(sink.getOutputSpike(), std::out_of_range);
    // Filed before the throw: spike 0 of step 1; lost: the spike of neuron 1 after it; the
    // next batch waited for this getter.
    EXPECT_EQ(sink.getOutputSpike(), (Series{{1, 0}, {0, 1}}));

    NeuronStateSinkNode unconfigured;
    nodes::SourceNode other;
    ASSERT_TRUE(other.addDestination(unconfigured.getInput()));
    other.write({Readout{{1, 2}, 3}, MembranePotential{0, 1}});
    EXPECT_EQ(unconfigured.getOutputVMem(), Series{}); // a readout only moves the step
    other.write({Spike{0, 4}});
    EXPECT_THROW(unconfigured.getReservoirVMem(), std::out_of_range);
}

TEST_F(NeuronStateSinkTest, ResetAndANewConfigurationDropWhatWaitsAndEmptyTheSeries)
{
    auto c = sized(4, 2);
    c.debug.monitor_neuron_v_mem = NeuronRange(0, 2);
    configure(c);
    send({Readout{{1, 2}, 7}, Spike{0, 7}, MembranePotential{1, 5}});
    EXPECT_EQ(sink.getOutputSpike(), (Series{{1}, {0}}));

    send({MembranePotential{0, 9}}); // never filed
    sink.reset();
    EXPECT_EQ(sink.getReservoirVMem(), (Series{{}, {}}));
    EXPECT_EQ(sink.getOutputVMem(), (Series{{}, {}}));
    // The next spike opens a step, however old.
    send({Spike{1, 0}});
    EXPECT_EQ(sink.getOutputSpike(), (Series{{0}, {1}}));

    send({MembranePotential{0, 9}, Readout{{3, 4}, 8}}); // never filed either
    auto wider = sized(4, 3);
    wider.debug.monitor_neuron_spike = NeuronRange(2, 2);
    configure(wider);
    EXPECT_EQ(sink.getReservoirVMem(), Series{});
    EXPECT_EQ(sink.getReservoirSpike(), (Series{{}, {}}));
    EXPECT_EQ(sink.getOutputVMem(), (Series{{}, {}, {}}));
    EXPECT_EQ(sink.getOutputSpike(), (Series{{}, {}, {}}));
}

TEST(NeuronStateSinkRows, TheReflectedMethodsInOrder)
{
    std::vector<std::string> rows;
    std::apply([&](const auto&... row) { (rows.emplace_back(row.name), ...); },
               kestrum::MetaFunctionHolder<NeuronStateSinkNode>::memberFuncs);
    EXPECT_EQ(rows, (std::vector<std::string>{"reset", "setConfiguration", "getReservoirVMem", "getReservoirISyn",
                                              "getReservoirISyn2", "getReservoirSpike", "getOutputVMem",
                                              "getOutputSpike", "getInputChannel"}));
}
