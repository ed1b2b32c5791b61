// What the board layers tell a served call of its board, on the call's own thread (the USB
// transfers of an emulated board, a wait for replies, a wait for the link to take a packet),
// as the element workers that run the call keep it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "EmulatedFx3.hpp"
#include "kestrum/workers/ElementWorkers.hpp"
#include "tolvane/OrderedReplyInbox.hpp"
#include "tolvane/PacketQueue.hpp"
#include "tolvane/ReplyInbox.hpp"
#include "tolvane/Tolvane.hpp"

using namespace std::chrono_literals;
using emulation::Fault;
using emulation::TransferKind;
using testsupport::PluggedFx3;

namespace {
constexpr std::uint64_t element = 7;
constexpr int shortTimeOutMs = 20;

tolvane::PacketBufferPtr packet(std::uint32_t value)
{
    auto p = tolvane::Tolvane::getRawPacketBuffer(7, tolvane::HdrExtFmt::action, tolvane::PktFmt::extended);
    p->push_back(value, 4);
    p->prepToSend();
    return p;
}
} // namespace

// Each step runs in one served call, in order; after each, whether the element counts as
// silent. A transfer or a wait that timed out makes it silent at once; one that moved data or
// got its reply makes it answering; a bulk read that timed out (a board with nothing to send
// lets it), a failed transfer and a wait with nothing to wait for tell nothing. On a thread
// that runs no served call, nothing is told.
TEST(BoardAnswers, TheBoardLayersTellTheCallOnTheirThreadWhatTheBoardDid)
{
    PluggedFx3 plugged;
    auto usb = plugged.openUsb();
    const auto readId = [&] {
        std::vector<std::uint8_t> id(1);
        return usb->controlRead({0xC0, 0xA0, 1, 0}, id.begin(), id.end(), shortTimeOutMs);
    };
    const auto bulk = [&](std::uint8_t endpoint) {
        std::vector<std::uint8_t> bytes(1024);
        return endpoint & 0x80 ? usb->bulkRead(endpoint, bytes.begin(), bytes.end(), shortTimeOutMs)
                               : usb->bulkWrite(endpoint, bytes.begin(), bytes.end(), shortTimeOutMs);
    };
    tolvane::OrderedReplyInbox inbox("The test's chip", 16);
    inbox.setReplyTimeout(std::chrono::milliseconds(shortTimeOutMs));
    const auto read = [&](bool replied) {
        inbox.request([] {});
        if (replied) inbox.deliver(packet(1));
        try {
            return inbox.claim().take().size();
        } catch (const std::runtime_error&) {
            return std::size_t{0};
        }
    };
    tolvane::PacketQueue outgoing;
    outgoing.watchDelivery(true, std::chrono::milliseconds(shortTimeOutMs));
    const auto send = [&](bool taken) {
        const std::uint64_t ticket = outgoing.enqueue(packet(2));
        if (taken) {
            outgoing.dequeue();
            outgoing.settle(1, true);
        }
        return tolvane::undelivered(outgoing, tolvane::Tickets{ticket, ticket, {}}).has_value();
    };

    struct Step {
        const char* what;
        std::function<void()> run;
        bool silentAfter;
    };
    const std::vector<Step> steps{
        {"a control request that times out",
         [&] {
             plugged.board->setFault({TransferKind::control, 0xA0, 1, Fault::silence, 0, 1});
             EXPECT_EQ(readId(), usb::TransferTimedOut);
         },
         true},
        {"a control request answered", [&] { EXPECT_EQ(readId(), 1); }, false},
        {"a bulk write that times out",
         [&] {
             plugged.board->setFault({TransferKind::bulk, 0x01, -1, Fault::silence, 0, 1});
             EXPECT_EQ(bulk(0x01), usb::TransferTimedOut);
         },
         true},
        {"a control request that fails",
         [&] {
             plugged.board->setFault({TransferKind::control, 0xA0, 1, Fault::failure, 0, 1});
             EXPECT_EQ(readId(), usb::TransferFailed);
         },
         true},
        {"a read whose reply came", [&] { EXPECT_EQ(read(true), 1u); }, false},
        {"a bulk read that times out",
         [&] {
             plugged.board->setFault({TransferKind::bulk, 0x81, -1, Fault::silence, 0, 1});
             EXPECT_EQ(bulk(0x81), usb::TransferTimedOut);
         },
         false},
        {"a read whose reply did not come", [&] { EXPECT_EQ(read(false), 0u); }, true},
        {"a read that waits for nothing", [&] { EXPECT_EQ(inbox.claim().take().size(), 0u); }, true},
        {"a packet the link took", [&] { EXPECT_FALSE(send(true)); }, false},
        {"a packet the link did not take in time", [&] { EXPECT_TRUE(send(false)); }, true},
    };

    std::promise<std::vector<bool>> heard;
    kestrum::ElementWorkers* running = nullptr;
    kestrum::ElementWorkers workers([&](kestrum::ElementWorkers::Job&) {
        std::vector<bool> silent;
        for (const Step& step : steps) {
            step.run();
            silent.push_back(running->silent(element));
        }
        heard.set_value(silent);
    });
    running = &workers;
    kestrum::ElementWorkers::Job job;
    job.header.objId = element;
    ASSERT_EQ(workers.start(job), kestrum::ElementWorkers::Handed::taken);
    auto answer = heard.get_future();
    ASSERT_EQ(answer.wait_for(60s), std::future_status::ready);
    const std::vector<bool> silent = answer.get();
    ASSERT_EQ(silent.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(silent[i], steps[i].silentAfter) << steps[i].what;

    // The job ended having heard a time-out: the element stays silent. On this thread, which
    // runs no served call, a time-out tells nothing, and neither does an answer.
    ASSERT_TRUE(testsupport::eventually([&] { return workers.busyElements() == 0; }));
    EXPECT_TRUE(workers.silent(element));
    EXPECT_EQ(readId(), 1);
    EXPECT_TRUE(workers.silent(element));
}
