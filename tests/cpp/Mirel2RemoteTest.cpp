// Mirel2 event batches over RPC: a client node calls a server node that hands the
// batches back, and reads the event values the server holds as store elements.
#include <gtest/gtest.h>

#include "Mirel2Fixtures.hpp"
#include "NodeTestSupport.hpp"
#include "kestrum/KestrumNode.hpp"
#include "kestrum/remote/Class.hpp"

using namespace kestrum;
using namespace mirel2::event;
using namespace std::chrono_literals;

namespace {
// The star leaves the port to the system, so parallel runs do not collide; the client asks the
// server for the endpoints it got.
const std::string anyPort = "tcp://127.0.0.1:*";
constexpr std::uint64_t serverId = 1;

struct Mirel2Remote : ::testing::Test {
    // Declared first, so the deadlines hold while the server and client are built and until both
    // are destroyed.
    const remote::ScopedDeadlines deadlines{{5s, 5s, 5s}};
    ServerNode server{anyPort, anyPort, serverId};
    // Built in SetUp, once the server's endpoints are known, and declared after the server so that
    // it is destroyed first.
    std::unique_ptr<ClientNode> client;
    std::optional<std::vector<ElementDescription>> content;

    void SetUp() override
    {
        // The store is filled before the client connects, so the content it requests already lists
        // the elements.
        fixtures::populateMirel2(server.store());
        client = std::make_unique<ClientNode>(server.receiverEndpoint(), server.senderEndpoint(), 2);
        content = nodetest::requestContent(*client, serverId);
        // A fatal failure here keeps the test body from running, so the tests may dereference
        // content.
        ASSERT_TRUE(content) << "no content from the server";
    }

    remote::Class<fixtures::Mirel2Echo> echo() const { return {client->channelHandle(), StoreRef{serverId, 0}}; }
};
} // namespace

TEST_F(Mirel2Remote, BatchesOfEveryVariantComeBackEqual)
{
    const auto proxy = echo();
    // Field values such as -128, 0xFFFF and 0x1FFF would show a lost sign or a field narrowed on
    // the way.
    const std::vector<InputEvent> inputs{RouterEvent{2, 5, 3, 4},       DvsEvent{true, 200, 100, 0},
                                         KillSensorPixel{1, 2},         ResetSensorPixel{3, 4},
                                         WriteNeuronValue{3, 0x1234, true, -2},
                                         ReadNeuronValue{4, 0xFFFF, 31}, WriteWeightValue{8, 7, true, -128},
                                         ReadWeightValue{0, 1, 255},    WriteBiasValue{2, 1023, false, -300},
                                         ReadBiasValue{1, 2, 3},        WriteRegisterValue{12, 0, 14, 0x40},
                                         ReadRegisterValue{1, 2, 3},    WriteMemoryValue{1, 2, 3, 1, 0x1234, 0x1FF},
                                         ReadMemoryValue{3, 3, 15, 3, 0x1FFF}};
    // The second pair of parentheses keeps the commas of the template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ((proxy.methodMap().at("echoInputs").invoke<std::vector<InputEvent>, const std::vector<InputEvent>&>(inputs)),
              inputs);

    const std::vector<OutputEvent> outputs{Spike{2, 5, 3, 4, 4294967295u}, DvsEvent{false, 1, 2, 3},
                                           InputInterfaceEvent{0xFFFFF, true}, S2PMonitorEvent{7},
                                           NeuronValue{5, true, -2},           BiasValue{31, false, 32767},
                                           WeightValue{9, true, -1},           RegisterValue{1, 2, 3, 0xCD},
                                           MemoryValue{1, 2, 3, 0x1234, 0x1CD}, ReadoutValue{0x1FFFFF},
                                           ContextSensitiveEvent{0x12345}};
    EXPECT_EQ(
        (proxy.methodMap().at("echoOutputs").invoke<std::vector<OutputEvent>, const std::vector<OutputEvent>&>(outputs)),
        outputs);
    EXPECT_EQ((proxy.methodMap().at("echoOutputs").invoke<std::vector<OutputEvent>, const std::vector<OutputEvent>&>({})),
              std::vector<OutputEvent>{});

    // Both values can be compared exactly: -0.25 has an exact binary form, and 1e300 would turn
    // into infinity if it passed through a float.
    const std::vector<Measurement> power{CurrentMeasurement{0, -0.25}, PowerMeasurement{4, 1e300}};
    const auto back = proxy.methodMap()
                          .at("echoMeasurements")
                          .invoke<std::vector<Measurement>, const std::vector<Measurement>&>(power);
    ASSERT_EQ(back.size(), 2u);
    // std::get throws if the alternative changed on the way, so these lines check the type along
    // with the value.
    EXPECT_EQ(std::get<CurrentMeasurement>(back[0]).value, -0.25);
    EXPECT_EQ(std::get<PowerMeasurement>(back[1]).channel, 4);
    EXPECT_EQ(std::get<PowerMeasurement>(back[1]).value, 1e300);
    // No call may leave its reply entry behind once it has returned.
    EXPECT_EQ(client->dispatcher().pendingReplies(), 0u);
}

TEST_F(Mirel2Remote, StoredVariantsAreListedUnderTheirNamesAndReadWhole)
{
    ASSERT_EQ(content->size(), 4u);
    EXPECT_EQ((*content)[0].typeName, "fixtures::Mirel2Echo");
    EXPECT_EQ((*content)[1], (ElementDescription{{serverId, 1}, "mirel2::event::InputEvent", "input", ElementStatus::Unchanged}));
    EXPECT_EQ((*content)[2].typeName, "mirel2::event::OutputEvent");
    EXPECT_EQ((*content)[3].typeName, "mirel2::event::Measurement");

    const remote::Element input(client->channelHandle(), StoreRef{serverId, 1});
    // wholeValueIndex asks for the element itself instead of one of its members, so the variant
    // arrives as one InputEvent.
    const remote::Member whole(input, traits::getTypeInfo<InputEvent>(), remote::wholeValueIndex);
    EXPECT_EQ(whole.get<InputEvent>(), InputEvent(WriteRegisterValue{1, 2, 3, 0x1234}));
}
