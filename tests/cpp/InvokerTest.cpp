// Server-side invocation through the reflection tables: calls, hops, gets and sets.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "NodeTestSupport.hpp"
#include "TestBytes.hpp"
#include "TestFixtures.hpp"
#include "kestrum/wire/MessageSerialization.hpp"
#include "kestrum/node/RemoteCall.hpp"
#include "kestrum/node/Store.hpp"

namespace invokertest {
// Takes and returns an enumeration, as chip records and models do.
struct Gearbox {
    fixtures::Mode mode = fixtures::Mode::idle;
    // Returns the mode held before the change: with idle stored, shift(run) returns idle and
    // leaves run.
    fixtures::Mode shift(fixtures::Mode next) { return std::exchange(mode, next); }
};
} // namespace invokertest

KESTRUM_MEMBERS(invokertest::Gearbox, "invokertest::Gearbox", (KESTRUM_MEMBER(mode)), (kestrum::Constructor<>{}));
// A row's position is its index in a message, so shift is function 0 and mode is member 0.
KESTRUM_FUNCTIONS(invokertest::Gearbox, KESTRUM_FUNCTION(shift, "next"));

namespace invokertest {
// A part with one waiting row, reached from a rack through accessors; the rack also leads
// to a rate table set whole through its replace function, and to itself.
struct Valve {
    std::int32_t level = 0;
    // Returns the level after the subtraction. It does not wait itself; its registration as a
    // waiting row is what the tests look at.
    std::int32_t drain(std::int32_t amount) { return level -= amount; }
    std::int32_t peek() const { return level; }
};
struct Rack {
    Valve valve;
    std::vector<double> rates;
    // Ignores the index, but having a parameter means that a hop through this row carries argument
    // bytes that a reader must step over.
    Valve& valveAt(std::uint32_t) { return valve; }
    std::vector<double>& getRates() { return rates; }
    void replaceRates(std::vector<double> next) { rates = std::move(next); }
    // Leads back to the same type, so a chain of hops can be made as long as a test needs.
    Rack& self() { return *this; }
    std::int32_t count() const { return 1; }
};
} // namespace invokertest

KESTRUM_MEMBERS(invokertest::Valve, "invokertest::Valve", (KESTRUM_MEMBER(level)), (kestrum::Constructor<>{}));
// Fixes the indexes used below: drain is 0 and waits, peek is 1 and does not.
KESTRUM_FUNCTIONS(invokertest::Valve, KESTRUM_WAITING_FUNCTION(drain, "amount"), KESTRUM_FUNCTION(peek));
// Row order again gives the indexes: valveAt 0, getRates 1, self 2, count 3.
KESTRUM_METHODS(invokertest::Rack, "invokertest::Rack", (), KESTRUM_FUNCTION(valveAt, "index"),
                KESTRUM_ACCESSOR_WITH_REPLACE(getRates, replaceRates), KESTRUM_FUNCTION(self),
                KESTRUM_FUNCTION(count));

using namespace kestrum;
using nodetest::hop;
using nodetest::Hop;
using nodetest::makeNestedCall;

namespace {
// Exactly 36 characters, which the answer sizes below count on.
const std::string theUuid = "00000000-0000-0000-0000-00000000002a";

// A store with one widget, driven on the test thread so that exceptions from receiveMsg reach the
// test. Declaration order matters: the store is built on the channel, the widget is inserted into
// the store, and object refers to the stored widget, so each member needs those above it.
struct Served : ::testing::Test {
    MessageChannel channel;
    Store store{channel, 1};
    StoreRef widget = store.insert("widget", std::make_unique<fixtures::Widget>());
    fixtures::Widget& object = *store.get<fixtures::Widget>(widget.objId);

    // Applies one message as the dispatcher would, the caller trailer appended.
    void send(const messages::Header& header, Buffer payload, bool withTrailer = true)
    {
        // The trailer is the caller's node id, 2, followed by the uuid; the answer goes to that
        // node. Sets are sent without it, as they get no answer.
        if (withTrailer) appendArgsToBuffer(payload, std::uint64_t{2}, theUuid);
        store.receiveMsg(header, payload);
    }
    void send(const messages::Call& call, bool withTrailer = true) { send(call.header, call.buffer, withTrailer); }

    // The one answer queued since the last look; its stream is positioned after the uuid.
    std::stringstream answer()
    {
        auto m = channel.tryReceive();
        EXPECT_TRUE(m.has_value());
        // Throws if the queued message is not a Response, which fails the test.
        auto r = std::get<messages::Response>(std::move(*m));
        EXPECT_EQ(r.destination, 2u);
        EXPECT_EQ(r.command, StoreCommand::response);
        auto [text, stream] = splitUUIDAndResponse(r.buffer);
        EXPECT_EQ(text, theUuid);
        // The size of the whole buffer, uuid included, so that a test can tell an empty result
        // from one with bytes after the uuid.
        lastAnswerSize = r.buffer.size();
        return std::move(stream);
    }
    // Takes a message off the channel if there is one, so a failing check also consumes it.
    bool nothingQueued() { return !channel.tryReceive().has_value(); }

    std::size_t lastAnswerSize = 0;
};

template <class T>
T read(std::stringstream& s)
{
    return deserializeElement<T>(s);
}
} // namespace

TEST_F(Served, CallReturnsValue)
{
    // Arguments are written with their exact types, since the type decides how many bytes go into
    // the payload.
    send(makeCall(widget, 0, std::int32_t{2}, std::int32_t{40}));
    auto s = answer();
    EXPECT_EQ(read<std::int32_t>(s), 42);

    send(makeCall(widget, 1, std::string("bob")));
    s = answer();
    EXPECT_EQ(read<std::string>(s), "hello bob");

    send(makeCall(widget, 5, Bytes{1, 2, 3}));
    s = answer();
    EXPECT_EQ(read<Bytes>(s), (Bytes{1, 2, 3}));
}

TEST_F(Served, VoidCallIsAnsweredWithTheUuidAlone)
{
    send(makeCall(widget, 2));
    answer();
    // The uuid string takes eight bytes of length and 36 of text, 44 in all, so nothing follows
    // it.
    EXPECT_EQ(lastAnswerSize, 8u + 36u);
    EXPECT_EQ(object.count, 1);
}

TEST_F(Served, CallOfAnAccessorRowDoesNotRunIt)
{
    object.sensor.rate = 3;
    send(makeCall(widget, 7, std::uint32_t{5})); // would throw if it ran
    answer();
    // The same 44 bytes as for a void call: the row yields no value when it is the end of a
    // message.
    EXPECT_EQ(lastAnswerSize, 44u);
}

TEST_F(Served, ThrowingMemberFunctionBecomesInvocationError)
{
    try {
        send(makeCall(widget, 3, std::uint32_t{7}));
        FAIL() << "no error";
    } catch (const InvocationError& e) {
        // The error carries the caller and uuid from the trailer along with the original text, so
        // the failure can be matched to its request.
        EXPECT_STREQ(e.what(), "widget failure 7");
        EXPECT_EQ(e.caller, 2u);
        EXPECT_EQ(e.uuid, theUuid);
    }
    // A failure leaves as an exception only; no answer is queued for it.
    EXPECT_TRUE(nothingQueued());
    // The next message is served normally.
    send(makeCall(widget, 6));
    auto s = answer();
    EXPECT_EQ(read<std::int32_t>(s), 0);
}

TEST_F(Served, IndexPastTheTable)
{
    try {
        // Thirteen rows have the indexes 0 to 12, so 13 is the first one outside.
        send(makeCall(widget, 13));
        FAIL() << "no error";
    } catch (const std::out_of_range& e) {
        EXPECT_NE(std::string(e.what()).find("fixtures::Widget has 13 functions"), std::string::npos) << e.what();
    }
    try {
        // A bad index inside a hop is reported with a different text from one in the final call.
        send(makeNestedCall(widget, {hop(99)}, StoreCommand::call, 0));
        FAIL() << "no error";
    } catch (const std::out_of_range& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Tuple index out of range!", 0), 0u) << e.what();
    }
    // Members have their own table of seven, 0 to 6, so 7 is outside it although it is a valid
    // function index.
    EXPECT_THROW(send(makeGet(widget, 7)), std::out_of_range);
    EXPECT_TRUE(nothingQueued());
}

TEST_F(Served, ShortPayloadNeverRunsTheFunction)
{
    // add(i32, i32) with one argument and no trailer.
    EXPECT_THROW(send(makeCall(widget, 2 - 2, std::int32_t{1}), false), cereal::Exception);
    // increment() without caller id and uuid: nothing runs.
    EXPECT_THROW(send(makeCall(widget, 2), false), cereal::Exception);
    // The count shows that the trailer is read before the function runs; running first would have
    // left 1 here.
    EXPECT_EQ(object.count, 0);
    // A count larger than the payload: refused before allocating.
    Buffer huge = serializeToBuffer(std::uint64_t{1} << 40);
    // Row 5 takes Bytes, so the eight bytes are read as its element count: 2^40 elements
    // announced, none present.
    EXPECT_THROW(send(messages::Header{0, 1, 0, StoreCommand::call, 5}, huge, false), cereal::Exception);
    EXPECT_TRUE(nothingQueued());
}

TEST_F(Served, UnknownAndUnservedCommands)
{
    EXPECT_THROW(send(messages::Header{0, 1, 0, static_cast<StoreCommand>(99), 0}, {}), std::runtime_error);
    // The enumerators connect and report exist, but the store does not serve them; it refuses them
    // just like the unknown value 99.
    EXPECT_THROW(send(messages::Header{0, 1, 0, StoreCommand::connect, 0}, {}), std::runtime_error);
    EXPECT_THROW(send(messages::Header{0, 1, 0, StoreCommand::report, 0}, {}), std::runtime_error);
    EXPECT_TRUE(nothingQueued());
}

TEST_F(Served, GetAndSetOfAStoredObjectByMemberIndex)
{
    object.count = 5;
    send(makeGet(widget, 1));
    auto s = answer();
    EXPECT_EQ(read<std::int32_t>(s), 5);

    const auto set = makeSet(widget, 0, std::string("renamed"));
    // Sent without the trailer, because a set has no answer to address.
    send(set.header, set.buffer, false);
    EXPECT_EQ(object.name, "renamed");
    EXPECT_TRUE(nothingQueued());

    const auto mode = makeSet(widget, 3, fixtures::Mode::run);
    send(mode.header, mode.buffer, false);
    EXPECT_EQ(object.mode, fixtures::Mode::run);

    // A set whose value is cut short changes nothing.
    Buffer cut = serializeToBuffer(std::string("abcdef"));
    // The string takes 8 + 6 = 14 bytes and is cut to 12: the length still says six characters but
    // four follow. The old name survives only if the value is read completely before it is
    // assigned.
    cut.resize(cut.size() - 2);
    EXPECT_THROW(send(messages::Header{0, 1, 0, StoreCommand::set, 0}, cut, false), cereal::Exception);
    EXPECT_EQ(object.name, "renamed");
}

TEST_F(Served, EnumerationValuesThatNameNoEnumeratorAreRefusedInSetsAndArguments)
{
    const StoreRef box = store.insert("gearbox", std::make_unique<invokertest::Gearbox>());
    auto& gearbox = *store.get<invokertest::Gearbox>(box.objId);
    // The same text is expected on all three paths, so sets and call arguments must apply the same
    // check.
    const std::string nine = "value 9 names no enumerator of fixtures::Mode";
    struct Case {
        const char* what;
        std::function<void()> send;
    };
    // Writes a plain byte where a Mode is expected, which lets a value outside the enumeration
    // into the payload. Only the buffer is used; the header made with the empty reference is
    // dropped.
    const auto raw = [](std::uint64_t member, std::uint8_t byte) { return makeSet(StoreRef{}, member, byte); };
    const Case cases[] = {
        {"set of a member", [&] { send(messages::Header{0, 1, widget.objId, StoreCommand::set, 3}, raw(3, 9).buffer, false); }},
        {"set of a member of another object", [&] { send(messages::Header{0, 1, box.objId, StoreCommand::set, 0}, raw(0, 9).buffer, false); }},
        {"call argument", [&] { send(makeCall(box, 0, std::uint8_t{9})); }},
    };
    for (const auto& c : cases) {
        try {
            c.send();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), nine) << c.what;
        }
    }
    // Both objects keep their mode: the sets wrote nothing, and shift, which would have stored the
    // 9, was not run.
    EXPECT_EQ(object.mode, fixtures::Mode::idle);
    EXPECT_EQ(gearbox.mode, fixtures::Mode::idle);
    EXPECT_TRUE(nothingQueued());

    // Named values go through.
    send(makeCall(box, 0, fixtures::Mode::run));
    auto s = answer();
    // The answer is the previous mode, while the object already holds the new one.
    EXPECT_EQ(read<fixtures::Mode>(s), fixtures::Mode::idle);
    EXPECT_EQ(gearbox.mode, fixtures::Mode::run);
}

TEST_F(Served, HopThenCall)
{
    object.sensor.rate = 6;
    // Hop 4 leads to the widget's sensor, and the final index 4 then counts in the sensor's table,
    // not the widget's. With a rate of 6 and the argument 7 the answer is 42.
    send(makeNestedCall(widget, {hop(4)}, StoreCommand::call, 4, serializeToBuffer(std::uint32_t{7})));
    auto s = answer();
    EXPECT_EQ(read<std::uint32_t>(s), 42u);

    // An accessor with an argument.
    send(makeNestedCall(widget, {hop(7, std::uint32_t{0})}, StoreCommand::call, 1, serializeToBuffer(std::uint32_t{9})));
    answer();
    EXPECT_EQ(object.sensor.rate, 9u);
}

TEST_F(Served, AccessorThatThrowsFails)
{
    // Index 1 makes the accessor throw where 0 was accepted above. The chain ends at the hop, so
    // the final call never runs and nothing is answered.
    EXPECT_THROW(send(makeNestedCall(widget, {hop(7, std::uint32_t{1})}, StoreCommand::call, 0)), std::out_of_range);
    EXPECT_TRUE(nothingQueued());
}

TEST_F(Served, HopThenMemberGetAndSet)
{
    // After a hop the member index belongs to the object reached: here 1 is the sensor's label,
    // and 0 below is its rate.
    send(makeNestedCall(widget, {hop(4)}, StoreCommand::get, 1));
    auto s = answer();
    EXPECT_EQ(read<std::string>(s), "sensor");

    send(makeNestedCall(widget, {hop(4)}, StoreCommand::set, 0, serializeToBuffer(std::uint32_t{77})), false);
    EXPECT_EQ(object.sensor.rate, 77u);
    EXPECT_TRUE(nothingQueued());
}

TEST_F(Served, TwoHopsToAPropertyValue)
{
    // widget.getSensor().getTaps() is a std::vector<double> served whole.
    send(makeNestedCall(widget, {hop(4), hop(2)}, StoreCommand::get, 0));
    auto s = answer();
    EXPECT_EQ(read<std::vector<double>>(s), (std::vector<double>{0.5, 0.25}));

    // The whole vector is replaced: two elements before, one after.
    send(makeNestedCall(widget, {hop(4), hop(2)}, StoreCommand::set, 0, serializeToBuffer(std::vector<double>{1.5})),
         false);
    EXPECT_EQ(object.sensor.taps, (std::vector<double>{1.5}));

    // Through a const accessor the value is still written in place.
    send(makeNestedCall(widget, {hop(4), hop(3)}, StoreCommand::set, 0, serializeToBuffer(std::string("relabelled"))),
         false);
    EXPECT_EQ(object.sensor.label, "relabelled");

    // A property value has no rows.
    EXPECT_THROW(send(makeNestedCall(widget, {hop(4), hop(2)}, StoreCommand::call, 0)), std::runtime_error);
}

TEST_F(Served, HopThroughARowThatIsNoAccessorFails)
{
    // Row 0 returns a number by value, so there is no object for the chain to go on from, even
    // though its arguments are well formed.
    EXPECT_THROW(send(makeNestedCall(widget, {hop(0, std::int32_t{1}, std::int32_t{2})}, StoreCommand::call, 0)),
                 std::runtime_error);
    EXPECT_TRUE(nothingQueued());
}

TEST_F(Served, ChainsOfHopsAreBounded)
{
    std::vector<Hop> path{hop(4)};
    // Each hop(5) lands on a sensor again, so the chain can grow freely; these eleven hops are
    // still within the limit.
    for (int i = 0; i < 10; ++i) path.push_back(hop(5));
    send(makeNestedCall(widget, path, StoreCommand::call, 0));
    auto s = answer();
    EXPECT_EQ(read<std::uint32_t>(s), 10u);

    // Extends the same path with more hop(5) steps until it is two longer than maxHopDepth.
    path.resize(invoker::maxHopDepth + 2, hop(5));
    try {
        send(makeNestedCall(widget, path, StoreCommand::call, 0));
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Too many hops", 0), 0u) << e.what();
    }
}

TEST_F(Served, HopWithAShortChainFails)
{
    auto call = makeNestedCall(widget, {hop(4)}, StoreCommand::call, 0);
    // Sent without the trailer, whose bytes would otherwise be read as the missing rest of the
    // header.
    call.buffer.resize(20); // the next Header is cut
    EXPECT_THROW(send(call, false), cereal::Exception);
}

TEST(Invoker, TablesAreGeneratedFromTheReflectionTables)
{
    using Tables = invoker::MethodInvokerHolder<fixtures::Widget>;
    // Checked at compile time. A row or member added to the fixture changes these counts, and one
    // inserted before others also shifts the indexes used in the tests above.
    static_assert(Tables::functionCount == 13);
    static_assert(Tables::memberCount == 7);
    static_assert(Tables::MethodInvokerHolders.size() == 13);
    static_assert(invoker::MethodInvokerHolder<fixtures::Registry>::functionCount == 11);
    // A property type is read and written whole, while the types refused below are objects reached
    // through their own rows.
    static_assert(traits::is_property_v<std::vector<double>>);
    static_assert(traits::is_property_v<fixtures::Mode>);
    static_assert(traits::is_property_v<std::string>);
    static_assert(!traits::is_property_v<fixtures::Sensor>);
    static_assert(!traits::is_property_v<fixtures::Registry>);
    // Null pointers are enough here because the name comes from the held type and not from an
    // object.
    EXPECT_EQ(StoreHolder<fixtures::Widget>(nullptr, nullptr, "x").getHeldTypeName(), "fixtures::Widget");
}

TEST(Invoker, RegistryChangesTheStoreAndNoticesComeFirst)
{
    MessageChannel channel;
    Store store(channel, 1);
    fixtures::populate(store);
    // Node 2 is both observer and caller, so its notice and its answer pass through the same
    // channel and their order can be compared.
    store.addObserverNode(2);
    Buffer payload = serializeToBuffer(std::string("extra"));
    appendArgsToBuffer(payload, std::uint64_t{2}, theUuid);
    // The header's third field is the object id: this calls row 0 of object 1, with "extra" as the
    // argument.
    store.receiveMsg(messages::Header{0, 1, 1, StoreCommand::call, 0}, payload);

    // The notice must come off the channel before the answer, so the caller hears of the new
    // object before it receives a reference to it.
    auto first = std::get<messages::Response>(*channel.tryReceive());
    EXPECT_EQ(first.command, StoreCommand::contentUpdate);
    auto second = std::get<messages::Response>(*channel.tryReceive());
    EXPECT_EQ(second.command, StoreCommand::response);
    auto [text, stream] = splitUUIDAndResponse(second.buffer);
    // The new object gets id 2, after 0 and 1, which makes three objects in the store.
    EXPECT_EQ(deserializeElement<StoreRef>(stream), (StoreRef{1, 2}));
    EXPECT_EQ(store.size(), 3u);
}

// Only a message that runs a waiting row leaves the dispatcher: hops are followed to the
// row the message ends in, so the quick rows of an object that also has waiting ones stay.
TEST(Invoker, AMessageMayWaitOnlyWhenItRunsAWaitingRow)
{
    using invokertest::Rack;
    // No store stands behind this reference: mayWait decides from the type, the header and the
    // payload, and runs nothing.
    const StoreRef rack{1, 0};
    const auto mayWait = [](const messages::Call& call) {
        // Works on a copy, since the trailer is appended to it and the call is passed as const.
        Buffer payload = call.buffer;
        appendArgsToBuffer(payload, std::uint64_t{2}, theUuid);
        return invoker::mayWait<Rack>(call.header, payload);
    };
    const auto through = [&](std::vector<Hop> path, StoreCommand command, std::uint64_t index) {
        return mayWait(makeNestedCall(rack, path, command, index, serializeToBuffer(std::int32_t{1})));
    };
    // Carries an argument, so mayWait has to step over its bytes to find the header that follows.
    const Hop valve = hop(0, std::uint32_t{3});
    const Hop self = hop(2);

    EXPECT_TRUE(through({valve}, StoreCommand::call, 0));   // valve.drain
    EXPECT_FALSE(through({valve}, StoreCommand::call, 1));  // valve.peek
    EXPECT_FALSE(through({valve}, StoreCommand::get, 0));
    EXPECT_FALSE(through({valve}, StoreCommand::set, 0));
    EXPECT_TRUE(through({self, self, valve}, StoreCommand::call, 0));
    // Three hops are still followed to the end, so the quick peek row is recognised as quick.
    EXPECT_FALSE(through({self, self, valve}, StoreCommand::call, 1));
    EXPECT_FALSE(through({hop(1)}, StoreCommand::set, 0)); // the rate table's replace function
    // A message without hops is decided by its own row; count is not a waiting one.
    EXPECT_FALSE(mayWait(makeCall(rack, 3)));
    // Within the search depth the row at the end decides; past it a call or a hop counts as
    // waiting, so a waiting row deep down never runs on the dispatcher.
    EXPECT_FALSE(through({self, self, self}, StoreCommand::call, 3));
    EXPECT_TRUE(through({self, self, valve}, StoreCommand::call, 0));
    // The number of hops includes the valve at the end, so 4 means three times self and then
    // valve.
    for (std::size_t hops : {4u, 5u, 12u}) {
        std::vector<Hop> deep(hops - 1, self);
        deep.push_back(valve);
        EXPECT_TRUE(through(deep, StoreCommand::call, 0)) << hops << " hops";
        // Although peek is quick, the answer is true: from four hops on, a call is no longer
        // judged by its row.
        EXPECT_TRUE(through(deep, StoreCommand::call, 1)) << hops << " hops";
        // What comes after the fourth hop is not looked into, a get or a set included.
        EXPECT_EQ(through(deep, StoreCommand::get, 0), hops > 4) << hops << " hops";
        EXPECT_EQ(through(deep, StoreCommand::set, 0), hops > 4) << hops << " hops";
    }
    // The same rule without a waiting row anywhere: count is quick, yet four hops are enough for
    // true.
    EXPECT_TRUE(through({self, self, self, self}, StoreCommand::call, 3));
    // A message that cannot be read runs where it fails.
    auto cut = makeNestedCall(rack, {valve}, StoreCommand::call, 0);
    // Ten bytes cannot hold the rest of the chain, so the hops cannot be followed. The answer is
    // false, not an exception.
    cut.buffer.resize(10);
    EXPECT_FALSE(invoker::mayWait<Rack>(cut.header, cut.buffer));
    // Row 7 does not exist in the valve's table of two; the message counts as not waiting, and the
    // question itself does not throw.
    EXPECT_FALSE(through({valve}, StoreCommand::call, 7)); // past the valve's table

    const StoreRef valveRef{1, 1};
    // Without a hop the header's command and index settle the matter, so an empty payload is
    // enough.
    EXPECT_TRUE(invoker::mayWait<invokertest::Valve>(makeCall(valveRef, 0, std::int32_t{1}).header, {}));
    EXPECT_FALSE(invoker::mayWait<invokertest::Valve>(makeCall(valveRef, 1).header, {}));
}
