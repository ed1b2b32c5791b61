// Mirel configuration records over the wire: their binary layout and sizes, the remote
// member indices that peers rely on (the DVS layer's repeated row among them), and
// records held by a server node written and read member by member and whole.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "NodeTestSupport.hpp"
#include "kestrum/wire/ByteStream.hpp"
#include "kestrum/wire/JsonState.hpp"
#include "kestrum/node/KestrumNode.hpp"
#include "kestrum/wire/Serialization.hpp"
#include "kestrum/node/Store.hpp"
#include "kestrum/remote/Class.hpp"
#include "mirel/MirelConfigurationTypes.hpp"

using namespace kestrum;
using namespace mirel::configuration;
using namespace std::chrono_literals;

namespace {

// Works on whole records, arrays of records and bare enumerations alike, so a test can check the
// same bytes at each level of nesting.
template <class T>
std::vector<std::uint8_t> bytesOf(const T& value)
{
    return serializeToBuffer(value);
}

// The index comes from the proxy's own member table for T, so it depends on the proxy's type and
// not on what the server holds at that object. Several checks below rely on this.
template <class T>
std::uint64_t indexOf(const remote::Class<T>& proxy, const std::string& name)
{
    return proxy.memberMap().at(name).index();
}

} // namespace

TEST(MirelWire, RecordSizes)
{
    EXPECT_EQ(bytesOf(IOShape{}).size(), 4u);
    EXPECT_EQ(bytesOf(CNNLayerDestination{}).size(), 5u);
    EXPECT_EQ(bytesOf(CNNLayerDimensions{}).size(), 13u);
    // One byte more than the distinct members need, because off_channel is written twice.
    EXPECT_EQ(bytesOf(DVSLayerConfig{}).size(), 26u);
    EXPECT_EQ(bytesOf(ReadoutConfig{}).size(), 5u);
    EXPECT_EQ(bytesOf(TimingControlSRAM{}).size(), 3u);
    EXPECT_EQ(bytesOf(CNNLayerFactorySettings{}).size(), 12u);
    // Nine layer records of 12 bytes (108), sixteen two-byte neuron setups (32) and three more
    // bytes. Fixed-size arrays carry no element count.
    EXPECT_EQ(bytesOf(FactorySettings{}).size(), 143u);
    // Three pairs of a four-byte enumeration and a one-byte flag: 3 * (4 + 1).
    EXPECT_EQ(bytesOf(CNNLayerProbePoints{}).size(), 15u);
    EXPECT_EQ(bytesOf(BIST{}).size(), 4u);
    // The 15 bytes of probe points and three BIST records of 4 bytes each.
    EXPECT_EQ(bytesOf(CNNLayerDebugConfig{}).size(), 27u);
    EXPECT_EQ(bytesOf(DebugConfig{}).size(), 267u);
    // 30 fixed bytes and six tensors of one element each: 304 + 1 + 1 + 2 + 1 + 2 + 1.
    EXPECT_EQ(bytesOf(CNNLayerConfig{}).size(), 342u);
    // Nine layers of 342 bytes make 3078; the DVS layer (26), readout (5), factory settings (143)
    // and debug configuration (267) add 441.
    EXPECT_EQ(bytesOf(MirelConfiguration{}).size(), 3519u);

    // With no elements, each layer loses only its 1 + 1 + 2 + 1 + 2 + 1 = 8 bytes of tensor data,
    // so the total falls by 9 * 8 = 72, from 3519 to 3447. The other 304 tensor bytes per layer
    // are written even for an empty tensor.
    MirelConfiguration empty;
    for (auto& layer : empty.cnn_layers) {
        layer.weights = util::tensor::Array4Int8(0, 0, 0, 0);
        layer.weights_kill_bit = util::tensor::Array4Bool(0, 0, 0, 0);
        layer.biases = util::tensor::Array1Int16(0);
        layer.biases_kill_bit = util::tensor::Array1Bool(0);
        layer.neurons_initial_value = util::tensor::Array3Int16(0, 0, 0);
        layer.neurons_value_kill_bit = util::tensor::Array3Bool(0, 0, 0);
    }
    EXPECT_EQ(bytesOf(empty).size(), 3447u);
}

TEST(MirelWire, LayoutOfTheLayerAndTheRepeatedOffChannel)
{
    CNNLayerConfig layer;
    // Gives the bytes 7, 1, 0x02, 0x01, 4. The second destination is left at its defaults and
    // shows up as 0, 0, 0, 0, 1, so its last field starts at 1.
    layer.destinations[0] = {7, true, 0x0102, 4};
    layer.return_to_zero = false;
    layer.threshold_high = 0x0304;
    // A negative value pins the two's complement form: -2 goes out as 0xfe, 0xff.
    layer.threshold_low = -2;
    layer.monitor_enable = true;
    layer.dimensions.padding = {1, 2};
    const auto bytes = bytesOf(layer);
    // Little-endian portable archive; monitor_enable follows the thresholds.
    const std::vector<std::uint8_t> head{7, 1, 0x02, 0x01, 4, 0, 0, 0, 0, 1, 0, 0, 0x04, 0x03, 0xfe, 0xff, 1, 1, 2};
    // Only the first 19 bytes are compared, up to and including the padding.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + head.size()), head);

    DVSLayerConfig dvs;
    dvs.destinations[1] = {6, true};
    dvs.merge = true;
    dvs.on_channel = false;
    dvs.off_channel = true;
    dvs.mirror_diagonal = true;
    dvs.sensor_timing = 0x41;
    dvs.mirror = {false, true};
    // Destinations take bytes 0 to 3, merge 4, on_channel 5, off_channel both 6 and 7,
    // mirror_diagonal 8 and sensor_timing 12. The members not set above show their defaults, such
    // as 1, 1 for pooling and 127, 127 for cut.
    const std::vector<std::uint8_t> expected{0, 0, 6, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0x41, 0, 0, 0, 0, 0,
                                             1, 1, 127, 127, 0, 0, 0, 1};
    EXPECT_EQ(bytesOf(dvs), expected);

    // The second off_channel byte is read last and wins.
    auto differing = expected;
    // Byte 6 still says true and byte 7 now says false, a stream that writing a record cannot
    // produce, since both bytes come from one field.
    differing[7] = 0;
    DVSLayerConfig back;
    deserializeExactInto(differing, back);
    EXPECT_FALSE(back.off_channel);
    // Byte 8 still lands in mirror_diagonal, so the reader consumes both off_channel bytes.
    // Skipping one would shift every later member.
    EXPECT_TRUE(back.mirror_diagonal);
    EXPECT_EQ(back.destinations[1].layer, 6);
}

TEST(MirelWire, FactoryAndDebugPayloads)
{
    std::array<NeuronSetup, 16> readout{};
    // The cast is required: 2 * i is an int, and brace initialisation refuses to narrow it to a
    // byte. The last entry becomes {15, 30}, checked below as 0x0f, 0x1e.
    for (std::uint8_t i = 0; i < 16; ++i) readout[i] = {i, static_cast<std::uint8_t>(2 * i)};
    const auto neurons = bytesOf(readout);
    // Fatal on purpose: the iterators and indices below would run past the end of a shorter
    // buffer.
    ASSERT_EQ(neurons.size(), 32u);
    EXPECT_EQ(std::vector<std::uint8_t>(neurons.begin(), neurons.begin() + 6),
              (std::vector<std::uint8_t>{0, 0, 1, 2, 2, 4}));
    EXPECT_EQ(neurons[30], 0x0f);
    EXPECT_EQ(neurons[31], 0x1e);

    std::array<CNNLayerFactorySettings, 9> layers{};
    layers[0].enable_kernel_skip_memory_cell = true;
    layers[0].kernel = {1, 2, 3};
    layers[0].leak = {4, 5, 6};
    layers[0].neuron = {7, 8, 9};
    const auto settings = bytesOf(layers);
    ASSERT_EQ(settings.size(), 108u);
    EXPECT_EQ(std::vector<std::uint8_t>(settings.begin(), settings.begin() + 12),
              (std::vector<std::uint8_t>{1, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // The second layer was not touched, so this pins the defaults: three flags off, then 16, 16, 1
    // for each of kernel, leak and neuron.
    EXPECT_EQ(std::vector<std::uint8_t>(settings.begin() + 12, settings.begin() + 24),
              (std::vector<std::uint8_t>{0, 0, 0, 16, 16, 1, 16, 16, 1, 16, 16, 1}));

    // An enumeration travels as four little-endian bytes, whatever its number of values.
    EXPECT_EQ(bytesOf(ProbePointRouter2::C4ToC4), (std::vector<std::uint8_t>{0x0a, 0, 0, 0}));
    std::array<CNNLayerDebugConfig, 9> debugLayers{};
    debugLayers[4].kernel = {2, 1, 3, true};
    const auto debugBytes = bytesOf(debugLayers);
    ASSERT_EQ(debugBytes.size(), 243u);
    // Layer 4 starts at 27 * 4 = 108, and its kernel record follows 15 bytes of probe points, so
    // it occupies bytes 123 to 126.
    EXPECT_EQ(std::vector<std::uint8_t>(debugBytes.begin() + 27 * 4 + 15, debugBytes.begin() + 27 * 4 + 19),
              (std::vector<std::uint8_t>{2, 1, 3, 1}));

    CNNLayerDebugConfig debug;
    debug.probe_points = {KernelSectionProbePoint::CompressBlockA, true, NeuronProbePoint::RWBlockA1, false,
                          LeakProbePoint::LeakEventCompress, true};
    debug.neuron = {1, 2, 3, true};
    // Each probe point is a four-byte value followed by its flag, which ends at byte 14. The
    // kernel and leak tests then keep their default 0, 0, 1, 0, and the neuron test closes the
    // record with 1, 2, 3, 1.
    EXPECT_EQ(bytesOf(debug), (std::vector<std::uint8_t>{14, 0, 0, 0, 1, 2, 0, 0, 0, 0, 15, 0, 0, 0, 1, 0, 0, 1, 0,
                                                         0, 0, 1, 0, 1, 2, 3, 1}));
}

TEST(MirelWire, EnumerationValuesNamingNoEnumeratorAreRefused)
{
    CNNLayerProbePoints points;
    auto bytes = bytesOf(points);
    // This is the low byte of the first enumeration. Valid values run from 0 to 15, so 16 is the
    // first one out of range.
    bytes[0] = 16; // KernelSectionProbePoint has 16 values
    CNNLayerProbePoints back;
    EXPECT_ANY_THROW(deserializeExactInto(bytes, back));
    // The refused value must not have been stored in the target before the throw.
    EXPECT_EQ(back.kernel, KernelSectionProbePoint::Disabled);
}

namespace {
// The * leaves the choice of port to the system, so the client has to ask the server for its
// actual endpoints.
const std::string anyPort = "tcp://127.0.0.1:*";
constexpr std::uint64_t serverId = 1;

// Members are destroyed in reverse order of declaration: the client goes before the server it
// talks to, and the deadlines stay in force until both are gone.
struct MirelRemote : ::testing::Test {
    const remote::ScopedDeadlines deadlines{{5s, 5s, 5s}};
    ServerNode server{anyPort, anyPort, serverId};
    std::unique_ptr<ClientNode> client;

    void SetUp() override
    {
        auto configuration = std::make_unique<MirelConfiguration>();
        // The leading typed zero is the fill value and the other four arguments are the extents.
        // The values assigned next must number 2 * 1 * 1 * 2 = 4 to match them.
        configuration->cnn_layers[1].weights = util::tensor::Array4Int8(std::int8_t{0}, 2, 1, 1, 2);
        configuration->cnn_layers[1].weights.values = {1, 2, 3, 4};
        configuration->debug_config.router2 = ProbePointRouter2::C5ToC6;
        // Insertion order fixes the object numbers the tests use: configuration 0, dvs 1, factory
        // 2, debug 3. Inserting anything earlier would renumber them. The store takes ownership,
        // so the record has to be filled in before this call.
        server.store().insert("configuration", std::move(configuration));
        server.store().insert("dvs", std::make_unique<DVSLayerConfig>());
        server.store().insert("factory", std::make_unique<FactorySettings>());
        server.store().insert("debug", std::make_unique<CNNLayerDebugConfig>());
        // Created after the inserts, with a node id different from the server's.
        client = std::make_unique<ClientNode>(server.receiverEndpoint(), server.senderEndpoint(), 2);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // client without content.
        ASSERT_TRUE(nodetest::requestContent(*client, serverId)) << "no content from the server";
    }

    // T is the caller's statement of what the object is; nothing here compares it with the stored
    // type. To read or write, it has to match the insertion at that number.
    template <class T>
    remote::Class<T> proxy(std::uint64_t object) const
    {
        return {client->channelHandle(), StoreRef{serverId, object}};
    }
};
} // namespace

TEST_F(MirelRemote, MemberIndicesCountEveryRow)
{
    const auto dvs = proxy<DVSLayerConfig>(1);
    // The rows run from 0 to 18, which makes 19, but off_channel holds two of them and the map has
    // one entry per name.
    EXPECT_EQ(dvs.memberMap().size(), 18u); // one entry per name
    // The name off_channel resolves to its first row, 3. The repeat occupies row 4, so
    // mirror_diagonal is 5 and everything after it sits one higher than a count of distinct names
    // would give.
    const std::pair<const char*, std::uint64_t> dvsRows[] = {
        {"destinations", 0}, {"merge", 1},          {"on_channel", 2},   {"off_channel", 3},
        {"mirror_diagonal", 5}, {"pass_sensor_events", 6}, {"monitor_enable", 7}, {"monitor_sensor_enable", 8},
        {"sensor_timing", 9}, {"current_control_p3", 10}, {"current_control_p7", 14}, {"pooling", 15},
        {"cut", 16},         {"origin", 17},        {"mirror", 18}};
    for (const auto& [name, index] : dvsRows) EXPECT_EQ(indexOf(dvs, name), index) << name;

    // Object 0 is really the whole configuration. That does no harm here because only indices are
    // looked up, which come from the type alone; the same holds for the other mismatched proxies
    // below.
    const auto layer = remote::Class<CNNLayerConfig>(client->channelHandle(), StoreRef{serverId, 0});
    const std::pair<const char*, std::uint64_t> layerRows[] = {
        {"destinations", 0}, {"return_to_zero", 1}, {"leak_enable", 2},         {"threshold_high", 3},
        {"threshold_low", 4}, {"monitor_enable", 5}, {"dimensions", 6},         {"weights", 7},
        {"weights_kill_bit", 8}, {"biases", 9},      {"biases_kill_bit", 10},   {"neurons_initial_value", 11},
        {"neurons_value_kill_bit", 12}};
    for (const auto& [name, index] : layerRows) EXPECT_EQ(indexOf(layer, name), index) << name;

    const auto factory = proxy<FactorySettings>(2);
    EXPECT_EQ(indexOf(factory, "readout"), 2u);
    EXPECT_EQ(indexOf(factory, "io_drive_strength"), 3u);
    EXPECT_EQ(indexOf(factory, "monitor_input_enable"), 4u);
    const auto layerFactory = remote::Class<CNNLayerFactorySettings>(client->channelHandle(), StoreRef{serverId, 2});
    EXPECT_EQ(indexOf(layerFactory, "enable_neuron_skip_memory_defect"), 2u);
    EXPECT_EQ(indexOf(layerFactory, "neuron"), 5u);

    // The two debug records name members alike: each counts its own rows.
    const auto debug = proxy<CNNLayerDebugConfig>(3);
    EXPECT_EQ(indexOf(debug, "probe_points"), 0u);
    EXPECT_EQ(indexOf(debug, "kernel"), 1u);
    EXPECT_EQ(indexOf(debug, "neuron"), 3u);
    const auto whole = remote::Class<DebugConfig>(client->channelHandle(), StoreRef{serverId, 0});
    EXPECT_EQ(indexOf(whole, "readout"), 2u);
    EXPECT_EQ(indexOf(whole, "router3"), 6u);
    const auto points = remote::Class<CNNLayerProbePoints>(client->channelHandle(), StoreRef{serverId, 0});
    // Values and flags alternate in this record, so the third probe point is row 4 and not row 2.
    EXPECT_EQ(indexOf(points, "leak"), 4u);
    const auto root = proxy<MirelConfiguration>(0);
    EXPECT_EQ(indexOf(root, "debug_config"), 4u);
    const auto dimensions = remote::Class<CNNLayerDimensions>(client->channelHandle(), StoreRef{serverId, 0});
    EXPECT_EQ(indexOf(dimensions, "output_shape"), 4u);
    const auto destination = remote::Class<CNNLayerDestination>(client->channelHandle(), StoreRef{serverId, 0});
    EXPECT_EQ(indexOf(destination, "pooling"), 3u);
}

TEST_F(MirelRemote, ServedRecordsAreWrittenAndReadMemberByMember)
{
    const auto dvs = proxy<DVSLayerConfig>(1);
    dvs.memberMap().at("off_channel").set(false);
    dvs.memberMap().at("mirror").set(util::Vec2<bool>{true, false});
    EXPECT_FALSE(dvs.memberMap().at("off_channel").get<bool>());
    // Never written, so it still has its default: the write to off_channel did not spill into the
    // row after the repeated one.
    EXPECT_FALSE(dvs.memberMap().at("mirror_diagonal").get<bool>());
    EXPECT_EQ(dvs.memberMap().at("mirror").get<util::Vec2<bool>>(), (util::Vec2<bool>{true, false}));

    const auto factory = proxy<FactorySettings>(2);
    std::array<NeuronSetup, 16> readout{};
    readout[15] = {1, 2};
    // readout is a single member, so changing one neuron's setup means sending all sixteen.
    factory.memberMap().at("readout").set(readout);
    const auto neurons = factory.memberMap().at("readout").get<std::array<NeuronSetup, 16>>();
    EXPECT_EQ(neurons[15].reset_delay, 2);

    const auto debug = proxy<CNNLayerDebugConfig>(3);
    debug.memberMap().at("neuron").set(BIST{1, 2, 3, true});
    EXPECT_EQ(debug.memberMap().at("neuron").get<BIST>().read_timing, 3);
    // The kernel test keeps its default read timing of 1, which shows that the write to neuron
    // reached only its own row.
    EXPECT_EQ(debug.memberMap().at("kernel").get<BIST>().read_timing, 1);

    // Tensors travel as tensors, not as nested lists.
    const auto root = proxy<MirelConfiguration>(0);
    const auto layers = root.memberMap().at("cnn_layers").getBoxed<std::array<CNNLayerConfig, 9>>();
    EXPECT_EQ((*layers)[1].weights.dimensions, (std::array<std::uint64_t, 4>{2, 1, 1, 2}));
    EXPECT_EQ((*layers)[1].weights.values, (std::vector<std::int8_t>{1, 2, 3, 4}));
}

TEST_F(MirelRemote, AWholeConfigurationIsWrittenAndReadBack)
{
    // One value or more is changed in each of the five members, so each write below carries
    // something to compare.
    MirelConfiguration sent;
    sent.cnn_layers[8].neurons_initial_value = util::tensor::Array3Int16(std::int16_t{-7}, 2, 3, 4);
    // Only the comparison of stored forms at the end can notice a loss here, as equality passes
    // over kill bits.
    sent.cnn_layers[8].neurons_value_kill_bit = util::tensor::Array3Bool(true, 2, 3, 4);
    sent.dvs_layer.off_channel = false;
    sent.readout.threshold = 999;
    sent.factory_settings.cnn_layers_settings[3].leak.clock_setup = 3;
    sent.debug_config.cnn_layers_config[7].probe_points.neuron = NeuronProbePoint::SpikeHeaderB;
    sent.debug_config.router0 = ProbePointRouter0::IIToDVSPre;

    const auto root = proxy<MirelConfiguration>(0);
    const auto layers = std::make_unique<std::array<CNNLayerConfig, 9>>(sent.cnn_layers);
    // The server's layer 1 still holds the four weights from SetUp, while the sent one has a
    // single default element. The final comparison therefore also shows that a write replaces a
    // member whole instead of merging into it.
    root.memberMap().at("cnn_layers").set(*layers);
    root.memberMap().at("dvs_layer").set(sent.dvs_layer);
    root.memberMap().at("readout").set(sent.readout);
    root.memberMap().at("factory_settings").set(sent.factory_settings);
    root.memberMap().at("debug_config").set(sent.debug_config);

    // Starts from defaults and is filled only by reads from the server, so nothing of the sent
    // record can reach it locally.
    auto back = std::make_unique<MirelConfiguration>();
    back->cnn_layers = *root.memberMap().at("cnn_layers").getBoxed<std::array<CNNLayerConfig, 9>>();
    back->dvs_layer = root.memberMap().at("dvs_layer").get<DVSLayerConfig>();
    back->readout = root.memberMap().at("readout").get<ReadoutConfig>();
    back->factory_settings = root.memberMap().at("factory_settings").get<FactorySettings>();
    back->debug_config = root.memberMap().at("debug_config").get<DebugConfig>();
    // Equality leaves out kill bits and settings: compare the stored forms too.
    EXPECT_TRUE(*back == sent);
    EXPECT_EQ(saveStateToJSON(*back), saveStateToJSON(sent));
}
