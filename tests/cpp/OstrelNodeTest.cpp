// The device-server node in this process, reached from a client node through the
// device controller's proxy, with the fake board types of the device tests.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "DeviceFakes.hpp"
#include "NodeTestSupport.hpp"
#include "deviceserver/DeviceController.hpp"
#include "deviceserver/DirectOpeners.hpp"
#include "deviceserver/OstrelNode.hpp"
#include "kestrum/node/KestrumNode.hpp"
#include "kestrum/node/RemoteCall.hpp"
#include "kestrum/node/Store.hpp"
#include "kestrum/remote/Class.hpp"
#include "kestrum/remote/Deadlines.hpp"

using namespace std::chrono_literals;
using device::DeviceInfo;
using device::OpenedDevice;
using fakes::board;
using fakes::boardLog;

namespace {
// Node id of the servers built here and the first half of the StoreRef a client addresses:
// {serverId, 0} is the device controller.
constexpr std::uint64_t serverId = 4;

// The corvex2 stack's row gets an opener, as a family would file it; the other rows have none.
void openFakeStack(kestrum::Store& store, std::uint32_t bus, std::uint32_t address, std::uint32_t chips)
{
    store.insert("Stack", std::make_unique<fakes::FakeBoard>(board(bus, address, fakes::alpha, std::to_string(chips))));
}
// Filed at namespace scope, so the row has this opener for the whole test process, whichever test
// runs.
OSTREL_REGISTER_OPENER(fakeStack, "open_corvex2_stack", &openFakeStack);
// And its id row the ids a family would file; the dev board's id row has none.
OSTREL_REGISTER_USB_IDS(fakeStack, "get_corvex2_stack_vid_and_pid", 0x1234, 0xABCD);
// Files the same row a second time. The id test expects 0x1234/0xABCD, so this pair must stay
// below the other one: the earlier filing is the one that counts.
OSTREL_REGISTER_USB_IDS(secondFakeStack, "get_corvex2_stack_vid_and_pid", 0x4321, 0xDCBA);

// Member order matters here. The deadlines are in place before any call, the server is up before
// the client reads its endpoints, and the content request and the proxy need the client.
// Destruction runs the other way, so the client goes before its server.
struct DeviceServer : ::testing::Test {
    const kestrum::remote::ScopedDeadlines deadlines{{5s, 5s, 5s}};
    // The * lets the system pick free ports, so the real addresses are known only from
    // receiverEndpoint() and senderEndpoint().
    std::unique_ptr<OstrelNode> server =
        std::make_unique<OstrelNode>("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", serverId);
    kestrum::ClientNode client{server->receiverEndpoint(), server->senderEndpoint(), 5};
    // Runs while the fixture is being constructed, where an ASSERT cannot stop the test, so SetUp
    // checks the result.
    std::optional<std::vector<kestrum::ElementDescription>> content = nodetest::requestContent(client, serverId);
    kestrum::remote::Class<device::DeviceController> controller{client.channelHandle(), kestrum::StoreRef{serverId, 0}};

    void SetUp() override
    {
        // Listings and log are shared by all tests in the process. They are reset here and not at
        // the end of a test, because a board still open is destroyed with the fixture, after the
        // test body has finished.
        fakes::listings().clear();
        boardLog() = {};
        ASSERT_TRUE(content) << "no content from the device server";
    }

    const kestrum::remote::MemberFunction& method(const std::string& name) const
    {
        return controller.methodMap().at(name);
    }
    std::vector<DeviceInfo> unopened() const { return method("get_unopened_devices").invoke<std::vector<DeviceInfo>>(); }
    std::vector<OpenedDevice> opened() const { return method("get_opened_devices").invoke<std::vector<OpenedDevice>>(); }
    OpenedDevice open(const DeviceInfo& info, const std::string& name) const
    {
        // The method is found by a string, so the argument and result types are spelled out at the
        // call and must be kept in step with the controller by hand.
        return method("open_device").invoke<OpenedDevice, const DeviceInfo&, const std::string&>(info, name);
    }
    void close(const std::string& name) const { method("close_device").invoke<void, const std::string&>(name); }
};
} // namespace

TEST_F(DeviceServer, ItsStoreStartsWithTheControllerAsElementZero)
{
    ASSERT_EQ(content->size(), 1u);
    EXPECT_EQ((*content)[0].ref, (kestrum::StoreRef{serverId, 0}));
    EXPECT_EQ((*content)[0].typeName, "device::DeviceController");
    EXPECT_EQ((*content)[0].name, "DeviceController");
}

TEST_F(DeviceServer, BoardsAreListedOpenedAndClosedThroughTheProxy)
{
    fakes::listings()[fakes::alpha] = {board(1, 3), board(1, 4)};
    ASSERT_EQ(unopened().size(), 2u);

    // Of the two boards listed, opening 1-4 leaves only 1-3 unopened; closing it brings the count
    // back to two.
    const OpenedDevice answer = open(board(1, 4), "board");
    EXPECT_EQ(answer.name, "board");
    EXPECT_EQ(answer.device_info, board(1, 4));
    EXPECT_EQ(answer.store_ref, kestrum::StoreRef{}) << "the store reference stays with the server";
    const auto ref = server->store().find("board");
    ASSERT_TRUE(ref);
    // A serial made from bus and address shows that the stored board is the one asked for.
    EXPECT_EQ(server->store().get<fakes::FakeBoard>(ref->objId)->serial(), "S1-4");

    EXPECT_EQ(unopened(), std::vector<DeviceInfo>{board(1, 3)});
    const auto listed = opened();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "board");
    EXPECT_EQ(listed[0].device_info, board(1, 4));

    close("board");
    EXPECT_FALSE(server->store().find("board")) << "closed once the answer is in";
    EXPECT_EQ(boardLog().destroyed, std::vector<std::string>{"Bus 1 Device 4 FakeAlpha"});
    EXPECT_EQ(unopened().size(), 2u);
}

TEST_F(DeviceServer, AFailedOpenAnswersTheCallerWithItsText)
{
    // One case per refusal: a type without a builder, then a name already held by element zero.
    // Texts are compared whole, including the newline that ends the second.
    const struct {
        DeviceInfo info;
        std::string name;
        std::string error;
    } cases[] = {
        {board(1, 1, "usb"), "board", "Device builder missing for: usb"},
        {board(1, 1), "DeviceController", "Name: DeviceController is already used by other element in the store!\n"},
    };
    for (const auto& c : cases) {
        try {
            open(c.info, c.name);
            ADD_FAILURE() << "opened " << c.name;
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
    // Nothing was built even for the taken name, so the name is checked before the board is made.
    EXPECT_EQ(boardLog().built, 0);
    EXPECT_EQ(server->store().size(), 1u);
}

TEST_F(DeviceServer, ClosingTheNodeClosesTheBoardsStillOpen)
{
    // Bus 2 is opened before bus 1 and destroyed after it: the board opened last goes first.
    fakes::listings()[fakes::alpha] = {board(2, 1), board(1, 9)};
    open(board(2, 1), "second");
    open(board(1, 9), "first");
    server->close();
    EXPECT_EQ(boardLog().destroyed,
              (std::vector<std::string>{"Bus 1 Device 9 FakeAlpha", "Bus 2 Device 1 FakeAlpha"}));
}

TEST_F(DeviceServer, OpenRowsRunTheFiledOpenerAndRefuseWithoutOne)
{
    server->openCorvex2Stack(3, 7, 4);
    const auto ref = server->store().find("Stack");
    ASSERT_TRUE(ref) << "the opener's board is in the node's store";
    // The chip count 4 reached the opener, which files it as the board's serial.
    EXPECT_EQ(server->store().get<fakes::FakeBoard>(ref->objId)->serial(), "4");
    EXPECT_THROW(server->openCorvex2Stack(3, 7, 4), std::exception) << "the name is in use";
    // The opener builds its board before the insert refuses the name, so the second board is the
    // one destroyed; the first is still in the store.
    EXPECT_EQ(boardLog().destroyed, std::vector<std::string>{"Bus 3 Device 7 FakeAlpha"});

    const struct {
        std::function<void()> open;
        std::string error;
    } unsupported[] = {
        {[&] { server->openDevKit(); }, "open_dev_kit: the mirel dev kit is not supported by this build"},
        {[&] { server->openMirelTestboard(1, 2); },
         "open_mirel_testboard: the mirel test board is not supported by this build"},
        {[&] { server->openCorvex2DevBoard(1, 2); },
         "open_corvex2_dev_board: the corvex2 dev board is not supported by this build"},
    };
    for (const auto& row : unsupported) {
        try {
            row.open();
            ADD_FAILURE() << "opened: " << row.error;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), row.error);
        }
    }
    // The controller and "Stack": the refused rows added nothing.
    EXPECT_EQ(server->store().size(), 2u);
}

TEST_F(DeviceServer, IdRowsAnswerTheFiledIdsAndRefuseWithoutThem)
{
    EXPECT_EQ(server->getCorvex2StackVidAndPid(), (std::pair<std::uint16_t, std::uint16_t>{0x1234, 0xABCD}))
        << "the first ids filed stay";
    try {
        server->getCorvex2DevBoardVidAndPid();
        ADD_FAILURE() << "answered without filed ids";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "get_corvex2_dev_board_vid_and_pid: the corvex2 dev board is not supported by "
                                         "this build");
    }
}

namespace {
// An element with a member and a waiting row that holds until the test opens it.
struct Latch {
    // Held through a pointer because a mutex and a condition variable can be neither copied nor
    // moved; copies of a Latch share one state.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool waiting = false, open = false;
    };
    std::int32_t value = 0;
    std::shared_ptr<State> state = std::make_shared<State>();
    std::int32_t hold()
    {
        // Announces itself under the lock, then releases it while waiting. The predicate covers
        // spurious wakeups and a latch that is already open.
        std::unique_lock lock(state->mutex);
        state->waiting = true;
        state->changed.notify_all();
        state->changed.wait(lock, [&] { return state->open; });
        return value;
    }
};
} // namespace

// Calls, reads and writes below name their target by position: 0 is value among the members and
// hold among the functions.
KESTRUM_MEMBERS_EXCEPT(Latch, "Latch", (KESTRUM_MEMBER(value)), (), (KESTRUM_LEFT_OUT(state)));
KESTRUM_FUNCTIONS(Latch, KESTRUM_WAITING_FUNCTION(hold));

// A member write is never answered: one that the server refuses (its element's queue full of
// bytes) is counted where every client reads it, in the device controller.
TEST(DeviceServerWrites, TheControllerCountsTheMemberWritesItsServerRefused)
{
    const kestrum::remote::ScopedDeadlines deadlines{{5s, 5s, 5s}};
    kestrum::NodeSettings settings;
    // Writes of an i32 weigh a little over 100 bytes each: three fit behind the held call.
    settings.dispatcher.workers.maxQueuedBytes = 350;
    // Any weight from 101 to 116 bytes gives three writes: 3 × 116 = 348 fits in 350, 4 × 101 =
    // 404 does not.
    settings.dispatcher.workers.jobOverheadBytes = 100;
    OstrelNode server("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", serverId, settings);
    // The test keeps its own pointer, so it can open the latch directly while the server's call is
    // blocked in it.
    auto latch = std::make_shared<Latch>();
    const kestrum::StoreRef ref = server.store().insertShared("latch", latch);
    kestrum::ClientNode client{server.receiverEndpoint(), server.senderEndpoint(), 5};
    ASSERT_TRUE(nodetest::requestContent(client, serverId));
    kestrum::remote::Class<device::DeviceController> controller{client.channelHandle(), kestrum::StoreRef{serverId, 0}};
    // Goes to the controller, a different element from the latch, so it is answered while the
    // latch is held.
    const auto refusedWrites = [&] { return controller.methodMap().at("get_refused_writes").invoke<std::uint64_t>(); };
    EXPECT_EQ(refusedWrites(), 0u);

    // Longer than the 10 s wait for the call to start plus the 5 s allowed for the count, since
    // the call stays unanswered through both.
    kestrum::RPCFuture<std::int32_t> held(20s);
    auto call = kestrum::makeCall(ref, 0);
    // Attached before the push, so the answer cannot arrive ahead of the future.
    held.attachTo(call);
    client.channel().push(std::move(call));
    {
        std::unique_lock lock(latch->state->mutex);
        // Once hold() is running, its call no longer sits in the queue and the writes have the
        // whole byte limit to themselves.
        ASSERT_TRUE(latch->state->changed.wait_for(lock, 10s, [&] { return latch->state->waiting; }));
    }
    // Writes 1, 2 and 3 are queued; 4, 5 and 6 find no room and are counted as refused.
    for (std::int32_t value = 1; value <= 6; ++value) client.channel().push(kestrum::makeSet(ref, 0, value));
    // Answered after the writes before it were handled.
    EXPECT_EQ(refusedWrites(), 3u);
    {
        // The lock must be gone before held.get(), because hold() needs the mutex again to return.
        std::lock_guard lock(latch->state->mutex);
        latch->state->open = true;
        latch->state->changed.notify_all();
    }
    EXPECT_EQ(held.get(), 0); // the writes come after it
    // The call's answer can come before the three queued writes have run, so the read waits until
    // no element is busy.
    EXPECT_TRUE(nodetest::waitUntil([&] { return server.dispatcher().busyElements() == 0; }, 5000ms));
    // The last accepted write, not 6: a refused write is dropped and not tried again.
    EXPECT_EQ(nodetest::callAndWait<std::int32_t>(client, kestrum::makeGet(ref, 0), 5000ms), 3);
}
