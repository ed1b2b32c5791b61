// Proxies against the test server in its own process: method calls, members of
// stored objects and of objects reached through hops, properties reached through
// methods, error answers, lost answers and content requests.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "NodeTestSupport.hpp"
#include "TestFixtures.hpp"
#include "kestrum/node/KestrumNode.hpp"
#include "kestrum/remote/Class.hpp"
#include "kestrum/remote/Property.hpp"
#include "kestrum/remote/StoreContent.hpp"

using namespace kestrum;
using namespace std::chrono_literals;
using nodetest::Clock;
using nodetest::TestServerProcess;

namespace {
constexpr std::uint64_t serverId = 1;
using Widget = remote::Class<fixtures::Widget>;
using Sensor = remote::Class<fixtures::Sensor>;

struct Remote : ::testing::Test {
    // Long enough for a loaded machine, short enough that a lost answer fails the test.
    const remote::ScopedDeadlines deadlines{{5s, 5s, 5s}};
    std::unique_ptr<TestServerProcess> server = TestServerProcess::start(serverId);
    std::unique_ptr<ClientNode> client = connect(2);
    Widget widget{client->channelHandle(), StoreRef{serverId, 0}};

    std::unique_ptr<ClientNode> connect(std::uint64_t id)
    {
        auto node = std::make_unique<ClientNode>(server->pull, server->pub, id);
        // Until the subscription has reached the server.
        EXPECT_TRUE(nodetest::requestContent(*node, serverId)) << "no content from the server";
        return node;
    }

    const remote::MemberFunction& method(const std::string& name) const { return widget.methodMap().at(name); }
    const remote::Member& member(const std::string& name) const { return widget.memberMap().at(name); }
    Sensor sensor() const { return Sensor(method("getSensor"), 4, std::tuple<>{}); }
};

template <class F>
std::string errorText(F&& operation)
{
    try {
        operation();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}
} // namespace

TEST_F(Remote, MethodCallsReturnTheirResults)
{
    EXPECT_EQ((method("add").invoke<std::int32_t, std::int32_t, std::int32_t>(40, 2)), 42);
    EXPECT_EQ((method("greet").invoke<std::string, const std::string&>("you")), "hello you");
    EXPECT_EQ((method("echo").invoke<std::vector<std::uint8_t>, const std::vector<std::uint8_t>&>({9, 8})),
              (std::vector<std::uint8_t>{9, 8}));
    // A void call returns once the method has run.
    method("increment").invoke<void>();
    method("increment").invoke<void>();
    EXPECT_EQ(method("getCount").invoke<std::int32_t>(), 2);
    EXPECT_EQ(client->dispatcher().pendingReplies(), 0u);
}

TEST_F(Remote, AMethodThatThrowsRaisesItsTextAtTheCallerAtOnce)
{
    remote::setDeadlines({10s, std::chrono::minutes(60), 1s});
    const auto start = Clock::now();
    EXPECT_EQ(errorText([&] { method("fail").invoke<std::uint32_t, std::uint32_t>(4); }), "widget failure 4");
    EXPECT_LT(Clock::now() - start, 2s);
    // Also at the end of a path: the accessor itself refuses index 3.
    const Sensor third(method("sensorAt"), 7, std::make_tuple(std::uint32_t{3}));
    EXPECT_EQ(errorText([&] { third.methodMap().at("getRate").invoke<std::uint32_t>(); }), "no sensor 3");
    EXPECT_LT(Clock::now() - start, 4s);
    // The proxy goes on working.
    EXPECT_EQ((method("add").invoke<std::int32_t, std::int32_t, std::int32_t>(1, 1)), 2);
}

TEST_F(Remote, AnAnswerThatDoesNotHoldTheValueFailsAtOnce)
{
    // A proxy that takes the i32 member `count` for a string: the 4 answered bytes
    // cannot hold a string's length.
    const remote::Member wrong(client->channelHandle(), StoreRef{serverId, 0}, traits::getTypeInfo<std::string>(), 1);
    const auto start = Clock::now();
    EXPECT_EQ(errorText([&] { (void)wrong.get<std::string>(); }), "Failed to read 8 bytes from input stream! Read 4");
    EXPECT_LT(Clock::now() - start, 2s);
    // Arguments the server cannot read are answered with its read error.
    const remote::MemberFunction add(client->channelHandle(), StoreRef{serverId, 0}, traits::getTypeInfo<std::int32_t>(),
                                     traits::getTypeInfo<FunctionParams<std::int32_t>>(), 0);
    const auto refused = errorText([&] { add.invoke<std::int32_t, std::int32_t>(1); });
    EXPECT_NE(refused.find("input stream"), std::string::npos) << refused;
    EXPECT_LT(Clock::now() - start, 4s);
}

TEST_F(Remote, ALostAnswerEndsInRpcTimeoutAtTheShortenedDeadline)
{
    // The server relays calls for node 99, which never answers.
    const nodetest::SilentNode silent(*client, server->pub, 99);
    ASSERT_TRUE(silent.ready);
    remote::setDeadlines({150ms, 150ms, 150ms});
    const Widget nowhere(client->channelHandle(), StoreRef{99, 0});
    for (auto* operation : std::initializer_list<void (*)(const Widget&)>{
             [](const Widget& w) { w.methodMap().at("increment").invoke<void>(); },
             [](const Widget& w) { (void)w.memberMap().at("count").get<std::int32_t>(); }}) {
        const auto start = Clock::now();
        EXPECT_EQ(errorText([&] { operation(nowhere); }), "RPC timeout!");
        EXPECT_GE(Clock::now() - start, 150ms);
        EXPECT_LT(Clock::now() - start, 2s);
    }
    EXPECT_TRUE(nodetest::waitUntil([&] { return client->dispatcher().pendingReplies() == 0; }, 1000ms))
        << "the callbacks of timed-out calls are kept";
    EXPECT_EQ((method("add").invoke<std::int32_t, std::int32_t, std::int32_t>(2, 3)), 5);
}

TEST_F(Remote, MembersOfAStoredObjectAreReadAndWritten)
{
    EXPECT_EQ(member("name").get<std::string>(), "widget");
    member("name").set<std::string>("renamed");
    member("mode").set(fixtures::Mode::run);
    member("data").set(std::vector<std::uint8_t>{1, 2, 3});
    EXPECT_EQ(member("name").get<std::string>(), "renamed");
    EXPECT_EQ(member("mode").get<fixtures::Mode>(), fixtures::Mode::run);
    EXPECT_EQ(member("data").get<std::vector<std::uint8_t>>(), (std::vector<std::uint8_t>{1, 2, 3}));
    method("increment").invoke<void>();
    EXPECT_EQ(member("count").get<std::int32_t>(), 1);
}

TEST_F(Remote, MembersAndMethodsOfAnObjectReachedThroughHops)
{
    const Sensor sensor = this->sensor();
    EXPECT_EQ(sensor.memberMap().at("rate").get<std::uint32_t>(), 10u);
    sensor.memberMap().at("rate").set<std::uint32_t>(7);
    EXPECT_EQ(sensor.methodMap().at("getRate").invoke<std::uint32_t>(), 7u);
    EXPECT_EQ((sensor.methodMap().at("scaled").invoke<std::uint32_t, std::uint32_t>(3)), 21u);

    // Two hops: the sensor reached again through its own accessor.
    const Sensor again(sensor.methodMap().at("self"), 5, std::tuple<>{});
    EXPECT_EQ(again.path().size(), 2u);
    again.methodMap().at("setRate").invoke<void, std::uint32_t>(9);
    EXPECT_EQ(sensor.memberMap().at("rate").get<std::uint32_t>(), 9u);

    // An accessor with an argument.
    const Sensor first(method("sensorAt"), 7, std::make_tuple(std::uint32_t{0}));
    EXPECT_EQ(first.memberMap().at("label").get<std::string>(), "sensor");
}

TEST_F(Remote, PropertiesReachedThroughMethodsAreReadAndReplacedWhole)
{
    const Sensor sensor = this->sensor();
    const auto& getTaps = sensor.methodMap().at("getTaps");
    const python::Property<std::vector<double>> one{getTaps.invoke<std::vector<double>&>()};
    const python::Property<std::vector<double>> two{getTaps.invoke<std::vector<double>&>()};
    EXPECT_EQ(one.get(), (std::vector<double>{0.5, 0.25}));
    one.set({1.5, 2.5, 3.5});
    EXPECT_EQ(two.get(), (std::vector<double>{1.5, 2.5, 3.5}));
    one.set({});
    EXPECT_EQ(two.get(), std::vector<double>{});

    const python::Property<std::string> label{sensor.methodMap().at("getLabel").invoke<const std::string&>()};
    label.set("relabelled");
    EXPECT_EQ(sensor.memberMap().at("label").get<std::string>(), "relabelled");
}

TEST_F(Remote, ThreadsCallingOneProxyEachGetTheirOwnResult)
{
    const auto& add = method("add");
    std::vector<std::future<bool>> results;
    for (int t = 0; t < 4; ++t)
        results.push_back(std::async(std::launch::async, [&add, t] {
            for (int i = 0; i < 50; ++i)
                if (add.invoke<std::int32_t, std::int32_t, std::int32_t>(t * 1000, i) != t * 1000 + i) return false;
            return true;
        }));
    for (auto& result : results) EXPECT_TRUE(result.get());
}

TEST_F(Remote, TheStoreContentIsListed)
{
    auto content = getStoreContent(client->channelHandle(), serverId).get();
    ASSERT_EQ(content.size(), 2u);
    EXPECT_EQ(content[0], (ElementDescription{StoreRef{serverId, 0}, "fixtures::Widget", "widget",
                                              ElementStatus::Unchanged}));
    EXPECT_EQ(content[1].name, "registry");
    EXPECT_EQ(content[1].ref, (StoreRef{serverId, 1}));

    // The client's own store, answered by its own dispatcher: empty.
    EXPECT_TRUE(getStoreContent(client->channelHandle(), 2).get().empty());

    // A store nobody holds: the server says so at once.
    EXPECT_EQ(errorText([&] { getStoreContent(client->channelHandle(), 42).get(); }), unreachableText(42));
    // A node that takes the request and never answers.
    const nodetest::SilentNode silent(*client, server->pub, 43);
    ASSERT_TRUE(silent.ready);
    remote::setDeadlines({5s, 5s, 100ms});
    EXPECT_EQ(errorText([&] { getStoreContent(client->channelHandle(), 43).get(); }), "RPC timeout!");
}

TEST_F(Remote, ProxiesOfAClosedNodeRefuseToSend)
{
    const auto sensor = this->sensor();
    client->close();
    const std::string closed = "Cannot send to a remote object: the node it sends through is closed";
    EXPECT_EQ(errorText([&] { method("increment").invoke<void>(); }), closed);
    EXPECT_EQ(errorText([&] { member("count").set<std::int32_t>(1); }), closed);
    EXPECT_EQ(errorText([&] { (void)sensor.memberMap().at("rate").get<std::uint32_t>(); }), closed);
    EXPECT_EQ(errorText([&] { getStoreContent(client->channelHandle(), serverId); }), closed);
}

TEST_F(Remote, ANodeClosedWhileACallWaitsWakesTheCaller)
{
    const nodetest::SilentNode silent(*client, server->pub, 99);
    ASSERT_TRUE(silent.ready);
    remote::setDeadlines({5s, 5s, 5s});
    const Widget nowhere(client->channelHandle(), StoreRef{99, 0});
    auto waiting = std::async(std::launch::async, [&] {
        return errorText([&] { nowhere.methodMap().at("increment").invoke<void>(); });
    });
    ASSERT_TRUE(nodetest::waitUntil([&] { return client->dispatcher().pendingReplies() == 1; }, 2000ms));
    const auto start = Clock::now();
    client->close();
    EXPECT_EQ(waiting.wait_for(2s), std::future_status::ready);
    EXPECT_NE(waiting.get().find("roken promise"), std::string::npos);
    EXPECT_LT(Clock::now() - start, 2s);
}
