/*
 * Runs camera events through the crop, decimate and rescale nodes and compares the one batch each
 * pass forwards. The passThrough helper queues input batches, calls apply once and collects the
 * output through a temporary probe, so a node keeps its settings and phase from one call to the
 * next. Refused settings must throw and leave the earlier ones in force, which the tests show by
 * passing events afterwards. The last test fixes the registered names and the order of the method
 * tables.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "ErrorText.hpp"
#include "FilterTestEvents.hpp"
#include "camera/event/DvsEvent.hpp"
#include "camera/CameraNodes.hpp"

using namespace filtertest;
using camera::event::DvsEvent;
namespace nodes = graph::nodes;

using testsupport::errorText;

namespace {

// Feeds the batches, runs one pass and returns the one batch it forwarded.
template <class Node>
std::vector<DvsEvent> passThrough(Node& node, std::vector<std::vector<DvsEvent>> batches)
{
    Probe<DvsEvent> out;
    EXPECT_TRUE(node.addDestination(&out.handle));
    for (auto& b : batches) send(node, batchOf(std::move(b)));
    // Everything is queued before the single apply, so several input batches must come out merged
    // into one.
    node.apply();
    // The probe is local to this call, so the node has to let go of it before returning.
    EXPECT_TRUE(node.removeDestination(&out.handle));
    auto received = out.received();
    EXPECT_EQ(received.size(), 1u) << "one batch per pass";
    // With nothing received, front() would be undefined; an empty vector lets the caller's
    // comparison go on.
    return received.empty() ? std::vector<DvsEvent>{} : *received.front();
}

// A grid of events over x, y in 0..39, polarity and timestamp marking each one.
std::vector<DvsEvent> grid()
{
    std::vector<DvsEvent> events;
    // The timestamp -(x * 100 + y) is unique because y stays below 100: event (10, 20) carries
    // -1020. Rows are the outer loop, so order is also checkable.
    for (std::uint16_t y = 0; y < 40; ++y)
        for (std::uint16_t x = 0; x < 40; ++x) events.push_back({x, y, (x + y) % 2 == 0, -(x * 100 + y)});
    return events;
}

} // namespace

TEST(EventCropNode, KeepsTheRegionMovedToItsOrigin)
{
    nodes::EventCropNode<DvsEvent> node;
    EXPECT_EQ(passThrough(node, {grid()}), grid()) << "a new node passes everything unchanged";

    node.setROI(10, 20, 15, 30);
    const auto out = passThrough(node, {grid(), {{12, 25, true, 7}}});
    // Both borders belong to the region: columns 10..15 are 6, rows 20..30 are 11, and the extra
    // event at (12, 25) makes 67.
    ASSERT_EQ(out.size(), 6u * 11u + 1u);
    for (const auto& e : out) {
        EXPECT_LE(e.x, 5);
        EXPECT_LE(e.y, 10);
    }
    EXPECT_EQ(out.front(), (DvsEvent{0, 0, true, -(10 * 100 + 20)}));
    // The second batch follows the first in the output, and its event moves by the region's
    // corner: (12 - 10, 25 - 20) = (2, 5).
    EXPECT_EQ(out.back(), (DvsEvent{2, 5, true, 7}));

    node.reset();
    EXPECT_EQ(passThrough(node, {grid()}), grid());
    EXPECT_TRUE(passThrough(node, {}).empty()) << "an idle pass still forwards one empty batch";
}

TEST(EventCropNode, RefusesEmptyOrInvertedRegionsAndKeepsThePreviousOne)
{
    nodes::EventCropNode<DvsEvent> node;
    node.setROI(0, 0, 1, 1);
    EXPECT_EQ(errorText([&] { node.setROI(5, 0, 5, 10); }),
              "First column (xtl = 5) is greater (or equal) than last column (xbr = 5)\n");
    EXPECT_EQ(errorText([&] { node.setROI(0, 7, 10, 3); }),
              "First row (ytl = 7) is greater (or equal) than last row (ybr = 3)\n");
    // The region 0..1 by 0..1 still holds after both refusals: x = 1 is inside, x = 2 is cut off.
    EXPECT_EQ(passThrough(node, {{{1, 1, true, 0}, {2, 1, true, 0}}}), (std::vector<DvsEvent>{{1, 1, true, 0}}));
}

TEST(EventDecimateNode, KeepsEveryNthEventOfTheStream)
{
    nodes::EventDecimateNode<DvsEvent> node;
    const std::vector<DvsEvent> a{{1, 0, true, 1}, {2, 0, true, 2}};
    const std::vector<DvsEvent> b{{3, 0, true, 3}, {4, 0, true, 4}};
    EXPECT_EQ(passThrough(node, {a, b}).size(), 4u);

    node.setDecimationFraction(10, 3); // N = 3
    // The stream is numbered from 0 and 10 / 3 is cut to 3, so events 0 and 3 pass: the first of a
    // and the second of b.
    EXPECT_EQ(passThrough(node, {a, b}), (std::vector<DvsEvent>{a[0], b[1]}));
    // The phase runs on across passes: events 4, 5 of the stream are dropped, 6 passes.
    EXPECT_EQ(passThrough(node, {a, {b[0]}}), (std::vector<DvsEvent>{b[0]}));

    node.setDecimationFraction(3, 3); // N = 1
    EXPECT_EQ(passThrough(node, {a}), a);

    node.setDecimationFraction(2, 1);
    node.reset();
    // With N = 2 still set, only the first event would pass; both passing shows that reset returns
    // to N = 1.
    EXPECT_EQ(passThrough(node, {a}), a);
}

TEST(EventDecimateNode, RefusesZerosAndFewerPointsThanSelected)
{
    nodes::EventDecimateNode<DvsEvent> node;
    node.setDecimationFraction(2, 1);
    // The pair 0, 1 also has M smaller than L, yet gets the zero text: the check for zeros comes
    // first.
    for (const auto& [m, l] : {std::pair<std::uint64_t, std::uint64_t>{0, 1}, {1, 0}, {0, 0}}) {
        EXPECT_EQ(errorText([&] { node.setDecimationFraction(m, l); }), "Neither values in setDecimationFunction can be zero!");
    }
    EXPECT_EQ(errorText([&] { node.setDecimationFraction(3, 5); }),
              "The number of points where the decimation is performed (M = 3) is smaller than the number of points "
              "that are being selected!(L = 5).\n");
    // Still N = 2, and the phase was not restarted by the failures.
    const std::vector<DvsEvent> four{{1, 0, true, 1}, {2, 0, true, 2}, {3, 0, true, 3}, {4, 0, true, 4}};
    EXPECT_EQ(passThrough(node, {four}), (std::vector<DvsEvent>{four[0], four[2]}));
}

TEST(EventRescaleNode, DividesYByTheFirstAndXByTheSecondCoefficient)
{
    nodes::EventRescaleNode<DvsEvent> node;
    EXPECT_EQ(passThrough(node, {{{9, 9, true, -3}}}), (std::vector<DvsEvent>{{9, 9, true, -3}}));
    node.setRescalingCoefficients(2.0, 4.0);
    // Quotients are cut, not rounded: x = 9 / 4 = 2.25 gives 2 and y = 9 / 2 = 4.5 gives 4. The
    // largest coordinate 65535 gives 16383 and 32767.
    EXPECT_EQ(passThrough(node, {{{9, 9, true, -3}, {65535, 65535, false, 4}}}),
              (std::vector<DvsEvent>{{2, 4, true, -3}, {16383, 32767, false, 4}}));
    // Coefficients below 1 enlarge; the result keeps its low 16 bits.
    node.setRescalingCoefficients(0.5, 0.25);
    // x is 20000 / 0.25 = 80000, which exceeds 16 bits and wraps to 80000 - 65536 = 14464; y is 3
    // / 0.5 = 6.
    EXPECT_EQ(passThrough(node, {{{20000, 3, true, 0}}}), (std::vector<DvsEvent>{{static_cast<std::uint16_t>(80000), 6, true, 0}}));
    node.reset();
    EXPECT_EQ(passThrough(node, {{{9, 9, true, 0}}}), (std::vector<DvsEvent>{{9, 9, true, 0}}));
}

TEST(EventRescaleNode, RefusesCoefficientsThatCannotDivideSafely)
{
    nodes::EventRescaleNode<DvsEvent> node;
    node.setRescalingCoefficients(2.0, 2.0);
    const double bad[] = {0.0, -1.0, 1e-9, std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()};
    // Each bad value is tried in both positions beside a valid 1.0, so checking just one parameter
    // would be noticed.
    for (const double c : bad) {
        EXPECT_THROW(node.setRescalingCoefficients(c, 1.0), std::invalid_argument) << c;
        EXPECT_THROW(node.setRescalingCoefficients(1.0, c), std::invalid_argument) << c;
    }
    // A refused call must store neither value: had the valid 1.0 been kept, one coordinate would
    // stay 9 instead of becoming 4.
    EXPECT_EQ(passThrough(node, {{{9, 9, true, 0}}}), (std::vector<DvsEvent>{{4, 4, true, 0}}));
}

TEST(RescalingCoefficient, QuotientsOfSourceAndTargetSizes)
{
    // Source size over target size: 346 / 173 and 260 / 130 are both 2.
    EXPECT_EQ(nodes::rescalingCoefficient(346, 260, 173, 130), (std::pair<double, double>{2.0, 2.0}));
    EXPECT_THROW(nodes::rescalingCoefficient(1, 1, 0, 1), std::invalid_argument);
    EXPECT_THROW(nodes::rescalingCoefficient(1, 1, 1, 0), std::invalid_argument);
}

TEST(CameraEventNodes, RegisteredNamesAndMethodTables)
{
    using Crop = nodes::EventCropNode<DvsEvent>;
    using Decimate = nodes::EventDecimateNode<DvsEvent>;
    using Rescale = nodes::EventRescaleNode<DvsEvent>;
    EXPECT_EQ(kestrum::registeredName<Crop>(), "graph::nodes::DvsEventCrop");
    EXPECT_EQ(kestrum::registeredName<Decimate>(), "graph::nodes::DvsEventDecimate");
    EXPECT_EQ(kestrum::registeredName<Rescale>(), "graph::nodes::DvsEventRescale");
    // Collects the names in table order, and the vector comparison below checks that order too:
    // the node's own setter first, then the four shared methods.
    const auto names = [](const auto& table) {
        std::vector<std::string> out;
        kestrum::forEach(table, [&](const auto& f) { out.push_back(f.name); });
        return out;
    };
    const std::vector<std::string> tail{"reset", "getInputChannel", "addDestination", "removeDestination"};
    auto expected = [&](const char* setter) {
        std::vector<std::string> v{setter};
        v.insert(v.end(), tail.begin(), tail.end());
        return v;
    };
    EXPECT_EQ(names(kestrum::MetaFunctionHolder<Crop>::memberFuncs), expected("setROI"));
    EXPECT_EQ(names(kestrum::MetaFunctionHolder<Decimate>::memberFuncs), expected("setDecimationFraction"));
    EXPECT_EQ(names(kestrum::MetaFunctionHolder<Rescale>::memberFuncs), expected("setRescalingCoefficients"));
}
