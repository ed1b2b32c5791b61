// The register rows and the translation of a configuration into register writes: golden
// words per register, the code tables, the block order and appending.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <variant>
#include <vector>

#include "ocel128/Registers.hpp"
#include "ocel128/Translation.hpp"

using namespace ocel128::configuration;
using namespace ocel128::event;

namespace {

using Words = std::map<int, int>;

// Register index to word, checking that every event is a register write.
Words registerWords(const std::vector<InputEvent>& events)
{
    // A map keeps one word per register, so a second write to the same index replaces the first
    // and the order is lost. Another event type makes std::get throw, which fails the test.
    Words out;
    for (const auto& event : events) {
        const auto& write = std::get<WriteRegisterValue>(event);
        out[write.index] = write.data;
    }
    return out;
}

std::vector<int> indices(const std::vector<InputEvent>& events)
{
    // Unlike the map, this list keeps order and repeats, so a register written twice or out of
    // turn shows up in the comparison.
    std::vector<int> out;
    for (const auto& event : events) out.push_back(std::get<WriteRegisterValue>(event).index);
    return out;
}

Words translated(const Ocel128Configuration& c) { return registerWords(ocel128ConfigurationToEvent(c)); }

} // namespace

TEST(Ocel128Registers, TheDefaultConfigurationsTwentyWords)
{
    const auto events = ocel128ConfigurationToEvent(Ocel128Configuration{});
    // The order check comes from the list of indices, the values from the map below. Indices 2 to
    // 15 and 29 to 31 get no write; the first fifteen entries are the layer block and the last
    // five the filter block.
    EXPECT_EQ(indices(events),
              (std::vector<int>{0, 1, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 32, 33, 34, 35, 36}));
    EXPECT_EQ(registerWords(events), (Words{{0, 173}, {1, 2},   {16, 64}, {17, 0},  {18, 0},  {19, 127}, {20, 127},
                                    {21, 19}, {22, 51}, {23, 51}, {24, 130}, {25, 2}, {26, 2},   {27, 2},
                                    {28, 64}, {32, 80}, {33, 80}, {34, 5},  {35, 0},  {36, 17}}));
}

TEST(Ocel128Registers, CodeTables)
{
    EXPECT_EQ(translateDVSPooling(4), 2);
    EXPECT_EQ(translateDVSPooling(2), 1);
    // 258 is 0x102, whose low byte is 2. It must give code 0, so the value has to be compared at
    // full width and not cut to a byte first.
    for (const std::uint64_t other : {0ull, 1ull, 3ull, 8ull, 258ull}) EXPECT_EQ(translateDVSPooling(other), 0) << other;
    // Each false argument contributes one bit: 4 for the first, 2 for the second, 1 for the third.
    // With all three false the sum is 7.
    EXPECT_EQ(interpretImageMode(false, true, true), 4);
    EXPECT_EQ(interpretImageMode(true, false, true), 2);
    EXPECT_EQ(interpretImageMode(true, true, false), 1);
    EXPECT_EQ(interpretImageMode(false, false, false), 7);
}

// Each register against words worked out by hand from the field layout, one
// configuration per row, every field of the register away from its default.
TEST(Ocel128Registers, GoldenWordsOfEveryRegister)
{
    const struct {
        // The lambdas capture nothing, so they convert to plain function pointers and the rows can
        // sit in a simple array.
        void (*edit)(Ocel128Configuration&);
        int index;
        int word;
    } cases[] = {
        {[](Ocel128Configuration& c) {
             // Destination 2 fills the low four bits; the other three fields share the high
             // nibble, which goes from 0xA in the default word 173 (0xAD) to 5.
             c.dvsLayer.destination = 2;
             c.factoryConfig.dvs.iiReqBInternalDelay = 1;
             c.factoryConfig.dvs.outBufSlewRate = true;
             c.factoryConfig.dvs.inputBufferPullUpDownEnable = false;
         },
         0, 0x52},
        {[](Ocel128Configuration& c) {
             c.factoryConfig.dvs.outReqBDelay = 3;
             c.dvsLayer.onlyAsyncIn = true;
             c.dvsLayer.dropInEvent = true;
         },
         1, 0x0F},
        {[](Ocel128Configuration& c) { c.dvsLayer.pooling = {4, 2}; }, 16, 0x49},
        {[](Ocel128Configuration& c) { c.dvsLayer.pooling = {3, 3}; }, 16, 0x40}, // invalid: as 1
        {[](Ocel128Configuration& c) {
             // The default word 0x40 loses bit 6 as the channel flag goes off and gains bit 5 from
             // the merge flag, leaving 0x20.
             c.dvsLayer.merge = true;
             c.dvsLayer.onChannel = false;
         },
         16, 0x20},
        {[](Ocel128Configuration& c) { c.dvsLayer.origin = {100, 101}; }, 17, 100},
        {[](Ocel128Configuration& c) { c.dvsLayer.origin = {100, 101}; }, 18, 101},
        {[](Ocel128Configuration& c) { c.dvsLayer.origin.x = 200; }, 17, 72}, // invalid: cut to 7 bits
        {[](Ocel128Configuration& c) { c.dvsLayer.cut = {5, 6}; }, 19, 5},
        {[](Ocel128Configuration& c) { c.dvsLayer.cut = {5, 6}; }, 20, 6},
        {[](Ocel128Configuration& c) {
             // The default word is 0x13. Here the low nibble becomes 9, bit 4 clears with
             // passSensorEvents, and the diagonal and x mirrors set bits 5 and 7, giving 0xA9.
             c.factoryConfig.dvs.currentControlP3 = 9;
             c.dvsLayer.passSensorEvents = false;
             c.dvsLayer.mirrorDiagonal = true;
             c.dvsLayer.mirror = {true, false};
         },
         21, 0xA9},
        {[](Ocel128Configuration& c) { c.dvsLayer.mirror = {false, true}; }, 21, 0x53},
        {[](Ocel128Configuration& c) {
             c.factoryConfig.dvs.currentControlP4 = 0xA;
             c.factoryConfig.dvs.currentControlP5 = 0x5;
         },
         22, 0xA5},
        {[](Ocel128Configuration& c) {
             c.factoryConfig.dvs.currentControlP6 = 0xC;
             c.factoryConfig.dvs.currentControlP7 = 0x1;
         },
         23, 0xC1},
        {[](Ocel128Configuration& c) {
             // 63 fills the low six bits (0x3F). The two startup flags swap the top bits of the
             // default 0x82: bit 7 clears and bit 6 sets, so the word is 0x7F.
             c.factoryConfig.dvs.currentOut1 = 63;
             c.debugConfig.dvs.sensorEnableStartup1 = false;
             c.debugConfig.dvs.sensorEnableStartup2 = true;
         },
         24, 0x7F},
        {[](Ocel128Configuration& c) {
             // 33 is 0x21 in the low six bits, and the test flag adds 0x40.
             c.factoryConfig.dvs.currentOut2 = 33;
             c.debugConfig.dvs.testEnable = true;
         },
         25, 0x61},
        {[](Ocel128Configuration& c) {
             c.factoryConfig.dvs.currentOut3 = 1;
             c.debugConfig.dvs.testSelect = true;
             c.debugConfig.dvs.testPulse = true;
         },
         26, 0xC1},
        {[](Ocel128Configuration& c) { c.factoryConfig.dvs.currentOut4 = 40; }, 27, 40},
        {[](Ocel128Configuration& c) { c.factoryConfig.dvs.sensorConfigTiming = 255; }, 28, 255},
        {[](Ocel128Configuration& c) {
             // 0x2A takes the low six bits and 2 shifted up by six is 0x80, together 0xAA.
             c.factoryConfig.filter.clkPulseTiming = 0x2A;
             c.factoryConfig.filter.readDataReadyTiming = 2;
         },
         32, 0xAA},
        {[](Ocel128Configuration& c) {
             // Bypass is on by default and holds bit 6 of 0x50. Turning it off clears that bit,
             // the clock enable sets bit 7, and 0x80 + 0x15 = 0x95.
             c.factoryConfig.filter.clkSetupTiming = 0x15;
             c.dvsFilter.filterBypass = false;
             c.factoryConfig.filter.filterClkEnable = true;
         },
         33, 0x95},
        {[](Ocel128Configuration& c) { c.dvsFilter.threashold = 0x1234; }, 34, 0x34},
        {[](Ocel128Configuration& c) { c.dvsFilter.threashold = 0x1234; }, 35, 0x12},
        {[](Ocel128Configuration& c) {
             // 5 stays in the low nibble, 6 lands at bit 4 as 0x60, and the monitor flag adds
             // 0x80: 0xE5.
             c.dvsFilter.filterSize = {5, 6};
             c.debugConfig.filter.monitorEnable = true;
         },
         36, 0xE5},
        {[](Ocel128Configuration& c) { c.dvsLayer.destination = 13; }, 0, 173},
        {[](Ocel128Configuration& c) { c.dvsLayer.destination = 29; }, 0, 173}, // invalid: its low 4 bits
    };
    for (const auto& c : cases) {
        // A fresh configuration per row keeps one row's edits out of the next. If the register is
        // never written, at() throws and the test fails.
        Ocel128Configuration configuration;
        c.edit(configuration);
        EXPECT_EQ(translated(configuration).at(c.index), c.word) << "register " << c.index;
    }
}

TEST(Ocel128Registers, RowsCoverTheTwentyRegistersWithoutOverlap)
{
    std::map<int, std::uint64_t> used;
    // Each field becomes a bit mask within its register, for example width 4 at low 0 gives 0x0F.
    // A bit already taken means two rows would overwrite each other, and a field ending past bit 8
    // would not fit the register.
    const auto take = [&](int index, util::bits::Field field) {
        const std::uint64_t bits = util::bits::mask(field.width) << field.low;
        EXPECT_EQ(used[index] & bits, 0u) << "register " << index;
        EXPECT_LE(field.low + field.width, 8u) << "register " << index;
        used[index] |= bits;
    };
    for (const auto& row : ocel128::registers::dvsFields()) take(row.index, row.field);
    for (const auto& row : ocel128::registers::filterFields()) take(row.index, row.field);
    // The map gains an entry on the first use of an index, so its size is the number of distinct
    // registers across both tables.
    EXPECT_EQ(used.size(), 20u);
}

TEST(Ocel128Registers, BlocksAppendAfterWhatTheListHolds)
{
    const Ocel128Configuration c;
    // An event already in the list must stay first and unchanged: the block functions append and
    // never clear.
    std::vector<InputEvent> events{KillSensorPixel{1, 2}};
    dvsLayerConfigToEvent(c.dvsLayer, c.factoryConfig.dvs, c.debugConfig.dvs, events);
    // One earlier event plus the fifteen layer registers; the five filter registers then bring the
    // list to 21.
    ASSERT_EQ(events.size(), 16u);
    EXPECT_EQ(events[0], InputEvent(KillSensorPixel{1, 2}));
    EXPECT_EQ(events[1], InputEvent(WriteRegisterValue{0, 173}));
    dvsFilterConfigToEvent(c.dvsFilter, c.factoryConfig.filter, c.debugConfig.filter, events);
    ASSERT_EQ(events.size(), 21u);
    EXPECT_EQ(events[16], InputEvent(WriteRegisterValue{32, 80}));
    // Past the earlier event, the two blocks called in this order must equal the whole
    // translation, element by element.
    EXPECT_EQ(std::vector<InputEvent>(events.begin() + 1, events.end()), ocel128ConfigurationToEvent(c));
}
