/*
 * Turns a configuration into the register writes that program the sensor. Two constant tables hold
 * the layout; appendBlock walks one of them, lets each row fetch its value from the source
 * records, packs the values into one word per register and appends the words as events.
 * ocel128ConfigurationToEvent runs the DVS table and then the filter table into one list. The row
 * order of the tables is therefore the write order, and a compile-time check of that order guards
 * the packing loop.
 */
#include "ocel128/Translation.hpp"

#include <array>
#include <utility>

#include "ocel128/Registers.hpp"

namespace ocel128::event {

std::uint8_t translateDVSPooling(std::uint64_t pooling)
{
    switch (pooling) {
    case 4: return 2;
    case 2: return 1;
    default: return 0;
    }
}

std::uint8_t interpretImageMode(bool merge, bool onChannel, bool offChannel)
{
    // With merge false and both channels on, only bit 2 is set and the result is 4; all three true
    // give 0, all three false give 7.
    return static_cast<std::uint8_t>((!merge ? 4 : 0) | (!onChannel ? 2 : 0) | (!offChannel ? 1 : 0));
}

} // namespace ocel128::event

namespace ocel128::registers {

namespace {
using util::bits::Field;
using Dvs = FieldRow<DvsSources>;
using Filter = FieldRow<FilterSources>;
using S = const DvsSources&;
using F = const FilterSources&;

// Rows of one register must stay adjacent and their bit ranges must not overlap, since the packing
// loop merges neighbours into one word. For register 16, pooling.y 2 gives code 1, pooling.x 4
// gives code 2 shifted to 8, and an image mode of 4 is shifted to 64, so the word is 73. The
// lambdas capture nothing, which lets them convert to the plain function pointers of the rows.
constexpr Dvs dvsRows[] = {
    {0, Field{0, 4}, "destination", [](S s) -> std::uint64_t { return s.layer.destination; }},
    {0, Field{4, 2}, "iiReqBInternalDelay", [](S s) -> std::uint64_t { return s.core.iiReqBInternalDelay; }},
    {0, Field{6, 1}, "outBufSlewRate", [](S s) -> std::uint64_t { return s.core.outBufSlewRate; }},
    {0, Field{7, 1}, "inputBufferPullUpDownEnable",
     [](S s) -> std::uint64_t { return s.core.inputBufferPullUpDownEnable; }},
    {1, Field{0, 2}, "outReqBDelay", [](S s) -> std::uint64_t { return s.core.outReqBDelay; }},
    {1, Field{2, 1}, "onlyAsyncIn", [](S s) -> std::uint64_t { return s.layer.onlyAsyncIn; }},
    {1, Field{3, 1}, "dropInEvent", [](S s) -> std::uint64_t { return s.layer.dropInEvent; }},
    {16, Field{0, 2}, "pooling.y", [](S s) -> std::uint64_t { return event::translateDVSPooling(s.layer.pooling.y); }},
    {16, Field{2, 2}, "pooling.x", [](S s) -> std::uint64_t { return event::translateDVSPooling(s.layer.pooling.x); }},
    {16, Field{4, 3}, "merge, onChannel, offChannel",
     [](S s) -> std::uint64_t {
         return event::interpretImageMode(s.layer.merge, s.layer.onChannel, s.layer.offChannel);
     }},
    {17, Field{0, 7}, "origin.x", [](S s) -> std::uint64_t { return s.layer.origin.x; }},
    {18, Field{0, 7}, "origin.y", [](S s) -> std::uint64_t { return s.layer.origin.y; }},
    {19, Field{0, 7}, "cut.x", [](S s) -> std::uint64_t { return s.layer.cut.x; }},
    {20, Field{0, 7}, "cut.y", [](S s) -> std::uint64_t { return s.layer.cut.y; }},
    {21, Field{0, 4}, "currentControlP3", [](S s) -> std::uint64_t { return s.core.currentControlP3; }},
    {21, Field{4, 1}, "passSensorEvents", [](S s) -> std::uint64_t { return s.layer.passSensorEvents; }},
    {21, Field{5, 1}, "mirrorDiagonal", [](S s) -> std::uint64_t { return s.layer.mirrorDiagonal; }},
    {21, Field{6, 1}, "mirror.y", [](S s) -> std::uint64_t { return s.layer.mirror.y; }},
    {21, Field{7, 1}, "mirror.x", [](S s) -> std::uint64_t { return s.layer.mirror.x; }},
    {22, Field{0, 4}, "currentControlP5", [](S s) -> std::uint64_t { return s.core.currentControlP5; }},
    {22, Field{4, 4}, "currentControlP4", [](S s) -> std::uint64_t { return s.core.currentControlP4; }},
    {23, Field{0, 4}, "currentControlP7", [](S s) -> std::uint64_t { return s.core.currentControlP7; }},
    {23, Field{4, 4}, "currentControlP6", [](S s) -> std::uint64_t { return s.core.currentControlP6; }},
    {24, Field{0, 6}, "currentOut1", [](S s) -> std::uint64_t { return s.core.currentOut1; }},
    {24, Field{6, 1}, "sensorEnableStartup2", [](S s) -> std::uint64_t { return s.debug.sensorEnableStartup2; }},
    {24, Field{7, 1}, "sensorEnableStartup1", [](S s) -> std::uint64_t { return s.debug.sensorEnableStartup1; }},
    {25, Field{0, 6}, "currentOut2", [](S s) -> std::uint64_t { return s.core.currentOut2; }},
    {25, Field{6, 1}, "testEnable", [](S s) -> std::uint64_t { return s.debug.testEnable; }},
    {26, Field{0, 6}, "currentOut3", [](S s) -> std::uint64_t { return s.core.currentOut3; }},
    {26, Field{6, 1}, "testSelect", [](S s) -> std::uint64_t { return s.debug.testSelect; }},
    {26, Field{7, 1}, "testPulse", [](S s) -> std::uint64_t { return s.debug.testPulse; }},
    {27, Field{0, 6}, "currentOut4", [](S s) -> std::uint64_t { return s.core.currentOut4; }},
    {28, Field{0, 8}, "sensorConfigTiming", [](S s) -> std::uint64_t { return s.core.sensorConfigTiming; }},
};

// The threashold is split over two registers: 0x1234 puts 0x34 in register 34 and 0x12 in register
// 35, and the width of 8 drops anything above bit 15. In register 36 bit 3 belongs to no field, so
// filterSize.x 5 and filterSize.y 3 with the monitor off give 0x35.
constexpr Filter filterRows[] = {
    {32, Field{0, 6}, "clkPulseTiming", [](F s) -> std::uint64_t { return s.factory.clkPulseTiming; }},
    {32, Field{6, 2}, "readDataReadyTiming", [](F s) -> std::uint64_t { return s.factory.readDataReadyTiming; }},
    {33, Field{0, 6}, "clkSetupTiming", [](F s) -> std::uint64_t { return s.factory.clkSetupTiming; }},
    {33, Field{6, 1}, "filterBypass", [](F s) -> std::uint64_t { return s.filter.filterBypass; }},
    {33, Field{7, 1}, "filterClkEnable", [](F s) -> std::uint64_t { return s.factory.filterClkEnable; }},
    {34, Field{0, 8}, "threashold (low byte)", [](F s) -> std::uint64_t { return s.filter.threashold & 0xFF; }},
    {35, Field{0, 8}, "threashold (high byte)", [](F s) -> std::uint64_t { return s.filter.threashold >> 8; }},
    {36, Field{0, 3}, "filterSize.x", [](F s) -> std::uint64_t { return s.filter.filterSize.x; }},
    {36, Field{4, 3}, "filterSize.y", [](F s) -> std::uint64_t { return s.filter.filterSize.y; }},
    {36, Field{7, 1}, "monitorEnable", [](F s) -> std::uint64_t { return s.debug.monitorEnable; }},
};
// Each register's rows stand together, registers in ascending order.
template <class Row, std::size_t N>
constexpr std::size_t registerCount(const Row (&rows)[N])
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < N; ++i) {
        // A descending index means a register's rows may be split, and that register would then be
        // written twice, the second word lacking the first one's fields. The result 0 matches
        // neither expected count, so the build stops at the assertion.
        if (i > 0 && rows[i].index < rows[i - 1].index) return 0;
        // Counts the first row of each run: indexes 0, 0, 1, 16 give 3.
        if (i == 0 || rows[i].index != rows[i - 1].index) ++count;
    }
    return count;
}
// These counts are also the array sizes given to appendBlock below, and their sum is the 20
// reserved for a whole configuration. A register added to a table needs them changed together:
// with a raised count here and an old array size, the packing loop would write past its array.
static_assert(registerCount(dvsRows) == 15 && registerCount(filterRows) == 5);
} // namespace

std::span<const FieldRow<DvsSources>> dvsFields() { return dvsRows; }
std::span<const FieldRow<FilterSources>> filterFields() { return filterRows; }

} // namespace ocel128::registers

namespace ocel128::event {

namespace {
// One write per register, in the rows' order; the block's writes are reserved at once.
template <std::size_t Registers, class Sources>
void appendBlock(std::span<const registers::FieldRow<Sources>> rows, const Sources& sources,
                 std::vector<InputEvent>& out)
{
    std::array<std::pair<std::uint8_t, std::uint16_t>, Registers> words{};
    std::size_t count = 0;
    for (const auto& row : rows) {
        // A changed index opens the next word at 0; testing count first keeps the very first row
        // from looking at a word before the array.
        if (count == 0 || words[count - 1].first != row.index) words[count++] = {row.index, 0};
        words[count - 1].second =
            static_cast<std::uint16_t>(util::bits::insert(words[count - 1].second, row.value(sources), row.field));
    }
    out.reserve(out.size() + count);
    for (std::size_t i = 0; i < count; ++i) out.emplace_back(WriteRegisterValue{words[i].first, words[i].second});
}
} // namespace

void dvsLayerConfigToEvent(const configuration::DvsLayerConfig& layer, const configuration::DvsCoreFactoryConfig& core,
                           const configuration::DvsDebugConfig& debug, std::vector<InputEvent>& out)
{
    // The sources struct only holds references; it lives until the call returns, which is as long
    // as the rows use it.
    appendBlock<15>(registers::dvsFields(), registers::DvsSources{layer, core, debug}, out);
}

void dvsFilterConfigToEvent(const configuration::DvsFilterConfig& filter,
                            const configuration::DvsFilterFactoryConfig& factory,
                            const configuration::FilterDebugConfig& debug, std::vector<InputEvent>& out)
{
    appendBlock<5>(registers::filterFields(), registers::FilterSources{filter, factory, debug}, out);
}

std::vector<InputEvent> ocel128ConfigurationToEvent(const configuration::Ocel128Configuration& c)
{
    std::vector<InputEvent> events;
    // Makes room for the 15 and 5 writes up front, so the reserve in each block finds enough
    // capacity.
    events.reserve(20);
    dvsLayerConfigToEvent(c.dvsLayer, c.factoryConfig.dvs, c.debugConfig.dvs, events);
    dvsFilterConfigToEvent(c.dvsFilter, c.factoryConfig.filter, c.debugConfig.filter, events);
    return events;
}

} // namespace ocel128::event
