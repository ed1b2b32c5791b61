// An arbel dev kit held by a server node and called on the wire from a client node: the
// board's and daughter board's rows by index, accessor calls answered without running,
// hops reaching their objects by either road, and failed messages answered with their
// error while the node goes on with the next.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "NodeTestSupport.hpp"
#include "arbel/ArbelDaughterBoard.hpp"
#include "arbel/ArbelKitTypes.hpp"
#include "arbel/emulation/ChipHandle.hpp"
#include "boards/motherboard/MotherBoard.hpp"
#include "emulation/PluggedFx3Board.hpp"
#include "kestrum/wire/BoxedPtr.hpp"
#include "kestrum/node/KestrumNode.hpp"
#include "kestrum/node/RemoteCall.hpp"
#include "kestrum/node/Store.hpp"
#include "kestrum/remote/Deadlines.hpp"

using namespace std::chrono_literals;
using namespace arbel;
using kestrum::StoreCommand;
using nodetest::callAndWait;
using nodetest::callError;
using nodetest::hop;
using nodetest::makeNestedCall;
using Kit = motherBoard::MotherBoard<ArbelDaughterBoard>;

namespace {

// Each test puts a kit, opened on an emulated plugged board, into a server node's store and calls
// it from a client node over TCP, naming functions by table row. A call carries a path of hops,
// each leading from one object to the next, then a command for the last object reached. The
// fixture keeps a direct pointer to the served daughter board, so a test can compare what the wire
// answered with the state left in the process. Replies are awaited before that state is read.
constexpr std::uint64_t ServerId = 3;
const std::uint8_t slot0 = 0;
// The fixture opens the kit with one daughter board, so slot 7 is past the end. Calling the
// accessor with it is still answered, but hopping through it fails, because only a hop runs the
// accessor.
const std::uint8_t slot7 = 7;

// Rows of the tables, by the position the wire carries.
constexpr std::uint64_t boardDaughterBoard = 11, boardRows = 13;
// The names ending in Rows are table sizes, so each is also the first index past its table: with 9
// rows, 0 to 8 are valid and 9 is refused. A row added to or moved in a served table changes these
// numbers.
constexpr std::uint64_t dbModel = 0, dbSinkNode = 1, dbSourceNode = 2, dbIoModule = 3, dbReadPower = 7, dbRows = 9;
constexpr std::uint64_t moduleCheck = 6, moduleRows = 14;
constexpr std::uint64_t modelApply = 0, modelGetConfiguration = 1, modelSinkNode = 4, modelRows = 5;
constexpr std::uint64_t sinkInput = 1, nodeRows = 2;

// Member order matters: the client is built from the endpoints of the server, so the server must
// be declared before it.
struct Served : ::testing::Test {
    // Declared first, so it is constructed before the nodes and destroyed after them.
    const kestrum::remote::ScopedDeadlines deadlines{{5s, 5s, 5s}};
    emulation::PluggedFx3Board plugged = emulation::plugFx3Board(0x04B4, 0x5BC2, "ARBEL-SERVED", 5);
    // The wildcard ports let the system pick free ones; the client then asks the server for the
    // endpoints actually bound.
    kestrum::ServerNode server{"tcp://127.0.0.1:*", "tcp://127.0.0.1:*", ServerId};
    kestrum::ClientNode client{server.receiverEndpoint(), server.senderEndpoint(), 6};
    kestrum::StoreRef kit;
    // Not owned. It points into the kit held by the server's store and is good only while the kit
    // stays there.
    ArbelDaughterBoard* board = nullptr;

    void SetUp() override
    {
        // The serial number, bus and address come from the emulated device, so the kit opens that
        // one.
        device::DeviceInfo info(plugged.serialNumber(), plugged.busNumber(), plugged.deviceAddress(), 0,
                                ARBEL_BOARD_NAME);
        info.daughter_board_num = 1;
        auto opened = std::make_unique<Kit>(info);
        // Taken before the kit is handed over. Moving the unique_ptr passes on ownership without
        // moving the kit, so the pointer stays good after the insert.
        board = &opened->getDaughterBoard(0);
        board->setPowerUpPause(0ms);
        // Two seconds is shorter than the five-second deadlines set for the nodes.
        board->getIoModule().setCheckDeadline(2000ms);
        kit = server.store().insert("kit", std::move(opened));
        // Asking over the wire shows that client and server are connected before a test body runs;
        // a failed ASSERT here skips the body.
        const auto content = nodetest::requestContent(client, ServerId);
        ASSERT_TRUE(content);
        ASSERT_EQ(content->size(), 1u);
        EXPECT_EQ(content->front().typeName, "motherBoard::MotherBoard_arbel_arbel_daughter_board");
    }
    void TearDown() override
    {
        // The server closes while the device is still plugged in, so no call is being served when
        // the device goes away.
        server.close();
        plugged.unplug();
    }
    // Builds a call whose path starts at the daughter board in the given slot. For example,
    // onBoard(slot0, {hop(3)}, call, 6) hops through kit row 11 with slot 0, then board row 3, and
    // calls row 6 of the object reached there.
    kestrum::messages::Call onBoard(std::uint8_t slot, std::vector<nodetest::Hop> more, StoreCommand command,
                                    std::uint64_t index, const kestrum::Buffer& payload = {})
    {
        std::vector<nodetest::Hop> path{hop(boardDaughterBoard, slot)};
        path.insert(path.end(), more.begin(), more.end());
        return makeNestedCall(kit, path, command, index, payload);
    }
};

} // namespace

TEST_F(Served, AccessorCallsAreAnsweredWithoutRunningThem)
{
    // A slot past the daughter boards: the call is answered, the accessor not run.
    callAndWait<void>(client, kestrum::makeCall(kit, boardDaughterBoard, slot7));
    // getModel called, not hopped through: answered, and no model is made.
    callAndWait<void>(client, onBoard(slot0, {}, StoreCommand::call, dbModel));
    callAndWait<void>(client, onBoard(slot0, {}, StoreCommand::call, dbIoModule));
    // Had the call to row 0 run getModel, the board would have a model by now.
    EXPECT_FALSE(board->hasModel());

    // Unlike the accessors, this row returns a value, so the reply must decode to a vector, here
    // an empty one.
    EXPECT_TRUE(callAndWait<std::vector<event::Measurement>>(client, onBoard(slot0, {}, StoreCommand::call, dbReadPower))
                    .empty());
    // Here the module's accessor is a hop, so it does run, and the check is called on the module
    // it returns. That path builds no model either.
    EXPECT_TRUE(callAndWait<bool>(client, onBoard(slot0, {hop(dbIoModule)}, StoreCommand::call, moduleCheck)));
    EXPECT_FALSE(board->hasModel());
}

TEST_F(Served, BothRoadsToTheSinkNodeReachOneNodeAndTheFirstHopBuildsTheModel)
{
    // The short road: daughter board, sink node, then its input row. No earlier call asked for the
    // model, so this hop has to create it.
    const auto viaBoard =
        callAndWait<kestrum::BoxedPtr>(client, onBoard(slot0, {hop(dbSinkNode)}, StoreCommand::call, sinkInput));
    // Must be checked before getModel is called below, as that call could build the model itself
    // and hide a hop that had not.
    EXPECT_TRUE(board->hasModel());
    auto& model = board->getModel();
    // The long road goes through the model to its sink node. Equal addresses in the two replies
    // mean that both roads end at the same node.
    const auto viaModel = callAndWait<kestrum::BoxedPtr>(
        client, onBoard(slot0, {hop(dbModel), hop(modelSinkNode)}, StoreCommand::call, sinkInput));
    EXPECT_EQ(viaBoard.address, viaModel.address);
    EXPECT_EQ(&board->getModel(), &model) << "built once";
    // The address sent over the wire is also the one the node gives when asked directly in this
    // process.
    EXPECT_EQ(viaBoard.address, model.getSinkNode().getInput().address);

    // The model's configuration by its row, the default before any is applied.
    const auto configuration = callAndWait<configuration::ArbelConfiguration>(
        client, onBoard(slot0, {hop(dbModel)}, StoreCommand::call, modelGetConfiguration));
    EXPECT_EQ(configuration.reservoir.weights.values, configuration::ArbelConfiguration{}.reservoir.weights.values);
}

TEST_F(Served, FailedMessagesAreAnsweredWithTheirErrorAndTheNextIsServed)
{
    // The same slot that was harmless as the target of a call is an error as a hop, since the path
    // needs the board itself. The accessor's own message comes back unchanged.
    EXPECT_EQ(callError<std::vector<event::Measurement>>(client, onBoard(slot7, {}, StoreCommand::call, dbReadPower)),
              "Daughter board id exceeds the limit.");

    // A hop or a call past each table, and a member read of an object without members.
    struct Past {
        // A fragment of the expected error, naming the step that failed, the index sent and the
        // size of the table.
        const char* what;
        kestrum::messages::Call call;
    };
    // Nearly every case sends an index equal to the table's size, the smallest one that is out of
    // range. Where the bad index is in a hop, the final row 0 is never reached, so its value does
    // not matter. The last case reads member 0 of a type that has none.
    const std::vector<Past> past{
        {"internal with function index 13, but motherBoard::MotherBoard_arbel_arbel_daughter_board has 13 functions",
         makeNestedCall(kit, {hop(boardRows)}, StoreCommand::call, 0)},
        {"internal with function index 9, but arbel::ArbelDaughterBoard has 9",
         onBoard(slot0, {hop(dbRows)}, StoreCommand::call, 0)},
        {"internal with function index 14, but arbel::TolvaneModule has 14",
         onBoard(slot0, {hop(dbIoModule), hop(moduleRows)}, StoreCommand::call, 0)},
        {"internal with function index 5, but arbel::ArbelModel has 5",
         onBoard(slot0, {hop(dbModel), hop(modelRows)}, StoreCommand::call, 0)},
        {"internal with function index 2, but BasicSinkNode_arbel_event_input_event has 2",
         onBoard(slot0, {hop(dbSinkNode), hop(nodeRows)}, StoreCommand::call, 0)},
        {"internal with function index 2, but BasicSourceNode_arbel_event_output_event has 2",
         onBoard(slot0, {hop(dbSourceNode), hop(nodeRows)}, StoreCommand::call, 0)},
        {"call with function index 13, but motherBoard::MotherBoard_arbel_arbel_daughter_board has 13",
         kestrum::makeCall(kit, boardRows)},
        {"call with function index 9, but arbel::ArbelDaughterBoard has 9",
         onBoard(slot0, {}, StoreCommand::call, dbRows)},
        {"get with member index 0, but arbel::ArbelDaughterBoard has 0 members",
         onBoard(slot0, {}, StoreCommand::get, 0)},
    };
    for (const auto& [what, call] : past) {
        const auto error = callError<void>(client, call);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test; the fragment may stand anywhere after it.
        EXPECT_EQ(error.rfind("Tuple index out of range!", 0), 0u) << error;
        EXPECT_NE(error.find(what), std::string::npos) << error;
    }
    // A hop through a row that leads nowhere runs nothing.
    EXPECT_NE(callError<void>(client, makeNestedCall(kit, {hop(10)}, StoreCommand::call, 0))
                  .find("Cannot hop through row 10 (\"read_write\")"),
              std::string::npos);

    // An invalid configuration: its whole report, and nothing applied.
    configuration::ArbelConfiguration invalid;
    invalid.reservoir.neurons.clear();
    std::ostringstream report;
    // Validating locally proves that the configuration is invalid and yields the exact text that
    // the server's answer is compared with.
    ASSERT_FALSE(configuration::validate(invalid, report));
    EXPECT_EQ(callError<void>(client, onBoard(slot0, {hop(dbModel)}, StoreCommand::call, modelApply,
                                              kestrum::serializeToBuffer(invalid))),
              report.str());

    // The node went on.
    EXPECT_TRUE(callAndWait<std::vector<event::Measurement>>(client, onBoard(slot0, {}, StoreCommand::call, dbReadPower))
                    .empty());
}
