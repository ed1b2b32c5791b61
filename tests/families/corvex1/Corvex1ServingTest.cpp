// A corvex1 board held by a store and served message by message: the model's methods, the
// hops to its source node, board interface and generators, the rates as a whole value, the
// byte counts of the messages and their answers, and the failures, which end their message
// with an error and change nothing.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "corvex1/Corvex1BoardTypes.hpp"
#include "corvex1/emulation/PluggedCorvex1Board.hpp"
#include "emulation/EmulatedBus.hpp"
#include "graph/BufferSinkNode.hpp"
#include "kestrum/node/Invoker.hpp"
#include "kestrum/wire/MessageSerialization.hpp"
#include "kestrum/node/RemoteCall.hpp"
#include "kestrum/node/Store.hpp"
#include "kestrum/remote/Element.hpp"
#include "kestrum/remote/MemberFunction.hpp"

using namespace kestrum;
using namespace corvex1;
namespace {

// One accessor hop of a hand-made nested call: function row `row` with its arguments.
using Hop = std::function<remote::Element(const remote::Element&)>;
template <class... Args>
Hop hop(std::uint64_t row, Args... args)
{
    return [=](const remote::Element& parent) { return remote::Element(parent, row, std::make_tuple(args...)); };
}

// The Call a proxy on `path` from `ref` sends for a final message, as its element folds it.
messages::Call makeNestedCall(const StoreRef& ref, const std::vector<Hop>& path, StoreCommand command,
                              std::uint64_t index, const Buffer& payload = {})
{
    std::optional<remote::Element> element(std::in_place, remote::ChannelHandle(), ref);
    for (const auto& step : path) {
        auto next = step(*element);
        element.emplace(std::move(next));
    }
    messages::Call inner;
    inner.header = messages::Header{0, ref.storeId, ref.objId, command, index};
    inner.buffer = payload;
    return element->internalCall().withInternalMessage(std::move(inner));
}

const std::string theUuid = "00000000-0000-0000-0000-00000000002a"; // 36 characters
constexpr std::size_t uuidBytes = 8 + 36;

struct Served : ::testing::Test {
    Served()
    {
        Corvex1Model::startupPause = std::chrono::milliseconds(0);
        plugged = std::make_unique<emulated::PluggedCorvex1Board>(emulated::plugCorvex1Board("cvx-served"));
        ref = store.insert("board", std::make_unique<Corvex1Model>(device::DeviceInfo{}));
        model = store.get<Corvex1Model>(ref.objId);
        plugged->clearConfigTriples();
    }
    ~Served() override { emulation::EmulatedBus::instance().unplugAll(); }

    // Applies one message as the dispatcher would, the caller trailer appended; false
    // when its handling failed.
    bool send(const messages::Call& call, bool withTrailer = true)
    {
        Buffer payload = call.buffer;
        if (withTrailer) appendArgsToBuffer(payload, std::uint64_t{2}, theUuid);
        lastPayloadSize = payload.size();
        try {
            store.receiveMsg(call.header, payload);
            return true;
        } catch (const std::exception& e) {
            lastError = e.what();
            return false;
        }
    }
    // The one answer queued since the last look, whole.
    Buffer answer()
    {
        auto m = channel.tryReceive();
        EXPECT_TRUE(m.has_value());
        if (!m) return {};
        auto r = std::get<messages::Response>(std::move(*m));
        EXPECT_EQ(r.destination, 2u);
        return r.buffer;
    }
    bool nothingQueued() { return !channel.tryReceive().has_value(); }

    MessageChannel channel;
    Store store{channel, 1};
    std::unique_ptr<emulated::PluggedCorvex1Board> plugged;
    StoreRef ref;
    Corvex1Model* model = nullptr;
    std::size_t lastPayloadSize = 0;
    std::string lastError;
};

template <class T>
T valueAfterUuid(const Buffer& answer)
{
    auto [text, stream] = splitUUIDAndResponse(answer);
    EXPECT_EQ(text, theUuid);
    return deserializeElement<T>(stream);
}
} // namespace

TEST_F(Served, CallsAndHopsAreAnsweredWithTheirByteCounts)
{
    // A direct call of an accessor is answered empty and runs nothing.
    ASSERT_TRUE(send(makeCall(ref, 8)));
    EXPECT_EQ(answer().size(), uuidBytes);

    ASSERT_TRUE(send(makeNestedCall(ref, {hop(8)}, StoreCommand::call, 7)));
    EXPECT_EQ(answer().size(), uuidBytes + 1);

    ASSERT_TRUE(send(makeNestedCall(ref, {hop(9)}, StoreCommand::call, 15)));
    auto reply = answer();
    EXPECT_EQ(reply.size(), uuidBytes + 4);
    EXPECT_EQ(valueAfterUuid<FpgaModuleType>(reply), FpgaModuleType::SpikeGenerator);
    ASSERT_TRUE(send(makeNestedCall(ref, {hop(8)}, StoreCommand::call, 0)));
    EXPECT_EQ(valueAfterUuid<FpgaModuleType>(answer()), FpgaModuleType::PoissonGenerator);

    // setIsi(5) on the spike generator: 92 bytes of payload, the uuid alone back.
    const auto setIsi = makeNestedCall(ref, {hop(9)}, StoreCommand::call, 6, serializeToBuffer(std::int32_t{5}));
    EXPECT_EQ(setIsi.header.command, StoreCommand::internal);
    EXPECT_EQ(setIsi.header.index, 9u);
    ASSERT_TRUE(send(setIsi));
    EXPECT_EQ(lastPayloadSize, 92u);
    EXPECT_EQ(answer().size(), uuidBytes);
    EXPECT_EQ(plugged->configTriples(), (std::vector<std::int64_t>{16, 4, 5}));
    EXPECT_EQ(model->getFpgaSpikeGen().getIsi(), 5);

    // The board interface through its hop: chip 7 selects nothing.
    ASSERT_TRUE(send(makeNestedCall(ref, {hop(7)}, StoreCommand::call, 0,
                                    serializeToBuffer(std::uint8_t{7}, std::uint8_t{10}))));
    answer();
    EXPECT_EQ(plugged->configTriples(), (std::vector<std::int64_t>{16, 4, 5, 12, 0, 10}));
}

TEST_F(Served, TheRatesAreReadAndReplacedWholeWithoutWritingTheBoard)
{
    ASSERT_TRUE(send(makeNestedCall(ref, {hop(8), hop(4)}, StoreCommand::get, remote::wholeValueIndex)));
    auto reply = answer();
    EXPECT_EQ(reply.size(), uuidBytes + 8 + 8192);
    EXPECT_EQ(valueAfterUuid<std::vector<double>>(reply), std::vector<double>(1024, 0.0));

    const auto writes = plugged->poissonRateWrites();
    ASSERT_TRUE(send(makeNestedCall(ref, {hop(8), hop(4)}, StoreCommand::set, remote::wholeValueIndex,
                                    serializeToBuffer(std::vector<double>(1024, 1.5))),
                     false));
    EXPECT_TRUE(nothingQueued());
    EXPECT_EQ(model->getPoissonGen().getPoissonRateHz(700), 1.5);

    const auto refused = invoker::refusedSets();
    EXPECT_FALSE(send(makeNestedCall(ref, {hop(8), hop(4)}, StoreCommand::set, remote::wholeValueIndex,
                                     serializeToBuffer(std::vector<double>(1000, 3.0))),
                      false));
    EXPECT_EQ(invoker::refusedSets(), refused + 1);
    EXPECT_EQ(model->getPoissonGen().getPoissonRatesHz(), std::vector<double>(1024, 1.5));
    EXPECT_EQ(plugged->poissonRateWrites(), writes);
    EXPECT_TRUE(nothingQueued());
}

TEST_F(Served, FailuresEndTheirMessageAndChangeNothing)
{
    const struct {
        const char* what;
        messages::Call call;
        std::string error;
    } cases[] = {
        {"call past the table", makeCall(ref, 10), "10"},
        {"hop past the table", makeNestedCall(ref, {hop(10)}, StoreCommand::call, 0), "10"},
        // The configuration a hop through a method carries is never applied.
        {"hop through applyConfiguration",
         [&] {
             auto changed = model->getConfiguration();
             changed.chips[0].cores[0].neurons[0].synapses[0].listenNeuronId = 9;
             return makeNestedCall(ref, {hop(1, changed)}, StoreCommand::call, 0);
         }(),
         "applyConfiguration"},
        {"a chip id the model refuses",
         makeCall(ref, 2, model->getConfiguration(), std::uint8_t{7}), "Bad chipId argument (7) to getCmdChipId"},
        {"a bias name the model refuses",
         makeCall(ref, 4, [] { Corvex1Parameter p; p.paramName = "NOPE"; return p; }(), std::uint8_t{0},
                  std::uint8_t{0}),
         "there is no parameter name called NOPE"},
        {"rate of neuron 1024", makeNestedCall(ref, {hop(8)}, StoreCommand::call, 1,
                                               serializeToBuffer(std::uint64_t{1024}, 1.0)),
         "neuronId cannot be larger than1023"},
        {"event of alternative 2", makeNestedCall(ref, {hop(6)}, StoreCommand::call, 0,
                                                  serializeToBuffer(std::uint64_t{1}, std::int32_t{2},
                                                                    std::uint32_t{0})),
         ""},
        {"short payload", [&] {
             auto call = makeCall(ref, 1);
             call.buffer = serializeToBuffer(std::uint64_t{4});
             return call;
         }(), ""},
    };
    graph::nodes::BufferSinkNode<Corvex1Event> sink;
    ASSERT_TRUE(model->getSourceNode().addDestination(sink.getInputChannel()));
    for (const auto& c : cases) {
        EXPECT_FALSE(send(c.call)) << c.what;
        EXPECT_NE(lastError.find(c.error), std::string::npos) << c.what << ": " << lastError;
        EXPECT_TRUE(nothingQueued()) << c.what;
    }
    EXPECT_TRUE(plugged->configTriples().empty());
    EXPECT_EQ(plugged->wordSends(), 0u);
    EXPECT_EQ(model->getConfiguration().chips[0].cores[0].neurons[0].synapses[0].listenNeuronId, 0);
    EXPECT_TRUE(sink.getEvents().empty());

    // The node goes on serving; an empty write is answered and forwards nothing.
    ASSERT_TRUE(send(makeNestedCall(ref, {hop(6)}, StoreCommand::call, 0,
                                    serializeToBuffer(std::vector<Corvex1Event>{}))));
    EXPECT_EQ(answer().size(), uuidBytes);
    EXPECT_TRUE(sink.getEvents().empty());
}
