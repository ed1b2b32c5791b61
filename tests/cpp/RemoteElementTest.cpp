// Remote elements: how a proxy's Set or Call is folded into its path of accessor hops
// and pushed into the node channel.
#include <gtest/gtest.h>

#include "NodeTestSupport.hpp"
#include "RemoteTestSupport.hpp"
#include "TestFixtures.hpp"
#include "kestrum/node/Dispatcher.hpp"
#include "kestrum/node/Store.hpp"
#include "kestrum/remote/Element.hpp"
#include "kestrum/remote/RPCFuture.hpp"
#include "kestrum/remote/StoreContent.hpp"

using namespace kestrum;
using remotetest::concat;
using remotetest::headerBytes;
using H = messages::Header;

namespace {
constexpr auto internal = StoreCommand::internal;

struct ElementTest : remotetest::Channel {
    const StoreRef root{1, 5};
    remote::Element element{handle, root};

    static messages::Set setU16(std::uint64_t index, std::uint16_t value)
    {
        messages::Set set;
        set.header = H{0, 1, 5, StoreCommand::set, index};
        set.buffer = serializeToBuffer(value);
        return set;
    }
    static ReplyHandler marker(int& ran)
    {
        ReplyHandler reply;
        reply.onReply = [&ran](std::stringstream&) { ++ran; };
        return reply;
    }
};
} // namespace

TEST_F(ElementTest, WithoutPathSetAndCallArePushedUnchanged)
{
    element.send(setU16(2, 0x1234));
    auto set = takeAs<messages::Set>();
    EXPECT_EQ(set.header, (H{0, 1, 5, StoreCommand::set, 2}));
    EXPECT_EQ(hexText(set.buffer), "34 12");

    // The handler replaces a callback the Call carried.
    int old = 0, given = 0;
    messages::Call call;
    call.header = H{0, 1, 5, StoreCommand::get, 2};
    call.replyCallback = [&old](std::stringstream&) { ++old; };
    element.send(std::move(call), marker(given));
    auto pushed = takeAs<messages::Call>();
    EXPECT_EQ(pushed.header, (H{0, 1, 5, StoreCommand::get, 2}));
    EXPECT_TRUE(pushed.buffer.empty());
    std::stringstream none;
    pushed.replyCallback(none);
    EXPECT_EQ(given, 1);
    EXPECT_EQ(old, 0);
}

TEST_F(ElementTest, OneHopFoldsASetIntoAnInternalCallWithoutCallback)
{
    const remote::Element nested(element, 3, std::tuple<>{});
    nested.send(setU16(2, 0x1234));
    auto call = takeAs<messages::Call>();
    EXPECT_EQ(call.header, (H{1, 1, 5, internal, 3}));
    EXPECT_FALSE(call.replyCallback);
    EXPECT_FALSE(call.errorCallback);
    ASSERT_EQ(call.buffer.size(), 38u);
    EXPECT_EQ(hexText(call.buffer),
              "00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 05 00 00 00 00 00 00 00 01 00 00 00 "
              "02 00 00 00 00 00 00 00 34 12");
}

TEST_F(ElementTest, ThreeHopsLayTheirArgumentsAndHeadersOutInOrder)
{
    // Hop 1 without arguments, hop 2 with one u8, hop 3 with a u32; then a call with a u16.
    const remote::Element a(element, 4, std::tuple<>{});
    const remote::Element b(a, 7, std::make_tuple(std::uint8_t{0xAB}));
    const remote::Element c(b, 9, std::make_tuple(std::uint32_t{0x01020304}));
    EXPECT_EQ(c.getReference(), root);
    ASSERT_EQ(c.path().size(), 3u);
    EXPECT_EQ(hexText(c.path()[1].arguments), "AB");
    for (const auto& entry : c.path()) {
        EXPECT_EQ(entry.header.routeId, 1u);
        EXPECT_EQ(entry.header.storeId, 1u);
        EXPECT_EQ(entry.header.objId, 5u);
        EXPECT_EQ(entry.header.command, internal);
    }

    int ran = 0;
    messages::Call inner;
    inner.header = H{0, 1, 5, StoreCommand::call, 2};
    inner.buffer = serializeToBuffer(std::uint16_t{0x0506});
    c.send(std::move(inner), marker(ran));
    auto call = takeAs<messages::Call>();
    EXPECT_EQ(call.header, (H{1, 1, 5, internal, 4}));
    EXPECT_EQ(call.buffer, concat({headerBytes(H{1, 1, 5, internal, 7}), {0xAB}, headerBytes(H{1, 1, 5, internal, 9}),
                                   {0x04, 0x03, 0x02, 0x01}, headerBytes(H{0, 1, 5, StoreCommand::call, 2}),
                                   {0x06, 0x05}}));
    ASSERT_TRUE(call.replyCallback);
    std::stringstream none;
    call.replyCallback(none);
    EXPECT_EQ(ran, 1);
}

TEST_F(ElementTest, CopiesAreIndependentAndAMovedFromElementKeepsItsTarget)
{
    auto nested = std::make_unique<remote::Element>(element, 3, std::make_tuple(std::uint8_t{1}));
    const remote::Element copy(*nested);
    EXPECT_EQ(copy.path(), nested->path());
    nested.reset();
    ASSERT_EQ(copy.path().size(), 1u);
    EXPECT_EQ(copy.path()[0].header, (H{1, 1, 5, internal, 3}));

    remote::Element source(copy);
    const remote::Element moved(std::move(source));
    EXPECT_EQ(moved.path().size(), 1u);
    EXPECT_TRUE(source.path().empty());
    EXPECT_EQ(source.getReference(), root);
    source.send(setU16(0, 1)); // still sends, now straight to the root
    EXPECT_EQ(takeAs<messages::Set>().header, (H{0, 1, 5, StoreCommand::set, 0}));
}

TEST(CallNesting, KeepsTheOuterHeaderCallbacksAndDeadline)
{
    int outerRan = 0, innerRan = 0;
    messages::Call outer;
    outer.header = H{1, 1, 5, internal, 3};
    outer.buffer = {0xEE};
    outer.replyCallback = [&](std::stringstream&) { ++outerRan; };
    outer.replyDeadline = std::chrono::steady_clock::time_point{} + std::chrono::seconds(7);
    messages::Call inner;
    inner.header = H{0, 1, 5, StoreCommand::call, 1};
    inner.buffer = {0x01, 0x02};
    inner.replyCallback = [&](std::stringstream&) { ++innerRan; };

    const auto folded = outer.withInternalMessage(std::move(inner));
    EXPECT_EQ(folded.header, outer.header);
    EXPECT_EQ(folded.replyDeadline, outer.replyDeadline);
    EXPECT_EQ(folded.buffer, concat({{0xEE}, headerBytes(H{0, 1, 5, StoreCommand::call, 1}), {0x01, 0x02}}));
    std::stringstream none;
    folded.replyCallback(none);
    EXPECT_EQ(outerRan, 1);
    EXPECT_EQ(innerRan, 0);
    EXPECT_EQ(outer.buffer, Bytes{0xEE}); // the outer call itself is unchanged
}

TEST_F(ElementTest, InternalCallNeedsAPath)
{
    EXPECT_THROW(element.internalCall(), std::logic_error);
}

TEST_F(ElementTest, SendingOnceTheNodeIsGoneIsAnErrorAndBreaksThePromise)
{
    const remote::Element nested(element, 3, std::tuple<>{});
    channel.reset();
    EXPECT_THROW(
        {
            try {
                nested.send(setU16(0, 1));
            } catch (const RemoteError& e) {
                EXPECT_STREQ(e.what(), "Cannot send to a remote object: the node it sends through is closed");
                throw;
            }
        },
        RemoteError);

    RPCFuture<std::uint32_t> answer(std::chrono::seconds(5));
    messages::Call call;
    call.header = H{0, 1, 5, StoreCommand::get, 0};
    EXPECT_THROW(element.send(std::move(call), answer.handler()), RemoteError);
    ASSERT_TRUE(answer.ready()); // nobody holds the callbacks any more
    EXPECT_THROW(answer.get(), std::future_error);
}

// ---- What leaves the node ----------------------------------------------------------

namespace {
// Node 2 with its dispatcher; what it sends to other nodes is recorded.
struct ProxyOfNode2 : ::testing::Test {
    std::shared_ptr<MessageChannel> channel = std::make_shared<MessageChannel>();
    Store store{*channel, 2};
    nodetest::RecordingForwarder forwarder;
    Dispatcher dispatcher{2, *channel, forwarder, &store};

    messages::Message sentOne()
    {
        EXPECT_TRUE(forwarder.waitFor(1));
        auto sent = forwarder.take();
        if (sent.size() != 1) throw std::runtime_error(std::to_string(sent.size()) + " messages were sent");
        EXPECT_EQ(sent[0].first, 1u);
        return std::move(sent[0].second);
    }
    // The uuid of the node's call number n.
    std::string uuidOf(std::uint64_t n) const { return uuid{dispatcher.instance(), n}.str(); }
    Bytes trailer(std::uint64_t n) const { return serializeToBuffer(std::uint64_t{2}, uuidOf(n)); }
};
} // namespace

TEST_F(ProxyOfNode2, ThroughAPathOnlyACallWithCallbacksCarriesTheCallerAndUuid)
{
    const remote::Element nested(remote::Element(channel, StoreRef{1, 5}), 3, std::tuple<>{});
    messages::Call get;
    get.header = H{0, 1, 5, StoreCommand::get, 2};
    RPCFuture<std::uint16_t> answer(std::chrono::seconds(5));
    nested.send(std::move(get), answer.handler());
    auto call = std::get<messages::Call>(sentOne());
    EXPECT_EQ(call.header, (H{1, 1, 5, internal, 3}));
    EXPECT_EQ(call.buffer, concat({headerBytes(H{0, 1, 5, StoreCommand::get, 2}), trailer(0)}));

    messages::Set set;
    set.header = H{0, 1, 5, StoreCommand::set, 2};
    set.buffer = serializeToBuffer(std::uint16_t{0x1234});
    nested.send(std::move(set));
    auto folded = std::get<messages::Call>(sentOne());
    EXPECT_EQ(folded.buffer, concat({headerBytes(H{0, 1, 5, StoreCommand::set, 2}), {0x34, 0x12}}));
}

TEST_F(ProxyOfNode2, AContentRequestIsCompletedOnlyByTheAnswerWithItsUuid)
{
    auto content = getStoreContent(channel, 1);
    auto request = std::get<messages::Call>(sentOne());
    EXPECT_EQ(request.header, (H{1, 1, messages::noId, StoreCommand::report, 0}));
    EXPECT_EQ(request.buffer, trailer(0));

    const std::vector<ElementDescription> listed{{StoreRef{1, 0}, "fixtures::Widget", "widget", ElementStatus::Unchanged}};
    // A content update and an answer to another call carry other lists: had either
    // answered the request, it would hold that list instead of the right one.
    const std::vector<ElementDescription> other{{StoreRef{1, 5}, "fixtures::Widget", "other", ElementStatus::Unchanged}};
    channel->push(makeContentUpdate(2, other[0]));
    channel->push(makeResponse(2, serializeToBuffer(uuidOf(7), other)));
    channel->push(makeResponse(2, serializeToBuffer(uuidOf(0), listed)));
    EXPECT_EQ(content.get(), listed);
}

TEST_F(ProxyOfNode2, AContentRequestToTheOwnStoreIsAnsweredByTheOwnDispatcher)
{
    store.insert("widget", std::make_unique<fixtures::Widget>());
    const auto content = getStoreContent(channel, 2).get();
    ASSERT_EQ(content.size(), 1u);
    EXPECT_EQ(content[0].name, "widget");
    EXPECT_EQ(forwarder.size(), 0u);
}
