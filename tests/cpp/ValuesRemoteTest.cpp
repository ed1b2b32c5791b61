// Pairs, N-dimensional arrays, fixed-size arrays and single numbers over RPC: what
// the proxies send, what the test server (its own process) answers byte for byte,
// and where inconsistent arrays are refused: at the server for writes and call
// arguments, at the caller for answers. The server goes on after every refusal.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <future>
#include <iterator>
#include <limits>

#include "NodeTestSupport.hpp"
#include "RemoteTestSupport.hpp"
#include "TestFixtures.hpp"
#include "kestrum/node/KestrumNode.hpp"
#include "kestrum/remote/Class.hpp"

using namespace kestrum;
using namespace std::chrono_literals;
using namespace util::tensor;
using nodetest::Clock;
using nodetest::hop;
using nodetest::makeNestedCall;
using nodetest::TestServerProcess;
using traits::getTypeInfo;
using util::Vec2;

namespace {
constexpr std::uint64_t serverId = 1;
const StoreRef widgetRef{serverId, 0};
using Widget = remote::Class<fixtures::Widget>;
using FrameProxy = remote::Class<fixtures::Frame>;
using fixtures::Frame;
using Extents1 = std::array<std::uint64_t, 1>;
using Extents3 = std::array<std::uint64_t, 3>;
using Extents4 = std::array<std::uint64_t, 4>;

// Rows of the fixtures.
constexpr std::uint64_t getFrameRow = 8;
namespace frameRow {
constexpr std::uint64_t mirror = 2, hop = 3, weights = 5, biases = 6, kill = 7, table = 8;
}
namespace widgetRow {
constexpr std::uint64_t data = 2, clockRate = 5, supply = 6;
}

// Arrays whose bytes show their layout: a negative element, a type's extremes, an odd count
// of bools.
Array1Int16 int16Pair()
{
    Array1Int16 a(2);
    a.values = {-1, 2};
    return a;
}
Array4Int8 int8Extremes()
{
    Array4Int8 a(1, 1, 1, 2);
    a.values = {-128, 127};
    return a;
}
Array3Bool trueFalseTrue()
{
    Array3Bool a(1, 1, 3);
    a.values = {true, false, true};
    return a;
}

const std::string u64One = "01 00 00 00 00 00 00 00 ";
const std::string u64Two = "02 00 00 00 00 00 00 00 ";
const std::string u64Three = "03 00 00 00 00 00 00 00 ";
const std::string int16PairBytes = u64Two + u64One + u64Two + "FF FF 02 00";
// dimensions (1, 1, 1, 2), offsets (2, 2, 2, 1)
const std::string int8ShapeBytes = u64One + u64One + u64One + u64Two + u64Two + u64Two + u64Two + u64One;
// dimensions (1, 1, 3), offsets (3, 3, 1)
const std::string boolShapeBytes = u64One + u64One + u64Three + u64Three + u64Three + u64One;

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

struct ValuesRemote : ::testing::Test {
    const remote::ScopedDeadlines deadlines{{5s, 5s, 5s}};
    // The server's log is kept: a refused write is answered to nobody and shows only there.
    std::unique_ptr<TestServerProcess> server = TestServerProcess::start(serverId, true);
    std::unique_ptr<ClientNode> client = connect();
    Widget widget{client->channelHandle(), widgetRef};
    // The widget's frame, reached through its accessor.
    FrameProxy frame{widget.methodMap().at("getFrame"), getFrameRow, std::tuple<>{}};

    std::unique_ptr<ClientNode> connect()
    {
        auto node = std::make_unique<ClientNode>(server->pull, server->pub, 2);
        EXPECT_TRUE(nodetest::requestContent(*node, serverId)) << "no content from the server";
        return node;
    }

    const remote::MemberFunction& method(const std::string& name) const { return widget.methodMap().at(name); }
    const remote::Member& member(const std::string& name) const { return widget.memberMap().at(name); }
    const remote::Member& frameMember(const std::string& name) const { return frame.memberMap().at(name); }

    // The bytes that follow the uuid in the answer to `call`.
    Bytes answerBytes(messages::Call call)
    {
        auto promise = std::make_shared<std::promise<Bytes>>();
        auto answer = promise->get_future();
        call.replyCallback = [promise](std::stringstream& stream) {
            const std::string rest{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
            promise->set_value(Bytes(rest.begin(), rest.end()));
        };
        call.errorCallback = [promise](CallFailure, const std::string& text) {
            promise->set_exception(std::make_exception_ptr(std::runtime_error(text)));
        };
        call.replyDeadline = Clock::now() + 5s;
        client->channel().push(std::move(call));
        return answer.get();
    }
    messages::Call frameGet(std::uint64_t index) const
    {
        return makeNestedCall(widgetRef, {hop(getFrameRow)}, StoreCommand::get, index);
    }
};
} // namespace

TEST_F(ValuesRemote, ARecordOfPairsAndArraysTravelsWhole)
{
    const auto& record = member("frame");
    EXPECT_EQ(record.get<Frame>(), Frame{});

    Frame changed;
    changed.features = 3;
    changed.origin = {200, 7};
    changed.mirror = {false, true};
    changed.hop = {std::numeric_limits<std::int32_t>::min(), 5};
    changed.size = {4294967295u, 0};
    changed.weights = Array4Int8(std::int8_t{-3}, 2, 1, 2, 2);
    changed.biases = int16Pair();
    changed.kill = Array3Bool(2, 0, 4); // no elements below a zero extent
    changed.table = Array2Int8();       // default: all extents and strides 0
    record.set(changed);
    EXPECT_EQ(record.get<Frame>(), changed);
    // The accessor reaches the same record.
    EXPECT_EQ(frameMember("origin").get<Vec2<std::uint8_t>>(), (Vec2<std::uint8_t>{200, 7}));
    EXPECT_EQ(frameMember("kill").get<Array3Bool>(), changed.kill);
}

TEST_F(ValuesRemote, MembersOfARecordReachedThroughAnAccessorAreReadAndWritten)
{
    Frame expected;
    const auto roundTrip = [&](const char* name, auto value, auto Frame::*field) {
        using T = decltype(value);
        frameMember(name).set(value);
        EXPECT_EQ(frameMember(name).get<T>(), value) << name;
        expected.*field = value;
    };
    roundTrip("origin", Vec2<std::uint8_t>{255, 0}, &Frame::origin);
    roundTrip("mirror", Vec2<bool>{false, true}, &Frame::mirror);
    roundTrip("hop", Vec2<std::int32_t>{-7, 9}, &Frame::hop);
    roundTrip("size", Vec2<std::uint32_t>{1, 4294967295u}, &Frame::size);
    roundTrip("weights", int8Extremes(), &Frame::weights);
    roundTrip("biases", Array1Int16(0), &Frame::biases);
    roundTrip("kill", trueFalseTrue(), &Frame::kill);
    roundTrip("table", arrayFromVector<std::int8_t, 2>({{1, 2, 3}, {4, 5, 6}}), &Frame::table);
    // Each write replaced its member whole and left the others alone.
    EXPECT_EQ(member("frame").get<Frame>(), expected);
}

TEST_F(ValuesRemote, AnswersCarryTheBinaryFormsOfPairsArraysAndNumbers)
{
    frameMember("hop").set(Vec2<std::int32_t>{-1, 2});
    frameMember("biases").set(int16Pair());
    frameMember("weights").set(int8Extremes());
    frameMember("kill").set(trueFalseTrue());
    method("setClockRate").invoke<void, std::int64_t>(-1);
    method("setSupply").invoke<void, double>(1.8);

    struct Case {
        const char* what;
        messages::Call get;
        std::string bytes;
    };
    Case cases[] = {
        {"bool pair (true, false)", frameGet(frameRow::mirror), "01 00"},
        {"signed pair (-1, 2)", frameGet(frameRow::hop), "FF FF FF FF 02 00 00 00"},
        {"int16 rank 1", frameGet(frameRow::biases), int16PairBytes},
        {"int8 rank 4, 74 bytes", frameGet(frameRow::weights), int8ShapeBytes + u64Two + "80 7F"},
        {"bool rank 3", frameGet(frameRow::kill), boolShapeBytes + u64Three + "01 00 01"},
        {"i64 argument kept", makeGet(widgetRef, widgetRow::clockRate), "FF FF FF FF FF FF FF FF"},
        {"double argument kept", makeGet(widgetRef, widgetRow::supply), "CD CC CC CC CC CC FC 3F"},
    };
    for (auto& c : cases) EXPECT_EQ(hexText(answerBytes(std::move(c.get))), hexText(hexBytes(c.bytes))) << c.what;
}

TEST_F(ValuesRemote, ExtentsReturnAsFixedSizeArraysAndArraysPassBothWays)
{
    const auto& methods = frame.methodMap();
    EXPECT_EQ(methods.at("getWeightsArrayDimensions").invoke<Extents4>(), (Extents4{16, 2, 3, 3}));
    EXPECT_EQ(methods.at("getBiasesArrayDimensions").invoke<Extents1>(), Extents1{16});
    EXPECT_EQ(methods.at("getNeuronStatesArrayDimensions").invoke<Extents3>(), (Extents3{16, 32, 30}));

    // An array argument goes whole; the old array comes back.
    const Array4Int8 replacement(std::int8_t{5}, 8, 1, 5, 5);
    EXPECT_EQ((method("swapWeights").invoke<Array4Int8, const Array4Int8&>(replacement)), Frame{}.weights);
    EXPECT_EQ(methods.at("getWeightsArrayDimensions").invoke<Extents4>(), (Extents4{8, 1, 5, 5}));
    EXPECT_EQ(frameMember("weights").get<Array4Int8>(), replacement);

    // A fixed-size array argument.
    EXPECT_EQ((method("killMask").invoke<Array3Bool, Extents3>({2, 1, 3})), Array3Bool(true, 2, 1, 3));

    // Calls with one number return once the method has run.
    method("setClockRate").invoke<void, std::int64_t>(-5'000'000'000);
    method("setSupply").invoke<void, double>(0.5);
    EXPECT_EQ(member("clockRate").get<std::int64_t>(), -5'000'000'000);
    EXPECT_EQ(member("supply").get<double>(), 0.5);
}

TEST_F(ValuesRemote, MismatchesAreRefusedBeforeSendingAndServerErrorsArriveAtOnce)
{
    struct Case {
        const char* what;
        std::function<void()> operation;
        std::string start;
    };
    const Case mismatches[] = {
        {"pair read as another pair", [&] { (void)frameMember("origin").get<Vec2<bool>>(); },
         "Type mismatch in setting member. Member = "},
        {"int8 weights read as bools", [&] { (void)frameMember("weights").get<Array4Bool>(); },
         "Type mismatch in setting member. Member = "},
        {"array written as another rank", [&] { frameMember("table").set(Array4Int8()); },
         "Type mismatch in setting member. Member = "},
        {"extents of 4 read as 3", [&] { (void)frame.methodMap().at("getWeightsArrayDimensions").invoke<Extents3>(); },
         "Type mismatch in member function invokation."},
    };
    for (const auto& c : mismatches) {
        EXPECT_EQ(errorText(c.operation).rfind(c.start, 0), 0u) << c.what;
        EXPECT_EQ(client->dispatcher().pendingReplies(), 0u) << c.what << ": something was sent";
    }

    // The server refuses to build an array too large for its element count.
    const auto start = Clock::now();
    EXPECT_EQ(errorText([&] { method("killMask").invoke<Array3Bool, Extents3>({1u << 20, 1u << 20, 1}); }),
              "Array dimensions (1048576, 1048576, 1) are too large: the element count must fit 32 bits.");
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_EQ(frame.methodMap().at("getBiasesArrayDimensions").invoke<Extents1>(), Extents1{16});
}

TEST_F(ValuesRemote, InconsistentArraysWrittenRemotelyAreRefusedAndTheServerGoesOn)
{
    const Frame before = member("frame").get<Frame>();

    // Writes through the accessor with payloads that no sound value gives.
    struct Case {
        const char* what;
        std::uint64_t member;
        std::string payload;
        std::string error;
    };
    const Case cases[] = {
        {"more values than the extents hold", frameRow::weights, int8ShapeBytes + u64Three + "80 7F 00",
         "Array dimensions (1, 1, 1, 2) need 2 values, found 3."},
        {"strides not row-major", frameRow::biases, u64Two + u64Two + u64Two + "FF FF 02 00",
         "Array offsets (2) are not the row-major strides (1) of its dimensions (2)."},
        {"bool value byte 7", frameRow::kill, boolShapeBytes + u64Three + "01 00 07", "Invalid bool value 7 in input stream"},
        {"bool pair byte 2", frameRow::mirror, "02 00", "Invalid bool value 2 in input stream"},
        {"cut short", frameRow::table, "02 00 00", "Failed to read 16 bytes from input stream! Read 3"},
    };
    for (const auto& c : cases) {
        client->channel().push(
            makeNestedCall(widgetRef, {hop(getFrameRow)}, StoreCommand::set, c.member, hexBytes(c.payload)));
        EXPECT_TRUE(server->logContains(c.error)) << c.what << "; the log:\n" << server->log();
    }

    // The same arrays as a proxy holds them: a member write, a whole record.
    Array2Int8 short2x3(2, 3);
    short2x3.values.pop_back();
    frameMember("table").set(short2x3);
    EXPECT_TRUE(server->logContains("Array dimensions (2, 3) need 6 values, found 5."));
    Frame overfull = before;
    overfull.biases.values.push_back(7);
    member("frame").set(overfull);
    EXPECT_TRUE(server->logContains("Array dimensions (16) need 16 values, found 17."));

    // As a call argument the refusal is answered to the caller at once.
    Array4Int8 strided(1, 1, 1, 2);
    strided.offsets = {1, 1, 1, 1};
    const auto start = Clock::now();
    EXPECT_EQ(errorText([&] { method("swapWeights").invoke<Array4Int8, const Array4Int8&>(strided); }),
              "Array offsets (1, 1, 1, 1) are not the row-major strides (2, 2, 2, 1) of its dimensions (1, 1, 1, 2).");
    EXPECT_LT(Clock::now() - start, 2s);

    // Nothing changed, and the server still serves.
    EXPECT_EQ(member("frame").get<Frame>(), before);
}

TEST_F(ValuesRemote, AnswersThatDoNotHoldASoundValueFailAtTheCallerAtOnce)
{
    // `data` read by a proxy that takes it for a rank-1 bool array: the vector's count
    // (19) becomes the extent, and 3 values follow the offset and the count.
    member("data").set(hexBytes(u64One + u64Three + "01 00 01"));
    const remote::Member dataAsArray(client->channelHandle(), widgetRef, getTypeInfo<Array1Bool>(), widgetRow::data);
    // Proxies that expect more bytes than the answer holds.
    const remote::Member originAsWidePair(frame, getTypeInfo<Vec2<std::uint32_t>>(), 1);
    const remote::MemberFunction biasExtentsAsFour(frame, getTypeInfo<Extents4>(), getTypeInfo<FunctionParams<>>(), 1);

    struct Case {
        const char* what;
        std::function<void()> read;
        std::string error;
    };
    const Case cases[] = {
        {"inconsistent array", [&] { (void)dataAsArray.get<Array1Bool>(); },
         "Array dimensions (19) need 19 values, found 3."},
        {"pair of 8-bit read as 32-bit", [&] { (void)originAsWidePair.get<Vec2<std::uint32_t>>(); },
         "Failed to read 4 bytes from input stream! Read 2"},
        {"extents of 1 read as 4", [&] { (void)biasExtentsAsFour.invoke<Extents4>(); },
         "Failed to read 32 bytes from input stream! Read 8"},
    };
    for (const auto& c : cases) {
        const auto start = Clock::now();
        EXPECT_EQ(errorText(c.read), c.error) << c.what;
        EXPECT_LT(Clock::now() - start, 2s) << c.what;
    }
    EXPECT_EQ(member("data").get<std::vector<std::uint8_t>>().size(), 19u);
}

TEST_F(ValuesRemote, ALostArrayReadTimesOutAtTheDeadlineOfItsKind)
{
    // A member read waits as long as any member read, an extents read as long as any call.
    const nodetest::SilentNode silent(*client, server->pub, 99);
    ASSERT_TRUE(silent.ready);
    remote::setDeadlines({100ms, 1500ms, 5s});
    const Widget nowhere(client->channelHandle(), StoreRef{99, 0});
    const FrameProxy lost(nowhere.methodMap().at("getFrame"), getFrameRow, std::tuple<>{});
    const auto waited = [](const std::function<void()>& read) {
        const auto start = Clock::now();
        EXPECT_EQ(errorText(read), "RPC timeout!");
        return Clock::now() - start;
    };
    const auto memberRead = waited([&] { (void)lost.memberMap().at("weights").get<Array4Int8>(); });
    EXPECT_GE(memberRead, 100ms);
    EXPECT_LT(memberRead, 1000ms);
    const auto extentsRead = waited([&] { (void)lost.methodMap().at("getWeightsArrayDimensions").invoke<Extents4>(); });
    EXPECT_GE(extentsRead, 1500ms);
    EXPECT_LT(extentsRead, 4s);
}

// What leaves a proxy, without a server: the bytes of its member writes and calls.
struct ValuesProxies : remotetest::Channel {
    const StoreRef target{1, 5};
    const remote::ScopedDeadlines deadlines{{2s, 2s, 2s}};

    // Runs a call, answers it with no result bytes and returns the Call it pushed.
    template <class F>
    messages::Call pushedBy(F operation)
    {
        auto result = std::async(std::launch::async, operation);
        std::optional<messages::Message> message;
        for (auto until = Clock::now() + 2s; !message && Clock::now() < until;) message = channel->tryReceive();
        if (!message) throw std::runtime_error("nothing was pushed");
        auto call = std::get<messages::Call>(std::move(*message));
        std::stringstream nothing;
        call.replyCallback(nothing);
        result.get();
        return call;
    }
};

TEST_F(ValuesProxies, WritesAndCallsSendTheBinaryFormsOfPairsArraysAndNumbers)
{
    const remote::Member hopMember(handle, target, getTypeInfo<Vec2<std::int32_t>>(), 3);
    hopMember.set(Vec2<std::int32_t>{-1, 2});
    EXPECT_EQ(hexText(takeAs<messages::Set>().buffer), "FF FF FF FF 02 00 00 00");
    const remote::Member biasesMember(handle, target, getTypeInfo<Array1Int16>(), 6);
    biasesMember.set(int16Pair());
    EXPECT_EQ(hexText(takeAs<messages::Set>().buffer), hexText(hexBytes(int16PairBytes)));

    const remote::MemberFunction setRate(handle, target, getTypeInfo<void>(),
                                         getTypeInfo<FunctionParams<std::int64_t>>(), 9);
    const remote::MemberFunction setVolts(handle, target, getTypeInfo<void>(), getTypeInfo<FunctionParams<double>>(),
                                          10);
    const auto rate = pushedBy([&] { setRate.invoke<void, std::int64_t>(-1); });
    EXPECT_EQ(rate.header, (messages::Header{0, 1, 5, StoreCommand::call, 9}));
    EXPECT_EQ(hexText(rate.buffer), "FF FF FF FF FF FF FF FF");
    EXPECT_EQ(hexText(pushedBy([&] { setVolts.invoke<void, double>(1.8); }).buffer), "CD CC CC CC CC CC FC 3F");
}
