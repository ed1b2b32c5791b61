/*
 * Sends batches of events through a MemberSelectNode and compares what it forwards with the events
 * a white list should keep. Batches are queued with send, apply runs one pass over them, and the
 * Probe attached as destination returns what arrived, so the destination has to be added first.
 * The white list stays on the node between passes until setWhiteList replaces it or reset removes
 * it. Variant events and a plain record go through the same kind of check, and the last test looks
 * at the node's registered name and reflection tables.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "FilterTestEvents.hpp"
#include "graph/MemberSelectNode.hpp"
#include "kestrum/meta/TypeName.hpp"

namespace selecttest {
// A plain record with members of each kind a selection reads: one-byte members are
// looked up as bytes, wider ones by their value.
struct Reading {
    std::int8_t level = 0;
    bool on = false;
    std::uint8_t channel = 0;
    std::uint16_t wide = 0;
    std::uint32_t stamp = 0;
    friend bool operator==(const Reading&, const Reading&) = default;
};
} // namespace selecttest

// The names that a white list may give as text, such as "wide", come from this table.
KESTRUM_MEMBERS(selecttest::Reading, "selecttest::Reading",
                (KESTRUM_MEMBER(level), KESTRUM_MEMBER(on), KESTRUM_MEMBER(channel), KESTRUM_MEMBER(wide),
                 KESTRUM_MEMBER(stamp)),
                (kestrum::Constructor<>{}));

using namespace filtertest;
using Chip = testchip::event::OutputEvent;
namespace tc = testchip::event;
using SelectNode = graph::nodes::MemberSelectNode<Chip>;

namespace {

struct MemberSelectFixture : ::testing::Test {
    SelectNode node;
    Probe<Chip> out;
    void SetUp() override { ASSERT_TRUE(node.addDestination(&out.handle)); }

    std::vector<BatchOf<Chip>> run(std::vector<Chip> events)
    {
        send(node, batchOf(std::move(events)));
        node.apply();
        return out.received();
    }
};

// Chosen so that a comparison by the low byte would show: feature 258 ends in the byte 2, state -1
// in 255 and state 256 in 0.
const std::vector<Chip> mixed{
    tc::Spike{0, 1, 2, 3, 10}, tc::Spike{1, 258, 2, 3, 11}, tc::Spike{3, 2, 2, 3, 12},
    tc::DvsEvent{0, true, 4, 5, 13}, tc::DvsEvent{3, false, 4, 5, 14}, tc::NeuronValue{3, -1},
    tc::NeuronValue{0, 255}, tc::NeuronValue{0, 256},
};

} // namespace

// Both batches wait until the one apply, which joins them in the order they were sent.
TEST_F(MemberSelectFixture, NewNodeMergesWaitingBatchesAndPassesEverything)
{
    send(node, batchOf<Chip>({mixed[0], mixed[3]}));
    send(node, batchOf<Chip>({mixed[5]}));
    node.apply();
    const auto batches = out.received();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(*batches[0], (std::vector<Chip>{mixed[0], mixed[3], mixed[5]}));
}

// A pass sends a batch even when it has no events, so a receiver can count on one batch per pass.
TEST_F(MemberSelectFixture, PassWithNothingWaitingSendsOneEmptyBatch)
{
    node.apply();
    const auto batches = out.received();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_TRUE(batches[0]->empty());
}

TEST_F(MemberSelectFixture, WhiteListsSelectByMemberNameAndValue)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> values;
        std::vector<std::size_t> kept; // indices into `mixed`
    };
    // The last three rows keep nothing without an error: names are matched with their case, an
    // empty value list matches no value, and an unknown name selects no event.
    const Case cases[] = {
        // Every alternative that has a `layer`; the DVS event has none.
        {"layer", {0, 3}, {0, 2, 5, 6, 7}},
        {"p", {1}, {3}},
        {"p", {0}, {4}},
        // Numeric, not by the low byte: 258 is not 2.
        {"feature", {2}, {2}},
        // A signed member never matches a negative value, nor one above 255.
        {"state", {255}, {6}},
        {"Layer", {0, 1, 2, 3}, {}},
        {"layer", {}, {}},
        {"nothing", {0}, {}},
    };
    for (const auto& c : cases) {
        // No reset between the rows: a new white list replaces the previous one whole.
        node.setWhiteList(c.values, c.name);
        const auto batches = run(mixed);
        ASSERT_EQ(batches.size(), 1u) << c.name;
        std::vector<Chip> expected;
        for (const auto i : c.kept) expected.push_back(mixed[i]);
        EXPECT_EQ(*batches[0], expected) << c.name;
    }
}

TEST(MemberSelectNode, SelectsPlainRecordsByTheValueOfOneByteAndWiderMembers)
{
    using selecttest::Reading;
    graph::nodes::MemberSelectNode<Reading> node;
    Probe<Reading> out;
    ASSERT_TRUE(node.addDestination(&out.handle));
    // Wide 258 and 65535 end in the bytes 2 and 255, yet the row {2, 255} keeps only readings 1
    // and 2, whose whole values are listed.
    const std::vector<Reading> readings{
        {-1, true, 255, 258, 0}, {127, false, 0, 2, 1}, {0, true, 1, 255, 2}, {-128, false, 128, 65535, 3},
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> values;
        std::vector<std::size_t> kept; // indices into `readings`
    };
    const Case cases[] = {
        // A signed byte of -1 is not 255, nor -128 128.
        {"level", {127, 255, 128}, {1}},
        {"level", {0}, {2}},
        {"on", {1}, {0, 2}},
        {"on", {0}, {1, 3}},
        {"channel", {255, 128}, {0, 3}},
        {"wide", {2, 255}, {1, 2}},
        {"stamp", {3}, {3}},
        {"nothing", {0, 1}, {}},
    };
    for (const auto& c : cases) {
        node.setWhiteList(c.values, c.name);
        send(node, batchOf(readings));
        node.apply();
        const auto batches = out.received();
        ASSERT_EQ(batches.size(), 1u) << c.name;
        std::vector<Reading> expected;
        for (const auto i : c.kept) expected.push_back(readings[i]);
        EXPECT_EQ(*batches[0], expected) << c.name;
    }
}

TEST_F(MemberSelectFixture, ResetAfterAWhiteListPassesEverythingAgain)
{
    node.setWhiteList({7}, "layer");
    EXPECT_TRUE(run(mixed).at(0)->empty());
    node.reset();
    EXPECT_EQ(*run(mixed).at(0), mixed);
    // The refused call must leave the node as it was: after the reset it still passes everything.
    EXPECT_THROW(node.setWhiteList({1}, nullptr), std::invalid_argument);
    EXPECT_EQ(*run(mixed).at(0), mixed);
}

TEST(MemberSelectNode, ReflectionTablesAndRegisteredName)
{
    // The type argument is part of the name in snake case, with each :: turned into one
    // underscore.
    EXPECT_EQ(kestrum::registeredName<SelectNode>(), "graph::nodes::MemberSelect_testchip_event_output_event");
    std::vector<std::string> names;
    kestrum::forEach(kestrum::MetaFunctionHolder<SelectNode>::memberFuncs, [&](const auto& f) { names.push_back(f.name); });
    EXPECT_EQ(names, (std::vector<std::string>{"setWhiteList", "reset", "getInputChannel", "addDestination",
                                               "removeDestination"}));
    EXPECT_EQ(kestrum::getNumMembers<SelectNode>(), 0u);
    EXPECT_EQ(kestrum::getNumConstructors<SelectNode>(), 1u);
}
