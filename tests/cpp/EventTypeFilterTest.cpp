/*
 * Drives EventTypeFilterNode through its input channel and checks what reaches its destinations.
 * Batches go in with send, one call of apply makes one pass, and received then drains a Probe's
 * channel. The name given to setDesiredType steers the pass: an alternative's name sends matching
 * events to destinations of the whole variant and to those of that type, while the variant's own
 * name sends everything to the whole-variant ones alone. Until a name is chosen, batches wait in
 * the node up to a bound.
 */
#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "FilterTestEvents.hpp"
#include "graph/EventTypeFilterNode.hpp"
#include "kestrum/meta/TypeName.hpp"

using namespace filtertest;
using Chip = testchip::event::OutputEvent;
namespace tc = testchip::event;
using TypeFilter = graph::nodes::EventTypeFilterNode<Chip>;

namespace aliased {
// A record two families share, declared once over a family tag and named by an alias.
template <class F>
struct Pulse {
    int strength = 0;
};
struct Chip {
    static constexpr const char* eventScope = "aliased::event";
};
namespace event {
using Pulse = aliased::Pulse<Chip>;
struct Tick {
    int count = 0;
};
using OutputEvent = std::variant<Pulse, Tick>;
} // namespace event
} // namespace aliased
KESTRUM_TEMPLATE_MEMBERS(class F, aliased::Pulse<F>, (KESTRUM_MEMBER(strength)), (kestrum::Constructor<>{}));
// The name is put together from F::eventScope and "Pulse", so Pulse<Chip> is registered as
// "aliased::event::Pulse". The last test selects it by exactly that name, although the type is a
// template instance reached through an alias.
KESTRUM_TAGGED_NAME(class F, F::eventScope, "Pulse", aliased::Pulse<F>);
KESTRUM_MEMBERS(aliased::event::Tick, "aliased::event::Tick", (KESTRUM_MEMBER(count)), (kestrum::Constructor<>{}));
KESTRUM_VARIANT("aliased::event::OutputEvent", aliased::event::OutputEvent);

namespace {

// One node with three destinations: one takes whole variants, two take a single alternative.
// DvsEvent has no typed probe here, so it can only show up in `whole`.
struct EventTypeFilterFixture : ::testing::Test {
    TypeFilter node;
    Probe<Chip> whole;
    Probe<tc::Spike> spikes;
    Probe<tc::NeuronValue> neurons;

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on all
        // three destinations being listed.
        ASSERT_TRUE(node.addDestination(&whole.handle));
        ASSERT_TRUE(node.addDestination(&spikes.handle));
        ASSERT_TRUE(node.addDestination(&neurons.handle));
    }
};

const tc::Spike s1{1, 1, 1, 1, 1};
const tc::Spike s2{2, 2, 2, 2, 2};
const tc::NeuronValue n1{0, -4};
const tc::NeuronValue n2{1, 9};
const tc::DvsEvent d1{0, true, 3, 4, 5};

} // namespace

TEST_F(EventTypeFilterFixture, NewNodeSelectsNothingAndKeepsItsInputWaiting)
{
    EXPECT_EQ(node.getDesiredType(), "");
    const auto& types = node.getAvailableTypes();
    EXPECT_EQ(std::vector<std::string>(types.begin(), types.end()),
              (std::vector<std::string>{"testchip::event::OutputEvent", std::string(typeName<tc::Spike>()),
                                        std::string(typeName<tc::DvsEvent>()),
                                        std::string(typeName<tc::NeuronValue>())}));
    // Spelled out as a literal, because the list above takes its expected names from typeName and
    // would match whatever spelling that gives.
    EXPECT_EQ(types[1], "testchip::event::Spike");

    send(node, batchOf<Chip>({s1, n1}));
    send(node, batchOf<Chip>({d1, s2}));
    // A pass with nothing selected has to leave both batches waiting. If it consumed them, the
    // Spike selection below would have nothing to deliver.
    node.apply();
    EXPECT_TRUE(whole.received().empty());
    EXPECT_TRUE(spikes.received().empty());

    // The first pass after a selection takes everything that waited, as one batch per kind.
    node.setDesiredType("testchip::event::Spike");
    EXPECT_EQ(node.getDesiredType(), "testchip::event::Spike");
    node.apply();
    const auto inWhole = whole.received();
    const auto inSpikes = spikes.received();
    ASSERT_EQ(inWhole.size(), 1u);
    ASSERT_EQ(inSpikes.size(), 1u);
    // s1 comes from the first batch and s2 from the second. They arrive merged in sending order,
    // without n1 and d1.
    EXPECT_EQ(*inWhole[0], (std::vector<Chip>{s1, s2}));
    EXPECT_EQ(*inSpikes[0], (std::vector<tc::Spike>{s1, s2}));
    EXPECT_TRUE(neurons.received().empty());
}

TEST_F(EventTypeFilterFixture, SelectedAlternativeGoesToWholeAndTypedDestinationsOthersAreDropped)
{
    node.setDesiredType("testchip::event::NeuronValue");
    send(node, batchOf<Chip>({s1, n1, s2, d1, n2, s1}));
    node.apply();
    const auto inWhole = whole.received();
    const auto inNeurons = neurons.received();
    ASSERT_EQ(inWhole.size(), 1u);
    ASSERT_EQ(inNeurons.size(), 1u);
    // Of the six events only n1 and n2 match. They keep their order and arrive twice, as variants
    // in `whole` and as plain NeuronValue in `neurons`.
    EXPECT_EQ(*inWhole[0], (std::vector<Chip>{n1, n2}));
    EXPECT_EQ(*inNeurons[0], (std::vector<tc::NeuronValue>{n1, n2}));
    EXPECT_TRUE(spikes.received().empty());

    // Nothing of the selected kind: nothing at all is sent, not even an empty batch;
    // the spikes are consumed, not kept for later.
    send(node, batchOf<Chip>({s1, d1}));
    node.apply();
    node.setDesiredType("testchip::event::Spike");
    node.apply();
    // received() emptied the probes above, so these checks speak only of the passes made since
    // then.
    EXPECT_TRUE(whole.received().empty());
    EXPECT_TRUE(spikes.received().empty());
}

TEST_F(EventTypeFilterFixture, WholeVariantSelectionPassesEverythingToWholeDestinationsOnly)
{
    node.setDesiredType("testchip::event::OutputEvent");
    // Choosing the whole variant reads back as "", the same as a new node with no selection, so
    // the getter cannot tell these two states apart.
    EXPECT_EQ(node.getDesiredType(), "");
    send(node, batchOf<Chip>({s1, n1}));
    send(node, batchOf<Chip>({d1}));
    node.apply();
    const auto inWhole = whole.received();
    ASSERT_EQ(inWhole.size(), 1u);
    EXPECT_EQ(*inWhole[0], (std::vector<Chip>{s1, n1, d1}));
    EXPECT_TRUE(spikes.received().empty());
    EXPECT_TRUE(neurons.received().empty());
}

TEST_F(EventTypeFilterFixture, UnknownNamesAreRefusedAndTheSelectionStays)
{
    node.setDesiredType("testchip::event::Spike");
    // Names must match exactly, including case and trailing spaces. The error shows a tab as
    // backslash and t, and cuts a long name to 200 characters plus its full size: 1 << 20 gives
    // 1048576 bytes.
    const struct {
        std::string name;
        std::string shown; // in the error
    } cases[] = {
        {"Spike", "Spike"},
        {"testchip::event::spike", "testchip::event::spike"},
        {"testchip::event::Spike ", "testchip::event::Spike "},
        {"", ""},
        {"tab\t", "tab\\t"},
        {std::string(1 << 20, 'x'), std::string(200, 'x') + "... (1048576 bytes)"},
    };
    for (const auto& [name, shown] : cases) {
        try {
            node.setDesiredType(name);
            // Reached only if nothing was thrown. The name is shortened so that the one-megabyte
            // case cannot flood the log.
            ADD_FAILURE() << name.substr(0, 40);
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "The desired type: \"" + shown + "\" is unknown!");
        }
        EXPECT_EQ(node.getDesiredType(), "testchip::event::Spike");
    }
}

TEST(EventTypeFilterNode, DestinationsAreMatchedByChannelTypeAndIdentifiedByChannel)
{
    TypeFilter node;
    Probe<Chip> whole;
    Probe<tc::DvsEvent> dvs;
    Probe<int> foreign;
    std::any empty;
    // Acceptance goes by the type held in the std::any. This one holds a weak_ptr of an accepted
    // channel type that refers to nothing, so it is listed below, while an any without a value or
    // with a string is refused.
    std::any emptyRef = std::weak_ptr<iris::Channel<BatchOf<tc::Spike>>>();
    std::any otherType = std::string("no channel");

    EXPECT_FALSE(node.addDestination(nullptr));
    EXPECT_FALSE(node.addDestination(&empty));
    EXPECT_FALSE(node.addDestination(&foreign.handle));
    EXPECT_FALSE(node.addDestination(&otherType));
    EXPECT_FALSE(node.removeDestination(&whole.handle));

    EXPECT_TRUE(node.addDestination(&whole.handle));
    EXPECT_TRUE(node.addDestination(&whole.handle)) << "listed already: a destination, with one entry";
    EXPECT_TRUE(node.addDestination(&dvs.handle));
    // An empty reference of an accepted type is listed once, and never sent to.
    EXPECT_TRUE(node.addDestination(&emptyRef));
    EXPECT_TRUE(node.addDestination(&emptyRef));

    // A node wired to a filter node of this one's own input type.
    TypeFilter downstream;
    EXPECT_TRUE(node.connectTo(downstream));
    // connectTo reports whether it added an edge, so the repeat gives false, whereas
    // addDestination gives true for a channel that is already listed.
    EXPECT_FALSE(node.connectTo(downstream));

    node.setDesiredType(std::string(typeName<tc::DvsEvent>()));
    send(node, batchOf<Chip>({d1}));
    node.apply();
    // `whole` was added twice; a second entry would deliver a second batch here.
    EXPECT_EQ(whole.received().size(), 1u);
    EXPECT_EQ(dvs.received().size(), 1u);

    EXPECT_TRUE(node.removeDestination(&dvs.handle));
    EXPECT_FALSE(node.removeDestination(&dvs.handle));
    EXPECT_TRUE(node.disconnectFrom(downstream));
}

TEST(EventTypeFilterNode, DestroyedDestinationsAreSkippedAndDropped)
{
    TypeFilter node;
    auto gone = std::make_unique<Probe<Chip>>();
    Probe<Chip> kept;
    ASSERT_TRUE(node.addDestination(&gone->handle));
    ASSERT_TRUE(node.addDestination(&kept.handle));
    // The copied handle outlives the probe. Its weak_ptr does not keep the channel alive but still
    // identifies it, which lets the last check ask whether the entry is gone.
    std::any staleHandle = gone->handle;
    gone.reset();

    node.setDesiredType("testchip::event::OutputEvent");
    send(node, batchOf<Chip>({s1}));
    node.apply();
    EXPECT_EQ(kept.received().size(), 1u);
    // Once dropped, the dead channel is no longer listed.
    EXPECT_FALSE(node.removeDestination(&staleHandle));
}

TEST(EventTypeFilterNode, UnselectedNodeKeepsABoundedBacklog)
{
    TypeFilter node;
    Probe<Chip> whole;
    ASSERT_TRUE(node.addDestination(&whole.handle));
    // Ten batches more than the bound, one event each, numbered through state from 0. States 0 to
    // 9 must be discarded, which leaves 10 at the front.
    for (std::size_t i = 0; i < TypeFilter::maxWaitingBatches + 10; ++i)
        send(node, batchOf<Chip>({tc::NeuronValue{0, static_cast<std::int16_t>(i)}}));
    node.apply();
    node.setDesiredType("testchip::event::OutputEvent");
    node.apply();
    const auto received = whole.received();
    ASSERT_EQ(received.size(), 1u);
    // Batches of one event were merged into a single batch, so its event count equals the number
    // of batches that were kept.
    EXPECT_EQ(received[0]->size(), TypeFilter::maxWaitingBatches);
    // The oldest went first.
    EXPECT_EQ(std::get<tc::NeuronValue>(received[0]->front()).state, 10);
}

TEST(EventTypeFilterNode, ReflectionTablesAndRegisteredName)
{
    EXPECT_EQ(kestrum::registeredName<TypeFilter>(), "graph::nodes::EventTypeFilter_testchip_event_output_event");
    std::vector<std::string> names;
    // forEach walks the table in registration order, so the comparison pins the order of the
    // functions as well as their names.
    kestrum::forEach(kestrum::MetaFunctionHolder<TypeFilter>::memberFuncs, [&](const auto& f) { names.push_back(f.name); });
    EXPECT_EQ(names, (std::vector<std::string>{"setDesiredType", "getDesiredType", "getAvailableTypes",
                                               "getInputChannel", "addDestination", "removeDestination"}));
    EXPECT_EQ(kestrum::getNumConstructors<TypeFilter>(), 1u);
}

TEST(EventTypeFilterNode, WiringWhileAnotherThreadAppliesIsSafe)
{
    TypeFilter node;
    node.setDesiredType("testchip::event::Spike");
    std::atomic<bool> done{false};
    std::thread runner([&] {
        while (!done) {
            send(node, batchOf<Chip>({s1, n1, s2}));
            node.apply();
        }
    });
    // Each round lists two channels, removes one and lets both probes die, so the running passes
    // meet additions, removals and expired channels at arbitrary moments. Deliveries are not
    // checked, since the interleaving decides them.
    for (int i = 0; i < 2000; ++i) {
        Probe<Chip> whole;
        Probe<tc::Spike> typed;
        ASSERT_TRUE(node.addDestination(&whole.handle));
        ASSERT_TRUE(node.addDestination(&typed.handle));
        ASSERT_TRUE(node.removeDestination(&whole.handle));
        // `typed` goes with this iteration: the node drops it on a later pass.
    }
    // Must come before join: the runner loops until it sees the flag, and join would otherwise
    // wait for ever.
    done = true;
    runner.join();
}

TEST(EventTypeFilter, AnAlternativeNamedByAnAliasIsListedAndChosenByTheAlias)
{
    graph::nodes::EventTypeFilterNode<aliased::event::OutputEvent> node;
    const auto& types = node.getAvailableTypes();
    EXPECT_EQ(std::vector<std::string>(types.begin(), types.end()),
              (std::vector<std::string>{"aliased::event::OutputEvent", "aliased::event::Pulse",
                                        "aliased::event::Tick"}));
    node.setDesiredType("aliased::event::Pulse");
    EXPECT_EQ(node.getDesiredType(), "aliased::event::Pulse");
}
