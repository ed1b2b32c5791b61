// Batches of each fennic variant through the fennic test server (its own process) by
// proxy: everything comes back equal, the timestamps included.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "FennicEcho.hpp"
#include "NodeTestSupport.hpp"
#include "kestrum/node/KestrumNode.hpp"
#include "kestrum/remote/Class.hpp"
#include "kestrum/remote/Deadlines.hpp"

using namespace kestrum;
using namespace fennic::event;
using namespace std::chrono_literals;
using nodetest::TestServerProcess;

namespace {
// The server process, the content request and the StoreRef must all use this one id.
constexpr std::uint64_t serverId = 1;

// The order of the members matters, because they are initialised from top to bottom. The deadlines
// come before any remote work, connect() reads the endpoints of the started server, and echo needs
// the client's channel. Destruction runs the other way, so the client is gone before the server
// is.
struct FennicRemote : ::testing::Test {
    const remote::ScopedDeadlines deadlines{{5s, 5s, 5s}};
    std::unique_ptr<TestServerProcess> server = TestServerProcess::start(serverId);
    std::unique_ptr<ClientNode> client = connect();
    // Object 0 is the element that FennicServer.cpp inserts as "events".
    remote::Class<fixtures::FennicEcho> echo{client->channelHandle(), StoreRef{serverId, 0}};

    // The check is an EXPECT because an ASSERT can only be used in a function returning void. A
    // failure is recorded and the node is still returned.
    std::unique_ptr<ClientNode> connect()
    {
        auto node = std::make_unique<ClientNode>(server->pull, server->pub, 2);
        EXPECT_TRUE(nodetest::requestContent(*node, serverId)) << "no content from the server";
        return node;
    }

    // Calls a method of the remote element by its registered name. The template arguments spell
    // out the result and parameter types of the echo methods, so Batch must be the vector type
    // that the named method takes.
    template <class Batch>
    Batch echoed(const char* method, const Batch& batch)
    {
        return echo.methodMap().at(method).invoke<Batch, const Batch&>(batch);
    }
};

TEST_F(FennicRemote, ABatchOfEachVariantComesBackEqual)
{
    // Several values lie at the edge of their type, such as the stamp 0xFFFFFFFF, the weight -128
    // and the register word 0xFFFF, so a narrowed or sign-changed member would not come back
    // equal.
    const std::vector<InputEvent> inputs{Spike{1, 2, 3, 4, 0xFFFFFFFF}, RouterEvent{1, 2, 3, 4},
                                         ResetSensorPixel{},            WriteNeuronValue{11, 0x3FFFF, true, -1},
                                         WriteWeightValue{1, 2, true, -128}, ReadBiasValue{1, 2, 3},
                                         WriteRegisterValue{14, 63, 0xFFFF}, ReadProbe{7}};
    EXPECT_EQ(echoed("echoInputs", inputs), inputs);

    const std::vector<OutputEvent> outputs{Spike{1, 2, 3, 4, 5},            DvsEvent{true, 1, 2, 9, 6},
                                           InputInterfaceEvent{7, true, 8}, NeuronValue{1, true, -2, 9},
                                           BiasValue{1, false, 3, 10},      WeightValue{1, true, -4, 11},
                                           RegisterValue{1, 2, 3, 12},      MemoryValue{1, 2, 3, 13},
                                           BistValue{1, 2, 3, 1, 2, 3, 4, 1}, ProbeValue{1, 2},
                                           ReadoutValue{0xFFFFFFFF}};
    EXPECT_EQ(echoed("echoOutputs", outputs), outputs);

    // The NaN makes a comparison of whole batches useless, as it is unequal to itself. The index
    // and the members are checked one by one instead.
    const std::vector<Measurement> measurements{VoltageMeasurement{0, 1.25}, CurrentMeasurement{1, -0.5},
                                                PowerMeasurement{4, std::nan("")}};
    const auto back = echoed("echoMeasurements", measurements);
    // This must be an ASSERT: the lines below index the elements 0 to 2 and would read past the
    // end of a shorter result.
    ASSERT_EQ(back.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(back[i].index(), i);
    EXPECT_EQ(std::get<0>(back[0]).value, 1.25);
    EXPECT_EQ(std::get<1>(back[1]).channel, 1);
    EXPECT_EQ(std::get<1>(back[1]).value, -0.5);
    EXPECT_EQ(std::get<2>(back[2]).channel, 4);
    EXPECT_TRUE(std::isnan(std::get<2>(back[2]).value));
    EXPECT_TRUE(echoed("echoMeasurements", std::vector<Measurement>{}).empty());
}

} // namespace
