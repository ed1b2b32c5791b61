// Mirel2 values over RPC: a client node calls a server node that hands event batches
// back, reads the event values the server holds as store elements, and writes and reads
// chip configurations whole and member by member.
#include <gtest/gtest.h>

#include "Mirel2Store.hpp"
#include "NodeTestSupport.hpp"
#include "kestrum/node/KestrumNode.hpp"
#include "kestrum/remote/Class.hpp"

using namespace kestrum;
using namespace mirel2::event;
using namespace std::chrono_literals;

namespace {
// The star leaves the port unnamed, so SetUp asks the server for its receiver and sender endpoints
// instead of reusing this string.
const std::string anyPort = "tcp://127.0.0.1:*";
constexpr std::uint64_t serverId = 1;

struct Mirel2Remote : ::testing::Test {
    // Declared first, so it is constructed before both nodes and destroyed after them; the client,
    // declared after the server, goes away before it.
    const remote::ScopedDeadlines deadlines{{5s, 5s, 5s}};
    ServerNode server{anyPort, anyPort, serverId};
    std::unique_ptr<ClientNode> client;
    std::optional<std::vector<ElementDescription>> content;

    void SetUp() override
    {
        // The store is filled before the client exists, so the content requested below already
        // lists the five elements. Their insertion order gives the indices 0 to 4 that the tests
        // put into StoreRef.
        fixtures::populateMirel2(server.store());
        client = std::make_unique<ClientNode>(server.receiverEndpoint(), server.senderEndpoint(), 2);
        content = nodetest::requestContent(*client, serverId);
        // A fatal failure in SetUp keeps the test body from running, so the tests may dereference
        // content unchecked.
        ASSERT_TRUE(content) << "no content from the server";
    }

    remote::Class<fixtures::Mirel2Echo> echo() const { return {client->channelHandle(), StoreRef{serverId, 0}}; }
};
} // namespace

TEST_F(Mirel2Remote, BatchesOfEveryVariantComeBackEqual)
{
    const auto proxy = echo();
    const std::vector<InputEvent> inputs{RouterEvent{2, 5, 3, 4},       DvsEvent{true, 200, 100, 0},
                                         KillSensorPixel{1, 2},         ResetSensorPixel{3, 4},
                                         WriteNeuronValue{3, 0x1234, true, -2},
                                         ReadNeuronValue{4, 0xFFFF, 31}, WriteWeightValue{8, 7, true, -128},
                                         ReadWeightValue{0, 1, 255},    WriteBiasValue{2, 1023, false, -300},
                                         ReadBiasValue{1, 2, 3},        WriteRegisterValue{12, 0, 14, 0x40},
                                         ReadRegisterValue{1, 2, 3},    WriteMemoryValue{1, 2, 3, 1, 0x1234, 0x1FF},
                                         ReadMemoryValue{3, 3, 15, 3, 0x1FFF}};
    // The template arguments are the return type, then the parameter type. The extra parentheses
    // keep the macro from splitting its arguments at the comma between them.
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

    // 1e300 is far beyond the range of a float, so it comes back equal only if the value travels
    // as a double.
    const std::vector<Measurement> power{CurrentMeasurement{0, -0.25}, PowerMeasurement{4, 1e300}};
    const auto back = proxy.methodMap()
                          .at("echoMeasurements")
                          .invoke<std::vector<Measurement>, const std::vector<Measurement>&>(power);
    // Fatal, because the next lines index the vector. std::get throws on another alternative, so
    // those lines check the kind of each measurement as well as its fields.
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(std::get<CurrentMeasurement>(back[0]).value, -0.25);
    EXPECT_EQ(std::get<PowerMeasurement>(back[1]).channel, 4);
    EXPECT_EQ(std::get<PowerMeasurement>(back[1]).value, 1e300);
    EXPECT_EQ(client->dispatcher().pendingReplies(), 0u);
}

TEST_F(Mirel2Remote, StoredVariantsAreListedUnderTheirNamesAndReadWhole)
{
    ASSERT_EQ(content->size(), 5u);
    EXPECT_EQ((*content)[0].typeName, "fixtures::Mirel2Echo");
    // One description is compared whole: reference, type name, element name and status. For its
    // neighbours the type name is enough.
    EXPECT_EQ((*content)[1], (ElementDescription{{serverId, 1}, "mirel2::event::InputEvent", "input", ElementStatus::Unchanged}));
    EXPECT_EQ((*content)[2].typeName, "mirel2::event::OutputEvent");
    EXPECT_EQ((*content)[3].typeName, "mirel2::event::Measurement");
    EXPECT_EQ((*content)[4].typeName, "mirel2::configuration::MirelConfiguration");

    const remote::Element input(client->channelHandle(), StoreRef{serverId, 1});
    // wholeValueIndex stands where a member's index would, so get returns the element itself
    // instead of one of its members.
    const remote::Member whole(input, traits::getTypeInfo<InputEvent>(), remote::wholeValueIndex);
    EXPECT_EQ(whole.get<InputEvent>(), InputEvent(WriteRegisterValue{1, 2, 3, 0x1234}));
}

TEST_F(Mirel2Remote, AWholeConfigurationIsWrittenAndReadBackEqual)
{
    using namespace mirel2::configuration;
    const auto proxy = echo();
    const MirelConfiguration populated = fixtures::populatedMirel2Configuration();
    // This configuration belongs to the echo object at index 0. It is separate from store element
    // 4, which the end of the test reads.
    const remote::Member& member = proxy.memberMap().at("configuration");
    // The two differ before the write; otherwise the equality below would hold even if set did
    // nothing.
    EXPECT_FALSE(member.get<MirelConfiguration>() == populated);
    member.set(populated);
    const auto back = member.get<MirelConfiguration>();
    EXPECT_TRUE(back == populated);
    EXPECT_EQ(serializeToBuffer(back), serializeToBuffer(populated)); // factory, debug and kill bits too

    // One member of a layer, set through the layer's proxy; the rest of the layer stays.
    const auto& getLayer = proxy.methodMap().at("getLayer");
    // The layer is addressed by the call that yields it: getLayer's index with the argument 3.
    // Writes through this proxy show up in the whole configuration read later, so they land in the
    // echo object's own layer.
    const remote::Class<CnnLayerConfig> layer3(getLayer, getLayer.index(), std::tuple<std::uint8_t>{3});
    // The type is written out because a bare -7 would be an int, while the member is read
    // elsewhere as std::int16_t.
    layer3.memberMap().at("threshold_high").set(std::int16_t{-7});
    auto dimensions = layer3.memberMap().at("dimensions").get<CnnLayerDimensions>();
    EXPECT_TRUE(dimensions == populated.cnn_layers[3].dimensions);
    // This changes the local copy; the server sees the new kernel size once the whole struct is
    // set again.
    dimensions.kernel_size = 5;
    layer3.memberMap().at("dimensions").set(dimensions);
    const auto changed = member.get<MirelConfiguration>();
    EXPECT_EQ(changed.cnn_layers[3].threshold_high, -7);
    EXPECT_EQ(changed.cnn_layers[3].dimensions.kernel_size, 5);
    EXPECT_TRUE(changed.cnn_layers[3].weights == populated.cnn_layers[3].weights);

    // A layer the configuration does not have: the accessor's error comes back.
    const remote::Class<CnnLayerConfig> layer9(getLayer, getLayer.index(), std::tuple<std::uint8_t>{9});
    // The proxy for layer 9 is built outside the try block: the accessor's error is expected from
    // the first member access, not from the construction.
    try {
        layer9.memberMap().at("threshold_high").get<std::int16_t>();
        ADD_FAILURE() << "layer 9 answered";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("no CNN layer 9"), std::string::npos) << e.what();
    }

    // The stored configuration, read section by section.
    const remote::Class<MirelConfiguration> stored(client->channelHandle(), StoreRef{serverId, 4});
    // Still equal to the populated layers, although layer 3 of the echo object's configuration was
    // changed above.
    EXPECT_TRUE((stored.memberMap().at("cnn_layers").get<std::array<CnnLayerConfig, 9>>() == populated.cnn_layers));
    EXPECT_EQ(stored.memberMap().at("readout").get<ReadoutConfig>().threshold, 512);
}
