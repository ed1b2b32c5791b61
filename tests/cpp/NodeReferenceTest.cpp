// Each batch-optimised event node against a plain, event-by-event reference
// written from the node's definition, on many random passes of random batches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "FilterTestEvents.hpp"
#include "camera/CameraNodes.hpp"
#include "camera/event/DvsEvent.hpp"
#include "chip/Nodes.hpp"
#include "graph/CameraEventNodes.hpp"
#include "graph/EventConverters.hpp"
#include "graph/EventTypeFilterNode.hpp"
#include "graph/MemberSelectNode.hpp"
#include "graph/SinkNode.hpp"
#include "graph/SplittingNode.hpp"
#include "kestrum/meta/Meta.hpp"
#include "kestrum/meta/TypeName.hpp"
#include "vantor/Event.hpp"

using namespace filtertest;
using camera::event::DvsEvent;
using Chip = testchip::event::OutputEvent;
namespace tc = testchip::event;

namespace {

// The node tests that loop over these rounds keep their nodes throughout, so state carried from
// one pass to the next is tested as well.
constexpr int rounds = 300;

struct Random {
    // The fixed seed repeats the same numbers in each run with the same standard library, so a
    // reported round can be reached again; the distributions may differ between libraries.
    std::mt19937 engine{20240613};

    template <class T>
    T uniform(T low, T high)
    {
        // Integers are drawn as long long with both ends included, because the standard
        // distribution is not defined for 8-bit types; floating-point draws exclude high.
        if constexpr (std::is_floating_point_v<T>) return std::uniform_real_distribution<T>(low, high)(engine);
        else return static_cast<T>(std::uniform_int_distribution<long long>(low, high)(engine));
    }
    bool coin(double p = 0.5) { return std::bernoulli_distribution(p)(engine); }

    // Coordinates over the whole 16-bit range, or crowded where regions usually lie.
    std::uint16_t coordinate() { return coin(0.3) ? uniform<std::uint16_t>(0, 65535) : uniform<std::uint16_t>(0, 700); }

    DvsEvent camera()
    {
        // Braces evaluate their arguments from left to right, which fixes the order of the draws.
        // The timestamps reach past 32 bits and below zero, so a conversion to 32 bits has
        // something to cut off.
        return DvsEvent{coordinate(), coordinate(), coin(), uniform<std::int64_t>(-(1LL << 40), 1LL << 40)};
    }

    Chip chipEvent()
    {
        // Features up to 600 and neuron states from -600 leave the range of a byte, while layers
        // stay within 0 to 9, the range that randomValues favours.
        switch (uniform(0, 2)) {
        case 0:
            return tc::Spike{uniform<std::uint8_t>(0, 9), uniform<std::uint16_t>(0, 600), uniform<std::uint8_t>(0, 255),
                               uniform<std::uint8_t>(0, 255), uniform<std::uint32_t>(0, 4000000000u)};
        case 1:
            return tc::DvsEvent{uniform<std::uint8_t>(0, 9), coin(), uniform<std::uint8_t>(0, 255),
                                  uniform<std::uint8_t>(0, 255), uniform<std::uint32_t>(0, 4000000000u)};
        default:
            return tc::NeuronValue{uniform<std::uint8_t>(0, 9), uniform<std::int16_t>(-600, 600)};
        }
    }

    // One pass's input: none to a few batches, empty ones included.
    template <class E, class Make>
    std::vector<std::vector<E>> batches(Make make)
    {
        std::vector<std::vector<E>> out(uniform(0, 3));
        for (auto& batch : out) {
            batch.resize(coin(0.1) ? 0 : uniform(1, 3000));
            for (auto& event : batch) event = make();
        }
        return out;
    }
};

// The references see a pass as one stream, so the order of the batches and of the events within
// them has to survive the node.
template <class E>
std::vector<E> flatten(const std::vector<std::vector<E>>& batches)
{
    std::vector<E> all;
    for (const auto& b : batches) all.insert(all.end(), b.begin(), b.end());
    return all;
}

// Sends the batches, runs one pass, and returns the one batch the node forwarded.
template <class E, class Node>
std::vector<E> pass(Node& node, Probe<E>& out, const std::vector<std::vector<E>>& batches)
{
    for (const auto& b : batches) send(node, batchOf(b));
    node.apply();
    const auto received = out.received();
    // A non-fatal check, since a fatal one cannot be used in a function that returns a value.
    // Without a batch the result is an empty vector, and the failure is already recorded.
    EXPECT_EQ(received.size(), 1u);
    return received.empty() ? std::vector<E>{} : *received.front();
}

} // namespace

TEST(NodeReference, CropMatchesTheRegionTestAndOriginShiftOfEveryEvent)
{
    Random random;
    graph::nodes::EventCropNode<DvsEvent> node;
    Probe<DvsEvent> out;
    ASSERT_TRUE(node.addDestination(&out.handle));
    // The model of a new or reset node: the region starts at the origin and ends at the largest
    // i32, so every 16-bit coordinate lies inside.
    std::int32_t xtl = 0, ytl = 0, xbr = std::numeric_limits<std::int32_t>::max(),
                 ybr = std::numeric_limits<std::int32_t>::max();
    for (int round = 0; round < rounds; ++round) {
        if (random.coin(0.3)) {
            // Bounds below 0, inside the coordinates, and beyond 2^16 or at the ends of i32.
            const auto bound = [&] {
                switch (random.uniform(0, 3)) {
                case 0: return random.uniform<std::int32_t>(-70000, 0);
                case 1: return random.uniform<std::int32_t>(0, 700);
                case 2: return random.uniform<std::int32_t>(0, 140000);
                default: return random.coin() ? std::numeric_limits<std::int32_t>::min() : std::numeric_limits<std::int32_t>::max();
                }
            };
            std::int32_t a = bound(), b = bound(), c = bound(), d = bound();
            // Equal bounds are not tried. The skip comes before the model or the node is changed,
            // so both keep the same region into the next round.
            if (a == b || c == d) continue;
            xtl = std::min(a, b), xbr = std::max(a, b), ytl = std::min(c, d), ybr = std::max(c, d);
            node.setROI(xtl, ytl, xbr, ybr);
        } else if (random.coin(0.05)) {
            node.reset();
            xtl = 0, ytl = 0, xbr = ybr = std::numeric_limits<std::int32_t>::max();
        }
        const auto input = random.batches<DvsEvent>([&] { return random.camera(); });
        std::vector<DvsEvent> expected;
        for (const auto& e : flatten(input)) {
            const std::int32_t x = e.x, y = e.y;
            if (xtl <= x && x <= xbr && ytl <= y && y <= ybr) {
                DvsEvent moved = e;
                // The shift is modulo 2^16. For xtl = 100, x = 150 becomes 50; for xtl = -70000
                // the cast gives 61072, and x = 100 becomes 100 - 61072 = -60972, stored as 4564.
                moved.x = static_cast<std::uint16_t>(e.x - static_cast<std::uint16_t>(xtl));
                moved.y = static_cast<std::uint16_t>(e.y - static_cast<std::uint16_t>(ytl));
                expected.push_back(moved);
            }
        }
        ASSERT_EQ(pass(node, out, input), expected) << "round " << round << ", region " << xtl << ' ' << ytl << ' '
                                                     << xbr << ' ' << ybr;
    }
}

TEST(NodeReference, DecimateMatchesAStreamCounterModuloN)
{
    Random random;
    graph::nodes::EventDecimateNode<DvsEvent> node;
    Probe<DvsEvent> out;
    ASSERT_TRUE(node.addDestination(&out.handle));
    // counter counts events over all batches and passes since the last setting, and n is the step;
    // with n = 1 every event passes.
    std::uint64_t counter = 0, n = 1;
    for (int round = 0; round < rounds; ++round) {
        if (random.coin(0.2)) {
            const std::uint64_t l = random.uniform<std::uint64_t>(1, 5);
            // A step of 2^40 is more than the events of all rounds together, so after such a
            // setting only the first event passes until the next change.
            const std::uint64_t factor = random.coin(0.1) ? (1ULL << 40) : random.uniform<std::uint64_t>(1, 2500);
            // The fraction is rounded down to a whole step. With factor 10 and l 3 the numerator
            // is 30, 31 or 32, and each divided by 3 gives 10.
            node.setDecimationFraction(factor * l + random.uniform<std::uint64_t>(0, l - 1), l);
            n = factor, counter = 0;
        } else if (random.coin(0.05)) {
            node.reset();
            n = 1, counter = 0;
        }
        const auto input = random.batches<DvsEvent>([&] { return random.camera(); });
        std::vector<DvsEvent> expected;
        for (const auto& e : flatten(input)) {
            // With n = 3 and a first pass of four events, events 0 and 3 pass; the next pass
            // starts at counter 4, so its third event is the next one kept.
            if (counter++ % n == 0) expected.push_back(e);
        }
        ASSERT_EQ(pass(node, out, input), expected) << "round " << round << ", N " << n;
    }
}

TEST(NodeReference, RescaleMatchesTheDivisionOnRandomCoefficients)
{
    Random random;
    graph::nodes::EventRescaleNode<DvsEvent> node;
    Probe<DvsEvent> out;
    ASSERT_TRUE(node.addDestination(&out.handle));
    double first = 1.0, second = 1.0;
    for (int round = 0; round < rounds; ++round) {
        if (random.coin(0.3)) {
            // Exponents drawn evenly cover small and large coefficients alike. At 2^-15 the
            // largest quotient is 65535 * 32768 = 2147450880, which still fits an i32; at 2^-16 it
            // would not, and the cast in the reference would be undefined.
            first = std::exp2(random.uniform(-15.0, 16.0));
            second = random.coin(0.3) ? random.uniform(1, 9) : std::exp2(random.uniform(-15.0, 16.0));
            node.setRescalingCoefficients(first, second);
        }
        const auto input = random.batches<DvsEvent>([&] { return random.camera(); });
        std::vector<DvsEvent> expected;
        for (const auto& e : flatten(input)) {
            DvsEvent scaled = e;
            // The second coefficient divides x and the first y. The quotient is cut towards zero
            // and then wraps at 16 bits: 40000 / 0.5 is 80000 and is stored as 14464.
            scaled.x = static_cast<std::uint16_t>(static_cast<std::int32_t>(e.x / second));
            scaled.y = static_cast<std::uint16_t>(static_cast<std::int32_t>(e.y / first));
            expected.push_back(scaled);
        }
        ASSERT_EQ(pass(node, out, input), expected) << "round " << round << ", coefficients " << first << ' ' << second;
    }
}

namespace {

// Coordinates wider than 16 bits: the node divides per event instead of looking up.
struct WideEvent {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    friend bool operator==(const WideEvent&, const WideEvent&) = default;
};

// A new node for each call, so no setting carries over. Anything but one received batch gives an
// empty vector, which the caller's size checks catch.
template <class E>
std::vector<E> rescaledByNode(double first, double second, const std::vector<E>& events)
{
    graph::nodes::EventRescaleNode<E> node;
    Probe<E> out;
    EXPECT_TRUE(node.addDestination(&out.handle));
    node.setRescalingCoefficients(first, second);
    send(node, batchOf(events));
    node.apply();
    const auto got = out.received();
    return got.size() == 1 ? *got[0] : std::vector<E>{};
}

} // namespace

// Whatever stands in for the division (a table of quotients for 16-bit
// coordinates, a reciprocal multiplication for wider ones) is proved on every
// 16-bit coordinate, including coefficients where the rounded reciprocal is off.
TEST(NodeReference, RescaleEqualsTheDivisionOverTheWhole16BitRange)
{
    std::vector<double> coefficients{1.0, 2.0, 0.5, 3.0, 5.0, 7.0, 10.0, 1.0 / 3.0, 0.1, 1.1, 2.7, 346.0 / 128.0,
                                      260.0 / 128.0, 1.0 / 32768.0, 65535.0, 65536.0, 1e5, 0.999999999};
    Random random;
    for (int i = 0; i < 40; ++i) coefficients.push_back(std::exp2(random.uniform(-15.0, 17.0)));
    for (int i = 0; i < 20; ++i) coefficients.push_back(random.uniform(1, 1000));

    std::vector<DvsEvent> narrow(65536);
    std::vector<WideEvent> wide(65536);
    for (std::uint32_t v = 0; v < 65536; ++v) {
        // x and y run in opposite directions over the whole range, so each coefficient meets all
        // 65536 values and swapped coordinates show.
        narrow[v] = DvsEvent{static_cast<std::uint16_t>(v), static_cast<std::uint16_t>(65535 - v), true, v};
        wide[v] = WideEvent{v, 65535 - v};
    }
    const auto quotient = [](std::uint32_t v, double c) { return static_cast<std::int32_t>(v / c); };

    std::size_t multiplied = 0;
    for (const double c : coefficients) {
        const graph::nodes::detail::CoordinateDivider divider(c);
        multiplied += divider.multiplies() ? 1 : 0;
        // The second coefficient divides x, the first y: a different one for each keeps them apart.
        const double other = c * 1.5;
        const auto gotNarrow = rescaledByNode(other, c, narrow);
        const auto gotWide = rescaledByNode(other, c, wide);
        ASSERT_EQ(gotNarrow.size(), 65536u);
        ASSERT_EQ(gotWide.size(), 65536u);
        for (std::uint32_t v = 0; v < 65536; ++v) {
            // The narrow coordinates wrap at 16 bits, the wide ones do not: 65535 / (1 / 32768) is
            // 2147450880 in a wide event and 32768 in a narrow one.
            ASSERT_EQ(gotNarrow[v].x, static_cast<std::uint16_t>(quotient(v, c))) << v << " / " << c;
            ASSERT_EQ(gotNarrow[v].y, static_cast<std::uint16_t>(quotient(65535 - v, other))) << "y / " << other;
            ASSERT_EQ(gotWide[v].x, static_cast<std::uint32_t>(quotient(v, c))) << v << " / " << c;
            ASSERT_EQ(gotWide[v].y, static_cast<std::uint32_t>(quotient(65535 - v, other))) << "y / " << other;
            if (divider.multiplies()) {
                // The product must truncate to the quotient for all coordinates, not just come
                // close: 49 * (1.0 / 49) is slightly below 1 in double and would give 0. Divisors
                // that do not multiply are left out here.
                ASSERT_EQ(static_cast<std::int32_t>(v * divider.reciprocal()), quotient(v, c)) << v << " * 1/" << c;
            }
        }
    }
    // Most coefficients take the multiplication: the proof above is about that path.
    EXPECT_GT(multiplied, coefficients.size() / 2);
}

namespace {

// The white-list test of one event, straight from the reflection table.
template <class A>
bool referenceListed(const A& event, const std::string& name, const std::vector<std::uint8_t>& values)
{
    // The first member with the name decides; without one the event is not listed.
    bool found = false, pass = false;
    kestrum::forEach(kestrum::MetaHolder<A>::members, [&](const auto& member) {
        if (found || name != member.name) return;
        found = true;
        using Stored = typename std::decay_t<decltype(member)>::StoredType;
        // A member of a type other than an integer leaves pass false, even when its name matches.
        if constexpr (std::is_integral_v<Stored>) {
            // Compared as long long, so -1 does not equal 255 and 258 does not equal 2, as they
            // would after a cast to one byte.
            const long long value = static_cast<long long>(member.ref(event));
            for (const auto v : values) pass = pass || value == v;
        }
    });
    return pass;
}

const std::vector<std::string> memberNames{"layer", "feature", "y", "x", "timestamp", "p", "state", "polarity",
                                           "Layer", "nothing"};

std::vector<std::uint8_t> randomValues(Random& random)
{
    std::vector<std::uint8_t> values(random.uniform(0, 5));
    // Mostly small values, since layers are 0 to 9 and values from the whole byte range would
    // seldom match. The list can be empty or hold a value twice.
    for (auto& v : values) v = random.coin(0.8) ? random.uniform<std::uint8_t>(0, 9) : random.uniform<std::uint8_t>(0, 255);
    return values;
}

} // namespace

TEST(NodeReference, MemberSelectMatchesTheReflectedMemberTestOnVariantsAndRecords)
{
    Random random;
    graph::nodes::MemberSelectNode<Chip> chipNode;
    graph::nodes::MemberSelectNode<DvsEvent> cameraNode;
    Probe<Chip> chipOut;
    Probe<DvsEvent> cameraOut;
    ASSERT_TRUE(chipNode.addDestination(&chipOut.handle));
    ASSERT_TRUE(cameraNode.addDestination(&cameraOut.handle));
    bool all = true;
    std::string name;
    std::vector<std::uint8_t> values;
    for (int round = 0; round < rounds; ++round) {
        if (random.coin(0.3)) {
            all = false;
            name = memberNames[random.uniform<std::size_t>(0, memberNames.size() - 1)];
            values = randomValues(random);
            // Both nodes get the same name, though their event types have different members; a
            // name that a type lacks must empty its output.
            chipNode.setWhiteList(values, name.c_str());
            cameraNode.setWhiteList(values, name.c_str());
        } else if (random.coin(0.05)) {
            all = true;
            chipNode.reset();
            cameraNode.reset();
        }
        const auto chipInput = random.batches<Chip>([&] { return random.chipEvent(); });
        std::vector<Chip> chipExpected;
        for (const auto& e : flatten(chipInput)) {
            // The visit applies the test to the alternative held, so one name can select among
            // several event types, as layer does for spikes and neuron values.
            const bool keep = all || std::visit([&](const auto& a) { return referenceListed(a, name, values); }, e);
            if (keep) chipExpected.push_back(e);
        }
        ASSERT_EQ(pass(chipNode, chipOut, chipInput), chipExpected) << "round " << round << ", member " << name;

        const auto cameraInput = random.batches<DvsEvent>([&] { return random.camera(); });
        std::vector<DvsEvent> cameraExpected;
        for (const auto& e : flatten(cameraInput)) {
            if (all || referenceListed(e, name, values)) cameraExpected.push_back(e);
        }
        ASSERT_EQ(pass(cameraNode, cameraOut, cameraInput), cameraExpected) << "round " << round << ", member " << name;
    }
}

TEST(NodeReference, TypeFilterMatchesTheAlternativeTestForEverySelection)
{
    using Node = graph::nodes::EventTypeFilterNode<Chip>;
    Random random;
    Node node;
    Probe<Chip> whole;
    Probe<tc::Spike> spikes;
    Probe<tc::DvsEvent> dvs;
    Probe<tc::NeuronValue> values;
    // Four destinations on one node, told apart by the event type of their handles: the whole
    // variant and three single alternatives.
    for (auto* handle : {&whole.handle, &spikes.handle, &dvs.handle, &values.handle}) ASSERT_TRUE(node.addDestination(handle));
    const auto& names = node.getAvailableTypes();
    for (int round = 0; round < rounds; ++round) {
        // Both ends are drawn: 0 selects all types, and i selects alternative i - 1.
        const std::size_t selected = random.uniform<std::size_t>(0, Node::N);
        node.setDesiredType(names[selected]);
        const auto input = random.batches<Chip>([&] { return random.chipEvent(); });
        for (const auto& b : input) send(node, batchOf(b));
        node.apply();

        std::vector<Chip> kept;
        for (const auto& e : flatten(input)) {
            if (selected == 0 || e.index() == selected - 1) kept.push_back(e);
        }
        const auto wholeGot = whole.received();
        // Unlike the selecting and cropping nodes, this one sends no empty batch, so the pass
        // helper, which expects one batch, is not used.
        if (kept.empty()) {
            EXPECT_TRUE(wholeGot.empty()) << "round " << round << ": nothing kept, nothing sent";
        } else {
            ASSERT_EQ(wholeGot.size(), 1u) << "round " << round;
            EXPECT_EQ(*wholeGot[0], kept) << "round " << round;
        }
        const auto check = [&](auto& probe, std::size_t index) {
            const auto got = probe.received();
            // A typed destination gets events only while its own type is selected. With selected =
            // 0 the events go to the whole-variant destination alone.
            if (selected != index || kept.empty()) {
                EXPECT_TRUE(got.empty()) << "round " << round << ", destination " << index;
                return;
            }
            ASSERT_EQ(got.size(), 1u) << "round " << round;
            using A = typename std::decay_t<decltype(*got[0])>::value_type;
            std::vector<A> expected;
            for (const auto& e : kept) expected.push_back(std::get<A>(e));
            EXPECT_EQ(*got[0], expected) << "round " << round << ", destination " << index;
        };
        check(spikes, 1);
        check(dvs, 2);
        check(values, 3);
    }
}

TEST(NodeReference, ConvertersMatchAnEventByEventConversion)
{
    using graph::nodes::detail::alternativeIndex;
    namespace d = graph::nodes::detail;
    Random random;
    for (int round = 0; round < rounds; ++round) {
        std::vector<DvsEvent> camera(random.uniform(0, 2000));
        for (auto& e : camera) e = random.camera();
        std::vector<Chip> chipEvents(random.uniform(0, 2000));
        for (auto& e : chipEvents) e = random.chipEvent();
        const auto cameraBatch = batchOf(camera);
        const auto chipBatch = batchOf(chipEvents);

        std::vector<vantor::Event> toVantor, dvsOnly, spikesAndDvs;
        std::vector<tc::DvsInputEvent> dvsInput;
        std::vector<tc::InputEvent> router, window;
        for (const auto& e : camera) {
            // The 64-bit timestamp keeps its low 32 bits: -1 becomes 4294967295.
            toVantor.emplace_back(0, e.y, e.x, 0, static_cast<std::uint32_t>(e.timestamp), e.polarity ? 1 : 0);
            // The camera coordinates are cut to 8 bits, so x = 300 becomes 44; the timestamp is
            // dropped and set to 0.
            dvsInput.emplace_back(std::in_place_index<1>, tc::DvsEvent{0, e.polarity, static_cast<std::uint8_t>(e.y),
                                                                         static_cast<std::uint8_t>(e.x), 0});
            const auto routed = [&](int y, int x) {
                return tc::InputEvent(std::in_place_index<1>,
                                        tc::RouterEvent{13, static_cast<std::uint16_t>(e.polarity ? 1 : 0),
                                                          static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x)});
            };
            router.push_back(routed(e.y, e.x));
            // Signed arithmetic lets events left of or above the window fall below 0. The window
            // keeps x from 110 to 237 and y from 66 to 193 and moves both to 0 to 127.
            const int x = e.x - 110, y = e.y - 66;
            if (x >= 0 && x < 128 && y >= 0 && y < 128) window.push_back(routed(y, x));
        }
        for (const auto& e : chipEvents) {
            // Neuron values match neither branch and are left out of both lists. In the mixed list
            // the first argument tells the two kinds apart, 0 for spikes and 1 for DVS events; in
            // dvsOnly it is 0.
            if (const auto* s = std::get_if<tc::Spike>(&e)) {
                spikesAndDvs.emplace_back(0, s->y, s->x, s->layer, s->timestamp, s->feature);
            } else if (const auto* v = std::get_if<tc::DvsEvent>(&e)) {
                dvsOnly.emplace_back(0, v->y, v->x, 0, v->timestamp, v->p ? 1 : 0);
                spikesAndDvs.emplace_back(1, v->y, v->x, 0, v->timestamp, v->p ? 1 : 0);
            }
        }
        ASSERT_EQ(*d::cameraToVantor(cameraBatch), toVantor) << "round " << round;
        ASSERT_EQ((*d::dvsToVantor<Chip, tc::DvsEvent>(chipBatch)), dvsOnly) << "round " << round;
        ASSERT_EQ((*d::spikesAndDvsToVantor<Chip, tc::Spike, tc::DvsEvent>(chipBatch)), spikesAndDvs) << "round " << round;
        ASSERT_EQ((*::chip::detail::cameraToDvsInput<tc::DvsInputEvent, tc::DvsEvent>(cameraBatch)), dvsInput) << "round " << round;
        ASSERT_EQ(*::chip::detail::cameraToRouterEvents<tc::InputEvent>(cameraBatch), router) << "round " << round;
        ASSERT_EQ(*::chip::detail::davis346Center128ToRouterEvents<tc::InputEvent>(cameraBatch), window) << "round " << round;
    }
    static_assert(alternativeIndex<Chip, tc::NeuronValue>() == 2);
}

TEST(NodeReference, SplitterRoutesMatchTheirPredicatesWhetherCompiledInOrCalledPerEvent)
{
    using Batch = BatchOf<vantor::Event>;
    Random random;
    graph::nodes::SplittingNode<vantor::Event> splitter;
    // This lambda is passed with its own type, the next one inside a std::function that takes the
    // event by value; the results must not depend on which form is used.
    splitter.setPredicate("left", [](const vantor::Event& e) { return e.x < 300; });
    splitter.setPredicate("odd", std::function<bool(vantor::Event)>([](vantor::Event e) { return e.y % 2 == 1; }));
    // An empty function is refused when it is set, not when the first event arrives.
    EXPECT_THROW(splitter.setPredicate("empty", std::function<bool(vantor::Event)>{}), std::invalid_argument);
    graph::nodes::SinkNode<Batch> left, odd;
    ASSERT_TRUE(splitter.addDestination("left", left.getInput()));
    ASSERT_TRUE(splitter.addDestination("odd", odd.getInput()));
    const auto take = [](const graph::nodes::SinkNode<Batch>& sink) {
        const auto* weak = std::any_cast<std::weak_ptr<iris::Channel<Batch>>>(sink.getInputChannel());
        // Taking drains the channel, so each round sees only its own batches.
        std::vector<Batch> out;
        while (auto b = weak->lock()->tryReceive()) out.push_back(*b);
        return out;
    };
    for (int round = 0; round < rounds; ++round) {
        const auto input = random.batches<vantor::Event>([&] {
            return vantor::Event(0, random.uniform(0, 700), random.uniform(0, 700), 0, 0, 0);
        });
        for (const auto& b : input) send(splitter, batchOf(b));
        splitter.apply();
        const auto all = flatten(input);
        std::vector<vantor::Event> toLeft, toOdd;
        for (const auto& e : all) {
            // The routes are independent: x = 10, y = 3 goes to both, x = 500, y = 4 to neither.
            if (e.x < 300) toLeft.push_back(e);
            if (e.y % 2 == 1) toOdd.push_back(e);
        }
        const auto gotLeft = take(left), gotOdd = take(odd);
        // No input means no batch on either route, but with input each route gets one, even if its
        // predicate kept nothing: a single event at x = 500 sends left an empty batch.
        if (all.empty()) {
            EXPECT_TRUE(gotLeft.empty() && gotOdd.empty()) << "round " << round;
            continue;
        }
        ASSERT_EQ(gotLeft.size(), 1u);
        ASSERT_EQ(gotOdd.size(), 1u);
        EXPECT_EQ(*gotLeft[0], toLeft) << "round " << round;
        EXPECT_EQ(*gotOdd[0], toOdd) << "round " << round;
    }
}
