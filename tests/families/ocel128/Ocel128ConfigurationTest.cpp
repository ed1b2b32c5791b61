// The ocel128 configuration records: defaults, reflected names and table order, equality,
// their byte layouts and JSON text, and the validation's report.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "kestrum/wire/JsonState.hpp"
#include "kestrum/wire/Serialization.hpp"
#include "ocel128/Ocel128ConfigurationTypes.hpp"

using namespace ocel128::configuration;

namespace {

// Walks the reflection table of T and collects the row names in table order, so comparing the
// result with a list checks spelling, order and number of members at once.
template <class T>
std::vector<std::string> memberNames()
{
    std::vector<std::string> names;
    kestrum::forEach(kestrum::MetaHolder<T>::members, [&](const auto& row) { names.push_back(row.name); });
    return names;
}

using Names = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

// Takes a whole configuration or just one part, as long as a validate overload exists for it. The
// stream is new on each call, so a report holds only the lines of that one validation.
std::pair<bool, std::string> check(const auto& record)
{
    std::ostringstream report;
    const bool valid = validate(record, report);
    return {valid, report.str()};
}

// Starts right after the member's name and stops before the value, so a test completes the line
// itself: "destination layer" + destinationSet + "9\n".
const std::string destinationSet = " must be in {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 13}. Actual: ";
// A summary line follows the fault lines of its part and appears only when a whole configuration
// is validated. Checking a part alone yields the fault lines without it.
const std::string layerSummary = "DVS Layer is configured incorrectly.\n";
const std::string filterSummary = "DVS Filter is configured incorrectly.\n";
const std::string factorySummary = "Factory configuration is configured incorrectly.\n";

} // namespace

TEST(Ocel128Configuration, DefaultsAreThoseOfTheSensor)
{
    const Ocel128Configuration c;
    const DvsLayerConfig& l = c.dvsLayer;
    EXPECT_EQ(l.destination, 13);
    // Members that share a default are folded into one condition: a single wrong flag fails the
    // line, though the failure does not say which one.
    EXPECT_FALSE(l.onlyAsyncIn || l.dropInEvent || l.merge || l.mirror.x || l.mirror.y || l.mirrorDiagonal);
    EXPECT_TRUE(l.onChannel && l.offChannel && l.passSensorEvents);
    EXPECT_EQ(l.pooling, (util::Vec2<std::uint8_t>{1, 1}));
    EXPECT_EQ(l.origin, (util::Vec2<std::uint8_t>{0, 0}));
    EXPECT_EQ(l.cut, (util::Vec2<std::uint8_t>{127, 127}));
    EXPECT_TRUE(c.dvsFilter.filterBypass);
    EXPECT_EQ(c.dvsFilter.threashold, 5);
    EXPECT_EQ(c.dvsFilter.filterSize, (util::Vec2<std::uint8_t>{1, 1}));
    const DvsCoreFactoryConfig& core = c.factoryConfig.dvs;
    // Copying the members into a vector of int lets one comparison cover the record and makes a
    // failure print numbers instead of characters. Flags take part as 0 or 1, as in the last three
    // entries 0, 1, 2.
    EXPECT_EQ((std::vector<int>{core.sensorConfigTiming, core.currentControlP3, core.currentControlP4,
                                core.currentControlP5, core.currentControlP6, core.currentControlP7, core.currentOut1,
                                core.currentOut2, core.currentOut3, core.currentOut4, core.iiReqBInternalDelay,
                                core.outBufSlewRate, core.inputBufferPullUpDownEnable, core.outReqBDelay}),
              (std::vector<int>{64, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 0, 1, 2}));
    const DvsFilterFactoryConfig& f = c.factoryConfig.filter;
    EXPECT_EQ((std::vector<int>{f.clkPulseTiming, f.readDataReadyTiming, f.clkSetupTiming, f.filterClkEnable}),
              (std::vector<int>{16, 1, 16, 0}));
    const DvsDebugConfig& d = c.debugConfig.dvs;
    EXPECT_EQ((std::vector<bool>{d.testEnable, d.testSelect, d.testPulse, d.sensorEnableStartup1, d.sensorEnableStartup2}),
              (std::vector<bool>{false, false, false, true, false}));
    EXPECT_FALSE(c.debugConfig.filter.monitorEnable);
}

// The table order is also the order of the bytes and of the JSON keys, so moving a row changes
// stored data. The filter is the last part here, although the validation reports it before the
// factory settings.
TEST(Ocel128Configuration, ReflectedNamesInTableOrder)
{
    EXPECT_EQ(memberNames<Ocel128Configuration>(), (Names{"dvsLayer", "factoryConfig", "debugConfig", "dvsFilter"}));
    EXPECT_EQ(memberNames<DvsLayerConfig>(),
              (Names{"destination", "onlyAsyncIn", "dropInEvent", "pooling", "merge", "onChannel", "offChannel",
                     "origin", "cut", "mirror", "mirrorDiagonal", "passSensorEvents"}));
    EXPECT_EQ(memberNames<DvsFilterConfig>(), (Names{"filterBypass", "threashold", "filterSize"}));
    // Only the number of rows is checked for this record; the byte layout test below shows the
    // defaults in their order.
    EXPECT_EQ(memberNames<DvsCoreFactoryConfig>().size(), 14u);
    EXPECT_EQ(memberNames<DvsDebugConfig>(), (Names{"testEnable", "testSelect", "testPulse", "sensorEnableStartup1",
                                                    "sensorEnableStartup2"}));
    EXPECT_EQ(memberNames<FactoryConfig>(), (Names{"dvs", "filter"}));
    EXPECT_EQ(memberNames<DebugConfig>(), (Names{"dvs", "filter"}));
}

// A whole configuration compares all four parts.
TEST(Ocel128Configuration, EqualityOfAWholeConfigurationComparesEveryPart)
{
    const Ocel128Configuration base;
    EXPECT_EQ(base, Ocel128Configuration{});
    // Each edit starts from a fresh default configuration and changes one member, so every
    // inequality below rests on that member alone and shows that the comparison reaches into the
    // nested records.
    auto edit = [&](auto change) {
        Ocel128Configuration c;
        change(c);
        return c;
    };
    EXPECT_NE(base, edit([](Ocel128Configuration& c) { c.dvsLayer.mirror.y = true; }));
    EXPECT_NE(base, edit([](Ocel128Configuration& c) { c.dvsFilter.threashold = 6; }));
    EXPECT_NE(base, edit([](Ocel128Configuration& c) { c.factoryConfig.filter.filterClkEnable = true; }));
    EXPECT_NE(base, edit([](Ocel128Configuration& c) { c.debugConfig.filter.monitorEnable = true; }));
    EXPECT_NE(base, edit([](Ocel128Configuration& c) { c.debugConfig.dvs.sensorEnableStartup1 = false; }));
}

// ---- byte layouts -------------------------------------------------------------------------------

TEST(Ocel128Configuration, ByteLayoutsFollowTheTables)
{
    // A flag takes one byte, the threashold two with the low byte first, and the filter size one
    // byte each for x and y: 5 becomes 5, 0.
    EXPECT_EQ(kestrum::serializeToBuffer(DvsFilterConfig{}), (Bytes{1, 5, 0, 1, 1}));
    // 4660 is 0x1234, so its bytes appear as 0x34, 0x12. Unequal halves make a wrong byte order
    // visible, and 2, 3 does the same for x and y.
    EXPECT_EQ(kestrum::serializeToBuffer(DvsFilterConfig{false, 4660, {2, 3}}), (Bytes{0, 0x34, 0x12, 2, 3}));
    // Sixteen bytes: destination 13, two flags, pooling 1, 1, merge, the two channel flags, origin
    // 0, 0, cut 127, 127, the two mirror flags, mirrorDiagonal and passSensorEvents.
    EXPECT_EQ(kestrum::serializeToBuffer(DvsLayerConfig{}),
              (Bytes{0x0D, 0, 0, 1, 1, 0, 1, 1, 0, 0, 0x7F, 0x7F, 0, 0, 0, 1}));
    EXPECT_EQ(kestrum::serializeToBuffer(DvsCoreFactoryConfig{}), (Bytes{64, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 0, 1, 2}));
    EXPECT_EQ(kestrum::serializeToBuffer(DvsFilterFactoryConfig{}), (Bytes{16, 1, 16, 0}));
    // A nested record is simply its members' bytes in a row: the fourteen of the core, then the
    // four of the filter, with no header or padding between them.
    EXPECT_EQ(kestrum::serializeToBuffer(FactoryConfig{}),
              (Bytes{64, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 0, 1, 2, 16, 1, 16, 0}));
    EXPECT_EQ(kestrum::serializeToBuffer(DebugConfig{}), (Bytes{0, 0, 0, 1, 0, 0}));

    Ocel128Configuration c;
    c.dvsFilter = {false, 0x0102, {7, 6}};
    c.debugConfig.filter.monitorEnable = true;
    const Bytes bytes = kestrum::serializeToBuffer(c);
    // 16 bytes of layer, 18 of factory, 6 of debug and 5 of filter make 45. The debug settings
    // therefore start at 16 + 18 = 34, the offset used below, and the assertion has to stop the
    // test first if the buffer is shorter than that.
    ASSERT_EQ(bytes.size(), 45u);
    // The filter is encoded last, after the debug settings.
    EXPECT_EQ(Bytes(bytes.begin() + 34, bytes.end()), (Bytes{0, 0, 0, 1, 0, 1, 0, 2, 1, 7, 6}));
    EXPECT_EQ(kestrum::deserializeExact<Ocel128Configuration>(bytes), c);
}

TEST(Ocel128Configuration, EveryRecordReadsBackEqualAndRefusesBadBoolBytes)
{
    // Nearly all members leave their defaults, and x and y differ in every pair. A member that is
    // skipped, or read into its neighbour, therefore breaks the equality after the round trip.
    Ocel128Configuration c;
    c.dvsLayer = {2, true, true, {4, 2}, true, false, true, {3, 4}, {100, 120}, {true, false}, true, false};
    c.factoryConfig.dvs = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 3, true, false, 1};
    c.factoryConfig.filter = {63, 3, 62, true};
    c.debugConfig.dvs = {true, false, true, false, true};
    c.dvsFilter = {false, 65535, {7, 0}};
    const Bytes bytes = kestrum::serializeToBuffer(c);
    EXPECT_EQ(kestrum::deserializeExact<Ocel128Configuration>(bytes), c);
    EXPECT_EQ(kestrum::deserializeExact<DvsLayerConfig>(kestrum::serializeToBuffer(c.dvsLayer)), c.dvsLayer);
    // The encoded size does not depend on the values, which is what makes fixed offsets into the
    // bytes possible.
    EXPECT_EQ(kestrum::serializeToBuffer(DvsLayerConfig{}).size(), kestrum::serializeToBuffer(c.dvsLayer).size());

    Bytes bad = kestrum::serializeToBuffer(DvsFilterConfig{});
    // Byte 0 is filterBypass. A flag may only be 0 or 1, so a 2 has to be refused instead of being
    // read as true.
    bad[0] = 2;
    EXPECT_THROW(kestrum::deserializeExact<DvsFilterConfig>(bad), std::exception);
    // Four bytes where the record needs five: filterSize.y is missing, and a short buffer must
    // throw instead of leaving a default in place.
    EXPECT_THROW(kestrum::deserializeExact<DvsFilterConfig>(Bytes{1, 5, 0, 1}), std::exception);
}

// ---- JSON ---------------------------------------------------------------------------------------

TEST(Ocel128Configuration, JsonTextOfAFilterAndTheWholeConfigurationsKeyOrder)
{
    // Pins the text exactly: the record sits under "value0", each level is indented by four
    // spaces, and no newline follows the closing brace.
    EXPECT_EQ(kestrum::saveStateToJSON(DvsFilterConfig{false, 10, {2, 2}}),
              "{\n    \"value0\": {\n        \"filterBypass\": false,\n        \"threashold\": 10,\n"
              "        \"filterSize\": {\n            \"x\": 2,\n            \"y\": 2\n        }\n    }\n}");
    const std::string text = kestrum::saveStateToJSON(Ocel128Configuration{});
    // The searches include the quotes, so "dvsFilter" cannot match the shorter key "filter" that
    // also occurs inside the factory and debug parts.
    const auto layer = text.find("\"dvsLayer\""), factory = text.find("\"factoryConfig\""),
               debug = text.find("\"debugConfig\""), filter = text.find("\"dvsFilter\"");
    EXPECT_TRUE(layer < factory && factory < debug && debug < filter) << text;
    // Sixteen spaces are four levels of indentation: value0 at 4, debugConfig at 8, filter at 12
    // and monitorEnable at 16.
    EXPECT_NE(text.find("\n                \"monitorEnable\": false"), std::string::npos);

    Ocel128Configuration c;
    c.dvsFilter.threashold = 1000;
    c.factoryConfig.dvs.currentOut3 = 44;
    // The target starts from the defaults 5 and 2 for the two edited members, so 1000 and 44 can
    // only have come from the text.
    Ocel128Configuration loaded;
    kestrum::loadStateFromJSON(loaded, kestrum::saveStateToJSON(c));
    EXPECT_EQ(loaded, c);
}

// ---- validation ----------------------------------------------------------------------------------

TEST(Ocel128Validation, TheDefaultConfigurationPassesSilently)
{
    // Both entry points are tried, validate with a stream and validateConfiguration with its
    // returned pair. A valid configuration must leave the report empty, not merely return true.
    EXPECT_EQ(check(Ocel128Configuration{}), std::make_pair(true, std::string()));
    EXPECT_EQ(ocel128::validateConfiguration(Ocel128Configuration{}), std::make_pair(true, std::string()));
}

TEST(Ocel128Validation, LayerChecks)
{
    // Both ends of the run 0 to 8 and the two separate values 12 and 13. The loop counts in int so
    // that a failure prints a number, not a character.
    for (const int destination : {0, 8, 12, 13}) {
        DvsLayerConfig l;
        l.destination = static_cast<std::uint8_t>(destination);
        EXPECT_TRUE(check(l).first) << destination;
    }
    // The whole gap between 8 and 12, and the first value past 13.
    for (const int destination : {9, 10, 11, 14}) {
        DvsLayerConfig l;
        l.destination = static_cast<std::uint8_t>(destination);
        EXPECT_EQ(check(l), std::make_pair(false, "destination layer" + destinationSet + std::to_string(destination) + "\n"));
    }
    DvsLayerConfig l;
    l.pooling = {3, 1};
    EXPECT_EQ(check(l).second, "Pooling x must be in {1, 2, 4}. Actual: 3\n");
    // The same layer is reused from here on, so each step must repair or keep what the one before
    // it set. 127 is the last accepted origin coordinate.
    l.pooling = {4, 2};
    l.origin = {127, 127};
    EXPECT_EQ(check(l), std::make_pair(true, std::string()));
    l.cut = {128, 200};
    EXPECT_EQ(check(l).second, "Cut y must be in [0,127]. Actual: 200\nCut x must be in [0,127]. Actual: 128\n");
    // The cut from the step above is still out of range, so its two lines come back at the end.
    // Faults are reported as pooling, origin, cut; pooling names x before y, while origin and cut
    // name y before x.
    l.origin = {130, 131};
    l.pooling = {0, 8};
    EXPECT_EQ(check(l).second,
              "Pooling x must be in {1, 2, 4}. Actual: 0\nPooling y must be in {1, 2, 4}. Actual: 8\n"
              "Origin y must be in [0,127]. Actual: 131\nOrigin x must be in [0,127]. Actual: 130\n"
              "Cut y must be in [0,127]. Actual: 200\nCut x must be in [0,127]. Actual: 128\n");
}

TEST(Ocel128Validation, FilterAndFactoryChecks)
{
    DvsFilterConfig f;
    f.filterSize = {8, 9};
    // The threashold has no range check: its largest 16-bit value adds no line to the report.
    f.threashold = 65535;
    EXPECT_EQ(check(f), std::make_pair(false, std::string("filter size x must be in [0,7]. Actual: 8\n"
                                                          "filter size y must be in [0,7]. Actual: 9\n")));
    FactoryConfig factory;
    // Every checked member is out of range at once, each by a different value within the core
    // part, so a message that prints the wrong member shows up. The leading 255 and the two flags
    // are unchecked and yield no line.
    factory.dvs = {255, 16, 17, 18, 19, 20, 64, 65, 66, 67, 4, true, false, 5};
    factory.filter = {64, 4, 65, true};
    EXPECT_EQ(check(factory).second,
              "Current control P3 must be in [0,15]. Actual: 16\nCurrent control P4 must be in [0,15]. Actual: 17\n"
              "Current control P5 must be in [0,15]. Actual: 18\nCurrent control P6 must be in [0,15]. Actual: 19\n"
              "Current control P7 must be in [0,15]. Actual: 20\nCurrent out 1 must be in [0,63]. Actual: 64\n"
              "Current out 2 must be in [0,63]. Actual: 65\nCurrent out 3 must be in [0,63]. Actual: 66\n"
              "Current out 4 must be in [0,63]. Actual: 67\niiReqB internal delay must be in [0,3]. Actual: 4\n"
              "out reqB delay must be in [0,3]. Actual: 5\nclk pulse timing must be in [0,63]. Actual: 64\n"
              "read data ready timing must be in [0,3]. Actual: 4\nclk setup timing must be in [0,63]. Actual: 65\n");
}

TEST(Ocel128Validation, FailingPartsEachEndWithTheirSummaryInOrder)
{
    // Faults in both halves of the factory settings share one summary: the core's line, the
    // filter's line, then a single closing line.
    Ocel128Configuration c;
    c.factoryConfig.dvs.currentControlP3 = 16;
    c.factoryConfig.filter.clkSetupTiming = 64;
    EXPECT_EQ(check(c), std::make_pair(false, "Current control P3 must be in [0,15]. Actual: 16\n"
                                              "clk setup timing must be in [0,63]. Actual: 64\n" + factorySummary));
    // The two factory faults stay in place. With all three parts failing, the report runs layer,
    // filter, factory, each part's faults directly followed by its own summary.
    c.dvsLayer.destination = 9;
    c.dvsFilter.filterSize.y = 8;
    EXPECT_EQ(ocel128::validateConfiguration(c),
              std::make_pair(false, "destination layer" + destinationSet + "9\n" + layerSummary +
                                        "filter size y must be in [0,7]. Actual: 8\n" + filterSummary +
                                        "Current control P3 must be in [0,15]. Actual: 16\n"
                                        "clk setup timing must be in [0,63]. Actual: 64\n" + factorySummary));
}

// Fixes which members the validation leaves alone: a new range check on one of them would fail
// here. The debug part has no checks at all, so every flag in it is turned away from its default.
TEST(Ocel128Validation, UncheckedMembersTakeAnyValue)
{
    Ocel128Configuration c;
    c.factoryConfig.dvs.sensorConfigTiming = 255;
    c.factoryConfig.dvs.outBufSlewRate = true;
    c.factoryConfig.dvs.inputBufferPullUpDownEnable = false;
    c.factoryConfig.filter.filterClkEnable = true;
    c.dvsFilter.filterBypass = false;
    c.dvsFilter.threashold = 65535;
    c.debugConfig.dvs = {true, true, true, false, true};
    c.debugConfig.filter.monitorEnable = true;
    c.dvsLayer.onlyAsyncIn = c.dvsLayer.dropInEvent = c.dvsLayer.merge = c.dvsLayer.mirrorDiagonal = true;
    EXPECT_EQ(check(c), std::make_pair(true, std::string()));
}
