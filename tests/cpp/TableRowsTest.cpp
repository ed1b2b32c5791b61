// Tables that differ from their records: a field the stored forms hold twice, members
// reflected under other names, sparse enumeration values, one method named twice, an
// accessor whose value is replaced only whole, and an element that is one enumeration value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FixtureTypes.hpp"
#include "NodeTestSupport.hpp"
#include "TestBytes.hpp"
#include "kestrum/node/Invoker.hpp"
#include "kestrum/wire/JsonState.hpp"
#include "kestrum/wire/MessageSerialization.hpp"
#include "kestrum/node/RemoteCall.hpp"
#include "kestrum/node/Store.hpp"
#include "kestrum/remote/Class.hpp"
#include "kestrum/remote/Deadlines.hpp"

using namespace kestrum;
using namespace fixture::rows;
using nodetest::errorText;
using nodetest::hop;
using nodetest::makeNestedCall;

namespace {
// Sent in the trailer of each get and call below, then compared with the identifier that comes
// back in the answer or in the thrown InvocationError.
const std::string rowsUuid = "00000000-0000-0000-0000-00000000002a";

// Counts overlapping matches, because the search resumes one character after the last hit: "aa"
// occurs twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& piece)
{
    std::size_t count = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}
} // namespace

TEST(RepeatedRow, StoredFormsHoldTheFieldTwiceAndTheLaterReadWins)
{
    // The member count includes the repeat, so five rows stand for four distinct fields.
    static_assert(getNumMembers<DvsLayer>() == 5 && getNumRepeatedMembers<DvsLayer>() == 1);
    DvsLayer layer;
    layer.merge = true;
    layer.offChannel = false;
    // merge, onChannel, offChannel, offChannel again, mirrorDiagonal.
    EXPECT_EQ(hexText(serializeToBuffer(layer)), "01 01 00 00 00");
    // The two inputs differ only in which offChannel byte is set. With 00 then 01 the field ends
    // true, with 01 then 00 it ends false, so the fourth byte decides.
    EXPECT_TRUE(deserializeExact<DvsLayer>(hexBytes("00 00 00 01 00")).offChannel);
    EXPECT_FALSE(deserializeExact<DvsLayer>(hexBytes("00 00 01 00 00")).offChannel);

    const std::string json = saveStateToJSON(layer);
    EXPECT_EQ(occurrences(json, "\"offChannel\""), 2u) << json;
    DvsLayer back;
    loadStateFromJSON(back, json);
    EXPECT_FALSE(back.offChannel);
    EXPECT_TRUE(back.merge);
    // A text that holds the key once loads: both reads find it.
    DvsLayer once;
    loadStateFromJSON(once, R"({"value0": {"merge": false, "onChannel": true, "offChannel": false,
                                           "mirrorDiagonal": true}})");
    EXPECT_FALSE(once.offChannel);
    // Reading offChannel twice from its single key must not use up the next entry, so
    // mirrorDiagonal still gets its own value.
    EXPECT_TRUE(once.mirrorDiagonal);
}

TEST(NamedMembers, OneFieldTwoNamesInTwoTables)
{
    ShiftStageA a;
    a.featureShift = -3;
    ShiftStageB b;
    b.featureShift = -3;
    const std::string textA = saveStateToJSON(a);
    const std::string textB = saveStateToJSON(b);
    EXPECT_NE(textA.find("\"feature_shift\": -3"), std::string::npos) << textA;
    EXPECT_NE(textB.find("\"featureShift\": -3"), std::string::npos) << textB;
    EXPECT_NE(textB.find("\"neuronCount\""), std::string::npos) << textB;
    EXPECT_NE(textB.find("\"biasValues\""), std::string::npos) << textB;
    // The key of one family's table is not the other's.
    ShiftStageB fromA;
    // The message names the key that B's table asked for, not the feature_shift key that the text
    // holds.
    EXPECT_EQ(errorText([&] { loadStateFromJSON(fromA, textA); }),
              "JSON Parsing failed - provided NVP (featureShift) not found");
    // Same field, same wire form.
    EXPECT_EQ(serializeToBuffer(a), serializeToBuffer(b));
}

TEST(SparseEnumeration, ListedValuesAreNamedReadAndRefused)
{
    EXPECT_EQ(enumnames::enumName(Dendrite::ampa), "ampa");
    // A value without an enumerator gives an empty name here rather than an exception.
    EXPECT_EQ(enumnames::enumName(static_cast<Dendrite>(384)), "");
    EXPECT_EQ(enumnames::enumCast<Dendrite>("gaba"), Dendrite::gaba);
    const auto entries = enumnames::enumEntries<Dendrite>();
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries.back(), std::make_pair(Dendrite::ampa, std::string_view("ampa")));

    struct Case {
        const char* what;
        std::uint16_t value;
        std::string error;
    };
    const Case cases[] = {
        {"the highest value", 1024, "no error"},
        {"a value between two", 384, "value 384 names no enumerator of fixture::rows::Dendrite"},
        {"a value in the default range", 1, "value 1 names no enumerator of fixture::rows::Dendrite"},
    };
    for (const auto& c : cases) {
        // The record is built from its raw parts, in the order dendrite, stp, tag, so that a
        // number no enumerator has can stand in the enumeration's place.
        Bytes bytes = serializeToBuffer(c.value, false, std::uint32_t{0});
        EXPECT_EQ(errorText([&] { (void)deserializeExact<Synapse>(bytes); }), c.error) << c.what << " (binary)";
        Synapse target;
        const std::string json = R"({"value0": {"dendrite": )" + std::to_string(c.value) +
                                 R"(, "stp": false, "tag": 0}})";
        const std::string error = errorText([&] { loadStateFromJSON(target, json); });
        // The binary error must match in full, while the JSON error only has to contain the text.
        // For 1024 both reads must report "no error".
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << " (JSON): " << error;
    }
}

namespace {
struct ServedRows : ::testing::Test {
    // Declared before the store because members are constructed in declaration order and the store
    // is constructed from the channel.
    MessageChannel channel;
    Store store{channel, 1};

    // The payload is taken by value, so the trailer goes onto a copy and the message keeps its own
    // buffer. Gets and calls are sent with the trailer, sets without it. The store handles the
    // message inside this call, so a refusal comes out of send as an exception.
    void send(const messages::Header& header, Buffer payload, bool withTrailer = true)
    {
        if (withTrailer) appendArgsToBuffer(payload, std::uint64_t{2}, rowsUuid);
        store.receiveMsg(header, payload);
    }
    template <class M>
    void send(const M& message, bool withTrailer = true)
    {
        // Three arguments can only match the overload above, since this template takes at most
        // two.
        send(message.header, message.buffer, withTrailer);
    }

    // Takes one message off the channel, so answers are read in the order they were queued. The
    // returned stream stands at the value, with the identifier already split off.
    std::stringstream answer()
    {
        auto m = channel.tryReceive();
        EXPECT_TRUE(m.has_value());
        auto [text, stream] = splitUUIDAndResponse(std::get<messages::Response>(std::move(*m)).buffer);
        EXPECT_EQ(text, rowsUuid);
        // A structured binding is not moved implicitly on return, and a string stream cannot be
        // copied, so the move must be written out.
        return std::move(stream);
    }
    // This also consumes: a message that was waiting is taken off the channel and dropped.
    bool nothingQueued() { return !channel.tryReceive().has_value(); }
};
} // namespace

TEST_F(ServedRows, AMethodNamedTwiceRunsAtBothIndices)
{
    const StoreRef ref = store.insert("board", std::make_unique<Board>());
    for (const std::uint64_t row : {0, 2}) send(makeCall(ref, row));
    send(makeCall(ref, 1));
    std::stringstream last;
    // Three calls queue three answers. The first two are overwritten, and the last belongs to row
    // 1, which reports 2: one run through index 0 and one through index 2.
    for (int i = 0; i < 3; ++i) last = answer();
    EXPECT_EQ(deserializeElement<std::uint32_t>(last), 2u);
}

TEST_F(ServedRows, RepeatedRowsNameTheSameFieldByEitherIndex)
{
    const StoreRef ref = store.insert("dvs", std::make_unique<DvsLayer>());
    auto& layer = *store.get<DvsLayer>(ref.objId);
    // Rows 2 and 3 are offChannel; row 4 is the next field.
    send(makeSet(ref, 3, false), false);
    EXPECT_FALSE(layer.offChannel);
    send(makeSet(ref, 2, true), false);
    send(makeGet(ref, 3));
    auto s = answer();
    // Written through row 2 and read through row 3. Had row 3 meant the next field, this would
    // read false.
    EXPECT_TRUE(deserializeElement<bool>(s));
    EXPECT_FALSE(layer.mirrorDiagonal);
}

TEST_F(ServedRows, ASetThroughAReplacingAccessorTakesOnlyAWholeTable)
{
    const StoreRef ref = store.insert("rates", std::make_unique<RateTable>());
    auto& table = *store.get<RateTable>(ref.objId);
    const std::vector<double> four{2, 3, 4, 5};
    send(makeNestedCall(ref, {hop(0)}, StoreCommand::set, 0, serializeToBuffer(four)), false);
    EXPECT_EQ(table.rates, four);
    EXPECT_TRUE(nothingQueued());

    // A refused set changes nothing, has no answer, and is counted.
    const auto refusedBefore = invoker::refusedSets();
    const std::string refusal = errorText([&] {
        send(makeNestedCall(ref, {hop(0)}, StoreCommand::set, 0, serializeToBuffer(std::vector<double>{1, 2, 3})),
             false);
    });
    EXPECT_EQ(refusal, "Set through row 0 (\"getRates\") of fixture::rows::RateTable refused: "
                       "a rate table takes exactly 4 values, not 3");
    EXPECT_EQ(table.rates, four);
    EXPECT_EQ(invoker::refusedSets(), refusedBefore + 1);
    EXPECT_TRUE(nothingQueued());

    // Reads go to the table itself.
    send(makeNestedCall(ref, {hop(0)}, StoreCommand::get, 0));
    auto s = answer();
    EXPECT_EQ(deserializeElement<std::vector<double>>(s), four);

    // The replace function called as a method refuses with an error for the caller.
    try {
        send(makeCall(ref, 1, std::vector<double>{1}));
        ADD_FAILURE() << "a short table was taken";
    } catch (const InvocationError& e) {
        EXPECT_EQ(std::string(e.what()), "a rate table takes exactly 4 values, not 1");
        EXPECT_EQ(e.uuid, rowsUuid);
    }
    EXPECT_EQ(table.rates, four);
    // Only refused sets are counted, so the refused call leaves the count at one above the start.
    EXPECT_EQ(invoker::refusedSets(), refusedBefore + 1);
}

TEST_F(ServedRows, AnEnumerationElementIsReadAndWrittenWhole)
{
    const StoreRef ref = store.insert("mode", std::make_unique<fixtures::Mode>(fixtures::Mode::run));
    EXPECT_EQ(store.report().back().typeName, "fixtures::Mode");
    // The largest 64-bit index addresses the element itself, which has no member rows to choose
    // from.
    send(makeGet(ref, std::numeric_limits<std::uint64_t>::max()));
    auto s = answer();
    EXPECT_EQ(deserializeElement<fixtures::Mode>(s), fixtures::Mode::run);
    send(makeSet(ref, std::numeric_limits<std::uint64_t>::max(), fixtures::Mode::idle), false);
    EXPECT_EQ(*store.get<fixtures::Mode>(ref.objId), fixtures::Mode::idle);
    // A value that names no enumerator is refused and leaves the element as it was.
    EXPECT_THROW(send(makeSet(ref, 0, std::uint8_t{7}), false), std::exception);
    EXPECT_EQ(*store.get<fixtures::Mode>(ref.objId), fixtures::Mode::idle);
    // An enumeration value has no methods, so a call on it is refused.
    EXPECT_THROW(send(makeCall(ref, 0)), std::runtime_error);
}

TEST(ServedRowsRemotely, ARefusedSetIsLoggedByTheServerAndARefusedCallIsAnswered)
{
    using namespace std::chrono_literals;
    const remote::ScopedDeadlines deadlines{{5s, 5s, 5s}};
    const auto server = nodetest::TestServerProcess::start(1, true);
    ClientNode client(server->pull, server->pub, 2);
    ASSERT_TRUE(nodetest::requestContent(client, 1));
    const remote::Class<fixtures::Registry> registry(client.channelHandle(), StoreRef{1, 1});
    // The template arguments spell out the method's signature; deduction from the literal would
    // give a character array instead of a string.
    const StoreRef ref =
        registry.methodMap().at("addRateTable").invoke<StoreRef, const std::string&>("rates");
    const remote::Class<RateTable> table(client.channelHandle(), ref);
    const remote::Member rates = table.methodMap().at("getRates").invoke<std::vector<double>&>();

    // A set gets no answer, so the client sees no error here and the refusal shows only in the
    // server's log. The same handle then still takes a valid set.
    rates.set(std::vector<double>{1, 2, 3});
    EXPECT_TRUE(server->logContains("refused: a rate table takes exactly 4 values, not 3")) << server->log();
    const std::vector<double> four{6, 7, 8, 9};
    rates.set(four);
    EXPECT_EQ(rates.get<std::vector<double>>(), four);
    EXPECT_EQ(errorText([&] {
                  table.methodMap().at("replaceRates").invoke<void, std::vector<double>>(std::vector<double>{1});
              }),
              "a rate table takes exactly 4 values, not 1");
    // Index 3 is the last of 6, 7, 8, 9, so the refused replacement left the table whole. The
    // extra parentheses keep the macro from splitting at the comma between the template arguments.
    EXPECT_EQ((table.methodMap().at("rateAt").invoke<double, std::uint64_t>(3)), 9.0);
}
