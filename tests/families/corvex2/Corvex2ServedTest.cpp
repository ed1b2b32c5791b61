// The corvex2 boards and their model served by the device-server node in this process,
// called on the wire from a client node: the method tables by index, getModel as an
// accessor, results in their binary forms, failed calls answered with errors, and a
// second open refused while the first board goes on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "NodeTestSupport.hpp"
#include "corvex2/Corvex2BoardTypes.hpp"
#include "corvex2/Corvex2Stack.hpp"
#include "corvex2/emulation/Corvex2FpgaHandle.hpp"
#include "device/DeviceInfo.hpp"
#include "deviceserver/OstrelNode.hpp"
#include "emulation/PluggedOpalKellyModule.hpp"
#include "kestrum/node/KestrumNode.hpp"
#include "kestrum/node/RemoteCall.hpp"
#include "kestrum/node/Store.hpp"
#include "kestrum/remote/Deadlines.hpp"

using namespace std::chrono_literals;
using namespace corvex2;
using kestrum::StoreCommand;
using nodetest::callAndWait;
using nodetest::callError;
using nodetest::hop;
using nodetest::makeNestedCall;

namespace {

constexpr std::uint64_t ServerId = 3;

struct Served : ::testing::Test {
    const kestrum::remote::ScopedDeadlines deadlines{{5s, 5s, 5s}};
    emulation::PluggedOpalKellyModule devPlug =
        emulation::plugOpalKellyModule(emulated::VendorId, emulated::DevBoardProductId, "SERVED-DEV");
    emulation::PluggedOpalKellyModule stackPlug =
        emulation::plugOpalKellyModule(emulated::VendorId, emulated::StackProductId, "SERVED-STACK");
    std::unique_ptr<OstrelNode> server =
        std::make_unique<OstrelNode>("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", ServerId);
    kestrum::ClientNode client{server->receiverEndpoint(), server->senderEndpoint(), 6};
    kestrum::StoreRef dev, stack;
    std::filesystem::path bit = std::filesystem::temp_directory_path() /
                                ("ostrel-corvex2-served-" + std::to_string(getpid()) + ".bit");

    emulated::Fpga& fpga(emulation::PluggedOpalKellyModule& plug)
    {
        return dynamic_cast<emulated::Corvex2FpgaHandle&>(*plug.chip()).fpga();
    }

    void SetUp() override
    {
        server->openCorvex2DevBoard(static_cast<std::uint32_t>(devPlug.busNumber()),
                                    static_cast<std::uint32_t>(devPlug.deviceAddress()));
        server->openCorvex2Stack(static_cast<std::uint32_t>(stackPlug.busNumber()),
                                 static_cast<std::uint32_t>(stackPlug.deviceAddress()), 2);
        const auto content = nodetest::requestContent(client, ServerId);
        ASSERT_TRUE(content);
        for (const auto& e : *content) {
            if (e.name == "Corvex2DevBoard") {
                dev = e.ref;
                EXPECT_EQ(e.typeName, "corvex2::Corvex2DevBoard");
            }
            if (e.name == "Corvex2Stack") {
                stack = e.ref;
                EXPECT_EQ(e.typeName, "corvex2::Corvex2Stack");
            }
        }
        const char file[] = {'h', '\xFF', 7, 7};
        std::ofstream(bit, std::ios::binary).write(file, sizeof file);
        ASSERT_TRUE(callAndWait<bool>(client, kestrum::makeCall(dev, 2, bit.string()), 10s));
        ASSERT_TRUE(callAndWait<bool>(client, kestrum::makeCall(stack, 3, bit.string()), 10s));
    }
    void TearDown() override
    {
        server.reset();
        std::filesystem::remove(bit);
        devPlug.unplug();
        stackPlug.unplug();
    }
};

} // namespace

TEST_F(Served, RowsByIndexWithTheirWireForms)
{
    EXPECT_EQ(callAndWait<std::string>(client, kestrum::makeCall(dev, 0)), "CORVEX2 DevBoard");
    EXPECT_EQ(callAndWait<std::string>(client, kestrum::makeCall(stack, 1)), "CORVEX Stack");
    EXPECT_EQ(callAndWait<std::uint32_t>(client, kestrum::makeCall(dev, 1)), 1u);
    EXPECT_EQ(callAndWait<std::uint32_t>(client, kestrum::makeCall(stack, 2)), 2u);
    EXPECT_FALSE(callAndWait<bool>(client, kestrum::makeCall(stack, 0, std::uint32_t{3}))) << "fixed at open";

    // Enumerations travel in their widths.
    EXPECT_EQ(kestrum::serializeToBuffer(Corvex2ModuleConfigGroup::SadcRateCalc, Corvex2ModuleConfigName::IIDelay,
                                         BusId::sADC, ResetType::PowerCycle)
                  .size(),
              4u + 2 + 1 + 1);
    // The SADC rate group sends nothing; the enable mask does.
    callAndWait<void>(client, kestrum::makeCall(dev, 5, Corvex2ModuleConfigGroup::SadcRateCalc,
                                                Corvex2ModuleConfigName::ENABLE_MASK, std::uint16_t{9}));
    callAndWait<void>(client, kestrum::makeCall(dev, 8, BusId::DVS, true));
    ASSERT_TRUE(fpga(devPlug).awaitRegisterWrites(1, 5s));
    EXPECT_EQ(fpga(devPlug).moduleRegisterWrites(), (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{0, 0x40}}));
    EXPECT_TRUE(callAndWait<bool>(client, kestrum::makeCall(dev, 9, BusId::DVS)));

    // The stack's chip index travels in the slots of its raw words.
    callAndWait<void>(client, kestrum::makeCall(stack, 7, std::uint32_t{1}, std::vector<std::uint64_t>{0x6005}));
    ASSERT_TRUE(fpga(stackPlug).awaitDecodedWords(1, 5s));
    EXPECT_EQ(fpga(stackPlug).chipState(1).words, 1u);
}

TEST_F(Served, GetModelIsAnAccessorWhoseHopsReachTheModel)
{
    // Called directly it answers the uuid alone (a void answer) and runs nothing.
    callAndWait<void>(client, kestrum::makeCall(dev, 4));
    callAndWait<void>(client, kestrum::makeCall(stack, 5));

    fpga(devPlug).sendOutputWords({4, 5, 6});
    std::vector<std::uint32_t> words;
    ASSERT_TRUE(nodetest::waitUntil(
        [&] {
            words = callAndWait<std::vector<std::uint32_t>>(client,
                                                            makeNestedCall(dev, {hop(4)}, StoreCommand::call, 3));
            return !words.empty();
        },
        10000ms));
    EXPECT_EQ(words, (std::vector<std::uint32_t>{4, 5, 6}));

    std::vector<std::uint32_t> rates(64, 9);
    rates[0] = 500;
    fpga(stackPlug).sendFiringRates(1, 2, 3, rates);
    ASSERT_TRUE(nodetest::waitUntil(
        [&] {
            return callAndWait<std::uint32_t>(
                       client, makeNestedCall(stack, {hop(5)}, StoreCommand::call, 9,
                                              kestrum::serializeToBuffer(std::uint32_t{1}, std::uint32_t{2},
                                                                         std::uint32_t{192}))) == 500;
        },
        10000ms));
    // Fixed arrays come without a count: 1024 bytes for 256 rates.
    const auto all = callAndWait<std::array<std::uint32_t, 256>>(
        client, makeNestedCall(stack, {hop(5)}, StoreCommand::call, 8,
                               kestrum::serializeToBuffer(std::uint32_t{1}, std::uint32_t{2})));
    EXPECT_EQ(all[192], 500u);
    EXPECT_EQ(all[255], 9u);
    EXPECT_EQ(callAndWait<double>(client, makeNestedCall(stack, {hop(5)}, StoreCommand::call, 5)), 1.0);
}

TEST_F(Served, GetModelCalledOnTheWireMakesNoModelOnTheBoard)
{
    // A stack no opener touched: its chip count stays open until its model exists, so the
    // count shows on the board itself whether a model was made.
    auto plug = emulation::plugOpalKellyModule(emulated::VendorId, emulated::StackProductId, "SERVED-FRESH");
    const auto fresh = server->store().insert(
        "FreshStack", std::make_unique<Corvex2Stack>(
                          device::DeviceInfo("CVX2", plug.busNumber(), plug.deviceAddress(), 0, "corvex2")));
    callAndWait<void>(client, kestrum::makeCall(fresh, 5));
    callAndWait<void>(client, kestrum::makeCall(fresh, 5));
    EXPECT_TRUE(callAndWait<bool>(client, kestrum::makeCall(fresh, 0, std::uint32_t{3}))) << "a model was made";

    // The first hop makes it, with the count set after the accessor's calls, and closes the count.
    const auto config =
        callAndWait<Corvex2Configuration>(client, makeNestedCall(fresh, {hop(5)}, StoreCommand::call, 1));
    EXPECT_EQ(config.chips.size(), 3u);
    EXPECT_FALSE(callAndWait<bool>(client, kestrum::makeCall(fresh, 0, std::uint32_t{2})));
    EXPECT_EQ(callAndWait<std::uint32_t>(client, kestrum::makeCall(fresh, 2)), 3u);
    EXPECT_TRUE(server->store().erase(fresh));
}

TEST_F(Served, FailedCallsAreAnsweredWithAnErrorAndTheNextCallIsServed)
{
    EXPECT_NE(callError<bool>(client, kestrum::makeCall(dev, 9, static_cast<BusId>(8))), "");
    EXPECT_NE(callError<void>(client, kestrum::makeCall(dev, 19)), "") << "an index past the table";
    EXPECT_NE(callError<void>(client, makeNestedCall(dev, {hop(4)}, StoreCommand::call, 12)), "")
        << "past the model's table";
    EXPECT_NE(callError<std::uint32_t>(client, kestrum::makeGet(dev, 0)), "") << "a board has no members";
    const auto refused = callError<void>(
        client, kestrum::makeCall(stack, 7, std::uint32_t{2}, std::vector<std::uint64_t>{1}));
    EXPECT_NE(refused.find("chip < numberOfChips"), std::string::npos) << refused;
    EXPECT_EQ(callAndWait<std::string>(client, kestrum::makeCall(dev, 0)), "CORVEX2 DevBoard");
}

TEST_F(Served, WhatTheQueuesDroppedIsServedAfterTheBoardsOtherRows)
{
    // Rows 13 to 15 of both boards: output packets and error packets the full queues let go,
    // trailing pieces of output packets short of a word; row 16 the link's figures; rows 17
    // and 18 the output words and error events the dropped packets carried.
    for (const auto& board : {dev, stack})
        for (const std::uint64_t row : {13, 14, 15, 17, 18})
            EXPECT_EQ(callAndWait<std::uint64_t>(client, kestrum::makeCall(board, row)), 0u) << row;
    EXPECT_EQ(callAndWait<tolvane::LinkStatistics>(client, kestrum::makeCall(dev, 16)).failedWrites, 0u);
    EXPECT_NE(callError<void>(client, kestrum::makeCall(stack, 19)), "") << "an index past the table";
}

TEST_F(Served, ASecondOpenFailsWithTheStoresNameErrorAndTheFirstBoardGoesOn)
{
    try {
        server->openCorvex2DevBoard(static_cast<std::uint32_t>(devPlug.busNumber()),
                                    static_cast<std::uint32_t>(devPlug.deviceAddress()));
        ADD_FAILURE() << "a second board was opened";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Name: Corvex2DevBoard is already used by other element in the store!\n");
    }
    fpga(devPlug).sendOutputWords({8});
    std::vector<std::uint32_t> words;
    ASSERT_TRUE(nodetest::waitUntil(
        [&] {
            words = callAndWait<std::vector<std::uint32_t>>(client, kestrum::makeCall(dev, 10));
            return !words.empty();
        },
        10000ms));
    EXPECT_EQ(words, std::vector<std::uint32_t>{8});
}

// The event writes only queue their packets, so they are served at once and need no thread
// of the server's own: on a server that runs waiting calls for one element at most, held by a
// load that waits on one board (after the FPGA is loaded, each reset pulse waits out its
// module's silence), the other board's event writes are answered while the load still waits,
// and reach that board.
TEST(ServedOnOneThread, EventWritesAreAnsweredWhileTheOnlyWaitingThreadWaitsOnAnotherBoard)
{
    const kestrum::remote::ScopedDeadlines deadlines{{5s, 5s, 5s}};
    auto devPlug = emulation::plugOpalKellyModule(emulated::VendorId, emulated::DevBoardProductId, "ONE-DEV");
    auto stackPlug = emulation::plugOpalKellyModule(emulated::VendorId, emulated::StackProductId, "ONE-STACK");
    kestrum::NodeSettings settings;
    settings.dispatcher.workers.maxBusyElements = 1;
    auto server = std::make_unique<OstrelNode>("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", ServerId, settings);
    kestrum::ClientNode client{server->receiverEndpoint(), server->senderEndpoint(), 6};
    server->openCorvex2DevBoard(static_cast<std::uint32_t>(devPlug.busNumber()),
                                static_cast<std::uint32_t>(devPlug.deviceAddress()));
    server->openCorvex2Stack(static_cast<std::uint32_t>(stackPlug.busNumber()),
                             static_cast<std::uint32_t>(stackPlug.deviceAddress()), 2);
    kestrum::StoreRef dev, stack;
    const auto content = nodetest::requestContent(client, ServerId);
    ASSERT_TRUE(content);
    for (const auto& e : *content) {
        if (e.name == "Corvex2DevBoard") dev = e.ref;
        if (e.name == "Corvex2Stack") stack = e.ref;
    }
    const std::filesystem::path bit = std::filesystem::temp_directory_path() /
                                      ("ostrel-corvex2-one-thread-" + std::to_string(getpid()) + ".bit");
    const char file[] = {'h', '\xFF', 7, 7};
    std::ofstream(bit, std::ios::binary).write(file, sizeof file);
    // An element's answer goes out just before its worker lets the element go: a waiting call
    // that must not find the one slot taken waits until it is free.
    const auto slotFree = [&] {
        return nodetest::waitUntil([&] { return server->dispatcher().busyElements() == 0; }, 10000ms);
    };
    ASSERT_TRUE(callAndWait<bool>(client, kestrum::makeCall(dev, 2, bit.string()), 10s));
    ASSERT_TRUE(slotFree());
    ASSERT_TRUE(callAndWait<bool>(client, kestrum::makeCall(stack, 3, bit.string()), 10s));
    const auto fpga = [](emulation::PluggedOpalKellyModule& plug) -> emulated::Fpga& {
        return dynamic_cast<emulated::Corvex2FpgaHandle&>(*plug.chip()).fpga();
    };

    struct Case {
        const char* what;
        kestrum::StoreRef held;
        std::uint64_t configureRow;
        emulation::PluggedOpalKellyModule* heldPlug;
        emulation::PluggedOpalKellyModule* writtenPlug;
        std::vector<kestrum::messages::Call> writes;
        std::vector<std::uint32_t> words;
    };
    std::vector<Case> cases;
    cases.push_back({"the stack held, the dev board written", stack, 3, &stackPlug, &devPlug, {}, {}});
    cases.back().writes.push_back(kestrum::makeCall(dev, 7, std::uint32_t{0}, std::vector<std::uint32_t>{5, 6}));
    cases.back().writes.push_back(kestrum::makeCall(dev, 11, BusId::N, std::vector<std::uint32_t>{0xFFFFFFFF, 7}));
    cases.back().words = {0x20000005, 6, 0x7FFFFFFF, 7};
    cases.push_back({"the dev board held, the stack written", dev, 2, &devPlug, &stackPlug, {}, {}});
    cases.back().writes.push_back(kestrum::makeCall(stack, 8, std::uint32_t{1}, std::vector<std::uint32_t>{5, 6}));
    cases.back().writes.push_back(kestrum::makeCall(stack, 12, std::vector<std::uint32_t>{5, 9}));
    cases.back().words = {0x20800005, 6, 0x40000005, 9};

    for (auto& c : cases) {
        ASSERT_TRUE(slotFree()) << c.what;
        const int loads = c.heldPlug->configurationCount();
        c.heldPlug->setControlFault(0xC2, -1, emulation::Fault::silence, 0, -1);
        kestrum::RPCFuture<bool> load(60s);
        auto configure = kestrum::makeCall(c.held, c.configureRow, bit.string());
        load.attachTo(configure);
        client.channel().push(std::move(configure));
        ASSERT_TRUE(nodetest::waitUntil([&] { return c.heldPlug->configurationCount() == loads + 1; }, 20000ms))
            << c.what;
        for (auto& write : c.writes) callAndWait<void>(client, std::move(write), 10s);
        EXPECT_FALSE(load.ready()) << c.what << ": the event writes were answered only after the load";
        c.heldPlug->clearFaults();
        EXPECT_TRUE(load.get()) << c.what;
        // The written board's link runs since its own load, before the test: the words go out.
        ASSERT_TRUE(fpga(*c.writtenPlug).awaitEventWords(c.words.size(), 10s)) << c.what;
        EXPECT_EQ(fpga(*c.writtenPlug).eventWords(), c.words) << c.what;
    }
    server.reset();
    std::filesystem::remove(bit);
    devPlug.unplug();
    stackPlug.unplug();
}
