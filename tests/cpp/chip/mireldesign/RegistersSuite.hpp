/*
 * Turns configuration records into register words and compares them with literal values, one core
 * at a time: sensor, input interface, CNN layer and readout. A conversion function returns the
 * word map of a whole core; small helpers pick one word from that map or copy it for comparison
 * with a golden table. The register and field tables are checked against each other first, then
 * single fields, then complete default maps. The tests share no state, since each builds its own
 * records and changes only the members it is about. The registration list at the end ties the
 * tests to the suite and has to come before a family's instantiation.
 */
#pragma once
// The register words of the design's configuration, for any family's tag: reset values
// and valid masks of all 62 registers, the field layout of each register, the value
// mappings, golden words of the default tables and the per-core register maps.
// A family instantiates it with one line:
//   INSTANTIATE_TYPED_TEST_SUITE_P(Mine, DesignRegisters, mine::Tag);
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "chip/mireldesign/Registers.hpp"
#include "chip/mireldesign/SuiteSupport.hpp"

namespace designtest {

namespace registersuite {
namespace reg = chip::mireldesign::registers;
using Words = std::map<std::uint16_t, std::uint16_t>;

// One register's word from the records its core reads (defaults for the rest).
template <class Tag>
std::uint16_t layerWord(std::uint16_t index, const CNNLayerConfig<Tag>& layer = {},
                        const CNNLayerFactorySettings<Tag>& factory = {}, const CNNLayerDebugConfig<Tag>& debug = {},
                        std::uint64_t layerIndex = 0)
{
    // The whole core is converted before one word is picked, so a value the conversion refuses
    // throws whichever register was asked for. An index the core does not have throws from at()
    // instead of reading as 0.
    return reg::toCnnRegisterValues(layer, layerIndex, factory, debug).at(index);
}
template <class Tag>
std::uint16_t dvsWord(std::uint16_t index, const DVSLayerConfig<Tag>& dvs = {},
                      typename ProbePoints<Tag>::DVSProbePoint probe = {})
{
    // The probe is a separate argument because it lives in the debug configuration, not in the
    // sensor layer's record; value-initialised, it leaves register 10 at 0.
    return reg::toDVSRegisterValues(dvs, probe).at(index);
}
template <class Tag>
std::uint16_t inputInterfaceWord(std::uint16_t index, const DebugConfig<Tag>& debug = {},
                                 const FactorySettings<Tag>& factory = {})
{
    return reg::toInputInterfaceRegisterValues(debug, factory).at(index);
}
template <class Tag>
std::uint16_t readoutWord(std::uint16_t index, const ReadoutConfig<Tag>& readout = {},
                          const FactorySettings<Tag>& factory = {},
                          typename ProbePoints<Tag>::ReadoutProbePoint probe = {})
{
    // Three sources feed this core: readout settings (registers 12 to 14), factory delays (0 to
    // 11) and the probe (15).
    return reg::toReadoutRegisterValues(readout, factory, probe).at(index);
}

template <class Map>
Words words(const Map& map)
{
    // Copying into one ordered map type lets a result be compared with a literal table in a single
    // EXPECT_EQ, so a missing or extra register fails as well as a wrong word.
    return Words(map.begin(), map.end());
}

template <class Tag>
Words layerWords(const CNNLayerConfig<Tag>& layer, std::uint64_t index, const Configuration<Tag>& c = {})
{
    // The same index selects the layer's factory and debug entries and is passed on to be coded
    // into register 36, so it must lie within both arrays.
    return words(reg::toCnnRegisterValues(layer, index, c.factory_settings.cnn_layers_settings[index],
                                          c.debug_config.cnn_layers_config[index]));
}

// A register's reset value and valid mask, and the bits its fields cover.
struct RegisterRow {
    // Core prefix and two-digit index, such as lc06; this is the key into the golden table.
    std::string name;
    std::uint16_t reset;
    std::uint16_t valid;
    // Gathered from the field table, independently of valid, so that comparing the two finds a
    // valid bit without a field or a field outside the valid bits.
    std::uint16_t fieldMask;
};

template <class Rows>
std::vector<RegisterRow> rowsOf(const char* core, std::span<const reg::Register> registers, const Rows& fields)
{
    std::vector<RegisterRow> rows;
    for (const reg::Register& r : registers) {
        std::uint16_t mask = 0;
        for (const auto& field : fields) {
            // The field table covers the whole core, so each register picks out its own entries by
            // index.
            if (field.index != r.index) continue;
            // A field of width 2 at low bit 3 gives ((1 << 2) - 1) << 3 = 0x18.
            const auto fieldMask = static_cast<std::uint16_t>(((1u << field.field.width) - 1) << field.field.low);
            // Checked before the mask is merged, because a bitwise or would hide two fields
            // claiming the same bit. EXPECT is used since a fatal ASSERT cannot return from a
            // function with a result.
            EXPECT_EQ(mask & fieldMask, 0) << core << +r.index << " field " << field.source << " overlaps another";
            mask |= fieldMask;
        }
        // Indexes below 10 get a leading zero to match the golden keys: 6 becomes 06, 16 stays as
        // it is.
        const std::string index = (r.index < 10 ? "0" : "") + std::to_string(r.index);
        rows.push_back({core + index, r.resetValue, r.validMask, mask});
    }
    return rows;
}
} // namespace registersuite

// Empty fixture: the tag type is the only thing a test receives, through TypeParam.
template <class Tag>
class DesignRegisters : public ::testing::Test {};
TYPED_TEST_SUITE_P(DesignRegisters);

// The golden values: reset and valid mask of every register, and the fields cover exactly
// the valid bits.
TYPED_TEST_P(DesignRegisters, ResetValuesAndValidMasks)
{
    using namespace registersuite;
    // Keys are core prefix plus index, values are {reset, valid mask}. The layer core has gaps:
    // its indexes run 0 to 9, 16 to 21 and 32 to 46.
    const std::map<std::string, std::pair<std::uint16_t, std::uint16_t>> golden = {
        {"dvs00", {0x00, 0xff}}, {"dvs01", {0x00, 0xff}}, {"dvs02", {0x00, 0xff}}, {"dvs03", {0x00, 0xff}},
        {"dvs04", {0x00, 0xff}}, {"dvs05", {0x00, 0xff}}, {"dvs06", {0x00, 0xff}}, {"dvs07", {0x40, 0xff}},
        {"dvs08", {0x00, 0xff}}, {"dvs09", {0x10, 0x7f}}, {"dvs10", {0x00, 0x0f}}, {"dvs11", {0x00, 0xff}},
        {"ii00", {0x03, 0xfb}},  {"ii01", {0x00, 0xff}},  {"ii02", {0x00, 0x7f}},  {"lc00", {0x00, 0xff}},
        {"lc01", {0x00, 0x3f}},  {"lc02", {0x00, 0xff}},  {"lc03", {0x00, 0xff}},  {"lc04", {0x00, 0xff}},
        {"lc05", {0x00, 0xff}},  {"lc06", {0x20, 0xff}},  {"lc07", {0x50, 0xff}},  {"lc08", {0x40, 0xff}},
        {"lc09", {0x00, 0x1f}},  {"lc16", {0x00, 0xff}},  {"lc17", {0x00, 0x7f}},  {"lc18", {0x00, 0xff}},
        {"lc19", {0x40, 0xff}},  {"lc20", {0x41, 0xff}},  {"lc21", {0x04, 0xff}},  {"lc32", {0x00, 0xff}},
        {"lc33", {0x00, 0xff}},  {"lc34", {0x00, 0xff}},  {"lc35", {0x00, 0x7f}},  {"lc36", {0x00, 0xff}},
        {"lc37", {0x00, 0xff}},  {"lc38", {0x00, 0xff}},  {"lc39", {0x00, 0xff}},  {"lc40", {0x00, 0xff}},
        {"lc41", {0x00, 0xff}},  {"lc42", {0x00, 0xff}},  {"lc43", {0x40, 0xff}},  {"lc44", {0x41, 0xff}},
        {"lc45", {0x40, 0xff}},  {"lc46", {0x00, 0x1f}},  {"ro00", {0x3c, 0xff}},  {"ro01", {0xcf, 0xff}},
        {"ro02", {0xf3, 0xff}},  {"ro03", {0x3c, 0xff}},  {"ro04", {0xcf, 0xff}},  {"ro05", {0xf3, 0xff}},
        {"ro06", {0x3c, 0xff}},  {"ro07", {0xcf, 0xff}},  {"ro08", {0xf3, 0xff}},  {"ro09", {0x3c, 0xff}},
        {"ro10", {0xcf, 0xff}},  {"ro11", {0xf3, 0xff}},  {"ro12", {0x00, 0xff}},  {"ro13", {0x00, 0xff}},
        {"ro14", {0x02, 0x0f}},  {"ro15", {0x00, 0x0f}},
    };
    using Fields = reg::Fields<TypeParam>;
    std::vector<RegisterRow> rows = rowsOf("dvs", reg::dvsRegisters, Fields::dvs);
    for (const auto& row : rowsOf("ii", reg::inputInterfaceRegisters, Fields::inputInterface))
        rows.push_back(row);
    for (const auto& row : rowsOf("lc", reg::layerRegisters, Fields::layer)) rows.push_back(row);
    for (const auto& row : rowsOf("ro", reg::readoutRegisters, Fields::readout)) rows.push_back(row);
    // 12 sensor, 3 input interface, 31 layer and 16 readout registers. The loop below walks the
    // rows and not the golden table, so without this count a register dropped from the design's
    // tables would go unnoticed.
    ASSERT_EQ(rows.size(), 62u);
    for (const RegisterRow& r : rows) {
        // A register that has no golden entry makes at() throw, which fails the test.
        const auto& [reset, valid] = golden.at(r.name);
        EXPECT_EQ(r.reset, reset) << r.name;
        EXPECT_EQ(r.valid, valid) << r.name;
        EXPECT_EQ(r.fieldMask, valid) << r.name;
    }
    // A register's word keeps its valid bits only.
    EXPECT_EQ(0x1234 & reg::layerRegisters[2].validMask, 0x0034);
}

// A field takes the value's low bits and leaves every other bit of the word alone.
TYPED_TEST_P(DesignRegisters, AFieldWritesOnlyItsBits)
{
    using namespace registersuite;
    CNNLayerDebugConfig<TypeParam> d; // register 08 resets to 0x40: read timing 1
    d.kernel.word_part = 0xff;         // cut to 2 bits
    // 0xff keeps its low two bits, 3, which land at bit 3 as 0x18. The read timing in bits 6 and 7
    // must stay 1, giving 0x58 in all.
    const std::uint16_t word = layerWord<TypeParam>(8, {}, {}, d);
    EXPECT_EQ(word, 0x40 | 0x18);
    EXPECT_EQ(util::bits::extract(word, 3, 2), 3u);
    EXPECT_EQ(util::bits::extract(word, 6, 2), 1u);
}

TYPED_TEST_P(DesignRegisters, ValueMappings)
{
    using namespace registersuite;
    // Expected code for the inputs 0 to 10: 1, 2, 4 and 8 give 0, 1, 2 and 3, and any other value
    // gives 0, the same code as 1.
    const std::uint16_t cnn[] = {0, 0, 1, 0, 2, 0, 0, 0, 3, 0, 0};
    for (std::uint64_t v = 0; v < 11; ++v) {
        EXPECT_EQ(reg::translateCNNPooling(v), cnn[v]) << v;
        EXPECT_EQ(reg::translateCNNStride(v), cnn[v]) << v;
        // The sensor's pooling has its own mapping: 8 gives 0 here, while the layer mapping gives
        // 3.
        EXPECT_EQ(reg::translateDVSPooling(v), v == 2 ? 1 : v == 4 ? 2 : 0) << v;
    }
    // The low byte of 258 is 2, so narrowing to eight bits before the lookup would wrongly give
    // code 1.
    EXPECT_EQ(reg::translateCNNPooling(258), 0);
    // Runs through the full range of the byte: a strength of 4 is the one value coded as 1.
    for (unsigned v = 0; v < 256; ++v)
        EXPECT_EQ(reg::translateIODriveStrength(static_cast<std::uint8_t>(v)), v == 4 ? 1 : 0);
}

TYPED_TEST_P(DesignRegisters, DvsCoreWords)
{
    using namespace registersuite;
    using Tag = TypeParam;
    DVSLayerConfig<Tag> c;
    EXPECT_EQ(dvsWord<Tag>(0, c), 0x4); // both channels on, not merged
    c.merge = true;
    // Merging clears bit 2, and both channels being on keeps bits 0 and 1 clear: the three low
    // bits are set when their setting is off.
    EXPECT_EQ(dvsWord<Tag>(0, c) & 0x7, 0);
    c.merge = c.on_channel = c.off_channel = false;
    EXPECT_EQ(dvsWord<Tag>(0, c) & 0x7, 7);
    c.mirror_diagonal = true;
    c.destinations[1].enable = true;
    c.monitor_sensor_enable = true;
    // The three settings just turned on add 0x8, 0x20 and 0x80 to the 0x7 left from the channels,
    // making 0xaf.
    EXPECT_EQ(dvsWord<Tag>(0, c), 0x7 | 0x8 | 0x20 | 0x80);

    // The first pooling component's two-bit code is split over two registers: its low bit is bit 0
    // of register 1, its high bit is bit 5 of register 9. Pooling 2 is code 1 and sets the former;
    // pooling 4 is code 2 and sets the latter.
    struct Pool {
        std::uint8_t pooling;
        std::uint16_t reg01Bit0;
        std::uint16_t reg09Bit5;
    };
    for (const Pool& p : {Pool{1, 0, 0}, Pool{2, 1, 0}, Pool{4, 0, 1}, Pool{3, 0, 0}, Pool{8, 0, 0}}) {
        DVSLayerConfig<Tag> d;
        d.pooling = {p.pooling, 1};
        EXPECT_EQ(dvsWord<Tag>(1, d) & 1, p.reg01Bit0) << +p.pooling;
        EXPECT_EQ((dvsWord<Tag>(9, d) >> 5) & 1, p.reg09Bit5) << +p.pooling;
        // The second component stays at 1, so its low code bit in register 2 must not follow the
        // first component.
        EXPECT_EQ(dvsWord<Tag>(2, d) & 1, 0);
    }

    // One record with different values in neighbouring fields, so that two swapped fields would
    // change a word. Several values are wider than their field to show what is kept.
    DVSLayerConfig<Tag> w;
    w.origin = {0x85, 3}; // cut to 7 bits
    w.cut = {127, 1};
    w.mirror = {true, false};
    w.destinations[0].layer = 0x1a; // cut to 4 bits
    w.destinations[1].layer = 8;
    w.sensor_timing = 0xff;
    w.current_control_p3 = 0x12;
    w.current_control_p4 = 15;
    w.current_control_p5 = 9;
    w.pass_sensor_events = false;
    w.pooling = {4, 4};
    w.current_control_p6 = 1;
    w.current_control_p7 = 2;
    // 0x85 keeps 0x05 in seven bits and sits above the pooling bit, which is clear because pooling
    // 4 has its bit in register 9.
    EXPECT_EQ(dvsWord<Tag>(1, w), 0x05 << 1);
    EXPECT_EQ(dvsWord<Tag>(2, w), 3 << 1);
    // The cut of 127 fills bits 1 to 7 and the first mirror flag sets bit 0, giving 0xff; the
    // second mirror flag is off, so register 4 holds the cut alone.
    EXPECT_EQ(dvsWord<Tag>(3, w), (127 << 1) | 1);
    EXPECT_EQ(dvsWord<Tag>(4, w), 1 << 1);
    // Destination 0 takes the low nibble, 0x1a cut to 0xa, and destination 1 the high nibble, 8.
    EXPECT_EQ(dvsWord<Tag>(5, w), 0x8a);
    EXPECT_EQ(dvsWord<Tag>(6, w), 0xa9);
    // Register 6 reads 0xa9 for the filled record and the default one alike, although its reset
    // value is 0x00.
    EXPECT_EQ(dvsWord<Tag>(6), 0xa9);
    EXPECT_EQ(dvsWord<Tag>(7, w), 0xff);
    EXPECT_EQ(dvsWord<Tag>(7), 0x40);
    // 15 in the high nibble, and 0x12 cut to 2 in the low one.
    EXPECT_EQ(dvsWord<Tag>(8, w), 0xf2);
    // 9 in the low nibble, then the high code bits of both poolings at bits 5 and 6. Bit 4, set by
    // default, is clear because sensor events are not passed.
    EXPECT_EQ(dvsWord<Tag>(9, w), 0x09 | 0x20 | 0x40);
    EXPECT_EQ(dvsWord<Tag>(10, {}, ProbePoints<Tag>::DVSProbePoint::EncoderColumn4), 15);
    EXPECT_EQ(dvsWord<Tag>(11, w), 0x21);
}

TYPED_TEST_P(DesignRegisters, InputInterfaceWords)
{
    using namespace registersuite;
    using Tag = TypeParam;
    using Points = ProbePoints<Tag>;
    DebugConfig<Tag> d;
    FactorySettings<Tag> f;
    EXPECT_EQ(inputInterfaceWord<Tag>(0, d, f), 0x03);
    // These strengths are coded as 0, so bit 1, set in the default word, goes clear.
    for (std::uint8_t strength : {0, 3, 5, 255}) {
        f.io_drive_strength = strength;
        EXPECT_EQ(inputInterfaceWord<Tag>(0, d, f) & 0x2, 0) << +strength;
    }
    // The strength is still 255 from the loop and the monitor is now off, so both low bits are
    // clear and the router 0 probe stands alone.
    f.monitor_input_enable = false;
    d.router0 = Points::ProbePointRouter0::C1ToC0; // 31
    EXPECT_EQ(inputInterfaceWord<Tag>(0, d, f), 31 << 3);
    d.router1 = Points::ProbePointRouter1::C3ToC3; // 31
    // 26 is 0b11010 and crosses a register boundary: its low three bits, 010, go to the top of
    // register 1 and its high two, 11, to the bottom of register 2.
    d.router2 = static_cast<typename Points::ProbePointRouter2>(26);
    d.router3 = Points::ProbePointRouter3::DVSToReadout; // 12
    EXPECT_EQ(inputInterfaceWord<Tag>(1, d), 31 | (0b010 << 5));
    EXPECT_EQ(inputInterfaceWord<Tag>(2, d), 0b11 | (12 << 2));
}

TYPED_TEST_P(DesignRegisters, ProbePointsNamingNoEnumeratorAreRefused)
{
    using namespace registersuite;
    using Tag = TypeParam;
    using Points = ProbePoints<Tag>;
    DebugConfig<Tag> d;
    d.router2 = static_cast<typename Points::ProbePointRouter2>(40); // would be cut to 8
    // EXPECT_THROW cannot look at the message, which has to name both the field and the refused
    // value; hence the explicit try block.
    try {
        inputInterfaceWord<Tag>(1, d);
        FAIL() << "a probe point past the enumeration was cut";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("router2"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("40"), std::string::npos) << e.what();
    }
    CNNLayerDebugConfig<Tag> layer;
    // Cut to the field's four bits, -1 would read as 15 instead of being refused.
    layer.probe_points.neuron = static_cast<typename Points::NeuronProbePoint>(-1);
    EXPECT_THROW(layerWord<Tag>(46, {}, {}, layer), std::invalid_argument);
    // 16 is one past what four bits hold and would be cut to 0, the word of the default probe.
    EXPECT_THROW(readoutWord<Tag>(15, {}, {}, static_cast<typename Points::ReadoutProbePoint>(16)),
                 std::invalid_argument);
    EXPECT_THROW(dvsWord<Tag>(10, {}, static_cast<typename Points::DVSProbePoint>(16)), std::invalid_argument);
}

TYPED_TEST_P(DesignRegisters, LayerCoreGeometryWords)
{
    using namespace registersuite;
    using Tag = TypeParam;
    CNNLayerConfig<Tag> c;
    EXPECT_EQ(layerWord<Tag>(1, c) >> 2, 0); // kernel 1
    // The size is stored minus one in four bits, so 16 gives 15, and 0 wraps round to the same 15.
    for (std::uint8_t k : {0, 16}) {
        c.dimensions.kernel_size = k;
        EXPECT_EQ(layerWord<Tag>(1, c) >> 2, 15) << +k;
    }
    struct Stride {
        std::uint8_t value;
        std::uint16_t code;
    };
    // Both components get the same stride because their codes sit in different registers: one at
    // the top of register 0, the other at the bottom of register 1.
    for (const Stride& s : {Stride{1, 0}, Stride{3, 0}, Stride{2, 1}, Stride{4, 2}, Stride{8, 3}}) {
        CNNLayerConfig<Tag> l;
        l.dimensions.stride = {s.value, s.value};
        EXPECT_EQ(layerWord<Tag>(0, l) >> 6, s.code) << +s.value;
        EXPECT_EQ(layerWord<Tag>(1, l) & 3, s.code) << +s.value;
    }

    CNNLayerConfig<Tag> z;
    // The output count minus one is ten bits wide and stored three times: in registers 4 and 5, in
    // 18 and 19, and in 37 and 38. The first and last pairs keep the low two bits in the earlier
    // register; 18 holds the low eight and 19 the top two.
    z.dimensions.output_shape.feature_count = 0; // FO all ones
    EXPECT_EQ(layerWord<Tag>(5, z), 0xff);
    EXPECT_EQ(layerWord<Tag>(18, z), 0xff);
    EXPECT_EQ(layerWord<Tag>(38, z), 0xff);
    EXPECT_EQ(layerWord<Tag>(4, z) >> 6, 3);
    EXPECT_EQ(layerWord<Tag>(37, z) >> 6, 3);
    EXPECT_EQ(layerWord<Tag>(19, z) & 3, 3);
    z.dimensions.output_shape.feature_count = 1024; // FO = 1023: all ten bits
    EXPECT_EQ(layerWord<Tag>(5, z), 0xff);
    EXPECT_EQ(layerWord<Tag>(4, z) >> 6, 3);
    z.dimensions.output_shape.feature_count = 1025; // FO = 1024: all ten bits clear
    EXPECT_EQ(layerWord<Tag>(5, z), 0x00);
    EXPECT_EQ(layerWord<Tag>(4, z) >> 6, 0);
    EXPECT_EQ(layerWord<Tag>(18, z), 0x00);

    CNNLayerConfig<Tag> g = shapedLayer<Tag>(300, 8, 700, 33, 3, 5, 4); // FI 299, FO 699, XO = YO = 32
    // Unequal paddings tell the two fields of register 0 apart: 5 at bit 0 and 2 at bit 3. With
    // stride code 2 at bit 6 the word is 0x95.
    g.dimensions.padding = {5, 2};
    EXPECT_EQ(layerWord<Tag>(0, g), 5 | (2 << 3) | (2 << 6));
    EXPECT_EQ(layerWord<Tag>(1, g), 2 | (2 << 2));
    EXPECT_EQ(layerWord<Tag>(2, g), 299 & 0xff);
    // 299 is 0x12b: register 2 takes 0x2b, and the remaining 1 shares register 3 with the output
    // size 32 shifted by 2, giving 0x81.
    EXPECT_EQ(layerWord<Tag>(3, g), (299 >> 8) | (32 << 2));
    // 699 has both low bits set, so they add 0xc0 to the 32, making 0xe0; the upper eight bits,
    // 0xae, fill register 5.
    EXPECT_EQ(layerWord<Tag>(4, g), 32 | ((699 & 3) << 6));
    EXPECT_EQ(layerWord<Tag>(5, g), (699 >> 2) & 0xff);
    EXPECT_EQ(layerWord<Tag>(16, g), 32);
    EXPECT_EQ(layerWord<Tag>(17, g), 32);
    EXPECT_EQ(layerWord<Tag>(37, g), 32 | ((699 & 3) << 6));
    EXPECT_EQ(layerWord<Tag>(38, g), (699 >> 2) & 0xff);
}

TYPED_TEST_P(DesignRegisters, LayerCoreRoutesThresholdsAndIndex)
{
    using namespace registersuite;
    using Tag = TypeParam;
    CNNLayerConfig<Tag> c;
    c.destinations[0] = {7, true, 0x2ab, 8};
    c.destinations[1] = {0x13, true, 0x3c5, 3};
    c.monitor_enable = true;
    // Pooling 8 is code 3 for destination 0, pooling 3 falls back to code 0 for destination 1, and
    // layer 7 fills the high nibble: 0x73.
    EXPECT_EQ(layerWord<Tag>(32, c), 3 | (0 << 2) | (7 << 4));
    EXPECT_EQ(layerWord<Tag>(33, c), 0xab);
    // Two ten-bit values meet here: the top two bits of 0x2ab, then the low six of 0x3c5 from bit
    // 2, giving 0x16. The other four bits of 0x3c5 start register 35.
    EXPECT_EQ(layerWord<Tag>(34, c), 0x2 | ((0x3c5 & 0x3f) << 2));
    EXPECT_EQ(layerWord<Tag>(35, c), (0x3c5 >> 6) | 0x10 | 0x20 | 0x40);
    EXPECT_EQ(layerWord<Tag>(36, c, {}, {}, 8), 0x3 | (8 << 4));
    // Only four bits of the layer index are kept: 260 leaves 4. The low nibble is destination 1's
    // layer, 0x13 cut to 3.
    EXPECT_EQ(layerWord<Tag>(36, c, {}, {}, 260), 0x3 | (4 << 4));

    // Expected bytes of a signed threshold in two's complement, low byte first: -2 is 0xfffe, so
    // 0xfe then 0xff.
    struct Threshold {
        std::int16_t value;
        std::uint16_t low;
        std::uint16_t high;
    };
    for (const Threshold& t : {Threshold{-1, 0xff, 0xff}, Threshold{-2, 0xfe, 0xff}, Threshold{0x1234, 0x34, 0x12}}) {
        CNNLayerConfig<Tag> l;
        l.threshold_high = t.value;
        l.threshold_low = t.value;
        EXPECT_EQ(layerWord<Tag>(39, l), t.low);
        EXPECT_EQ(layerWord<Tag>(40, l), t.high);
        EXPECT_EQ(layerWord<Tag>(41, l), t.low);
        EXPECT_EQ(layerWord<Tag>(42, l), t.high);
    }
}

TYPED_TEST_P(DesignRegisters, LayerCoreFactoryAndDebugWords)
{
    using namespace registersuite;
    using Tag = TypeParam;
    using Points = ProbePoints<Tag>;
    CNNLayerFactorySettings<Tag> f;
    CNNLayerConfig<Tag> c;
    EXPECT_EQ(layerWord<Tag>(6, {}, f), 16 << 1);
    EXPECT_EQ(layerWord<Tag>(7, {}, f), 16 | (1 << 6));
    EXPECT_EQ(layerWord<Tag>(19, c, f), 16 << 2);
    EXPECT_EQ(layerWord<Tag>(20, {}, f), 1 | (16 << 2));
    EXPECT_EQ(layerWord<Tag>(43, c, f), 1 | (16 << 2));
    EXPECT_EQ(layerWord<Tag>(44, c, f), 1 | (16 << 2));
    f.enable_kernel_skip_memory_cell = f.enable_leak_skip_memory_cell = f.enable_neuron_skip_memory_defect = true;
    // With every input bit set, each kernel field is filled: seven pulse bits above the skip flag
    // in register 6, and six setup bits below two macro read bits in register 7.
    f.kernel = {0xff, 0xff, 0xff}; // pulse 7 bits, setup 6, macro read 2
    f.leak = {0x41, 0x42, 0x6};
    f.neuron = {0x3f, 0x01, 0x2};
    EXPECT_EQ(layerWord<Tag>(6, {}, f), 0xff);
    EXPECT_EQ(layerWord<Tag>(7, {}, f), 0xff);
    EXPECT_EQ(layerWord<Tag>(17, c, f), 0x40);
    // The leak timings are cut as well: 0x42 keeps 2 in six bits, and in register 20 0x41 keeps 1
    // and 0x6 keeps 2.
    EXPECT_EQ(layerWord<Tag>(19, c, f), 0x02 << 2);
    EXPECT_EQ(layerWord<Tag>(20, {}, f), 0x2 | (0x01 << 2));
    c.return_to_zero = false;
    // With return_to_zero off, bit 0 is clear, though it was set in the default word checked
    // above.
    EXPECT_EQ(layerWord<Tag>(43, c, f), 0x2 | (0x01 << 2));
    EXPECT_EQ(layerWord<Tag>(44, c, f), 0x2 | (0x3f << 2));

    CNNLayerDebugConfig<Tag> d;
    EXPECT_EQ(layerWord<Tag>(8, {}, {}, d), 0x40);
    EXPECT_EQ(layerWord<Tag>(21, {}, {}, d), 0x04);
    EXPECT_EQ(layerWord<Tag>(45, {}, {}, d), 0x40);
    d.kernel = {9, 2, 3, true}; // sub block cut to 3 bits
    d.leak = {7, 3, 2, true};   // one word-part bit, no sub block
    d.neuron = {5, 1, 0, true};
    d.probe_points = {Points::KernelSectionProbePoint::CompressBlockB, true, Points::NeuronProbePoint::SpikeHeaderA,
                      true, Points::LeakProbePoint::DecoderLoop2, true};
    // 9 cut to 1, word part 2 at bit 3, the enable at bit 5 and timing 3 at bit 6 add up to 0xf1.
    EXPECT_EQ(layerWord<Tag>(8, {}, {}, d), 1 | (2 << 3) | 0x20 | (3 << 6));
    EXPECT_EQ(layerWord<Tag>(9, {}, {}, d), 15 | 0x10);
    EXPECT_EQ(layerWord<Tag>(16, c, {}, d) & 0x80, 0x80);
    // The leak's first value, 7, shows up nowhere, and its word part 3 keeps a single bit. The
    // probe number 14 takes the high nibble: 0xeb.
    EXPECT_EQ(layerWord<Tag>(21, {}, {}, d), 1 | 2 | (2 << 2) | (14 << 4));
    // The read timing of 0 clears the 0x40 that the default word has.
    EXPECT_EQ(layerWord<Tag>(45, {}, {}, d), 5 | (1 << 3) | 0x20);
    EXPECT_EQ(layerWord<Tag>(46, {}, {}, d), 1 | (14 << 1));
}

TYPED_TEST_P(DesignRegisters, ReadoutCoreWords)
{
    using namespace registersuite;
    using Tag = TypeParam;
    FactorySettings<Tag> f;
    // The entries form one bit string, six bits each with the clock delay first, so four entries
    // fill three registers and equal entries repeat every three words. Read from bit 0, these
    // words are clock delay 4 and reset delay 7 over and over.
    const std::uint16_t resets[3] = {0x3c, 0xcf, 0xf3};
    for (std::uint16_t k = 0; k < 12; ++k) EXPECT_EQ(readoutWord<Tag>(k, {}, f), resets[k % 3]) << k;

    f.readout[1] = {5, 2};
    // Entry 1 starts at string bit 6. Clock delay 5 is 0b101: the low two bits end register 0 and
    // the third opens register 1, followed by reset delay 2.
    EXPECT_EQ(readoutWord<Tag>(0, {}, f) >> 6, 0b01);
    EXPECT_EQ(readoutWord<Tag>(1, {}, f) & 0xf, 1 | (0b010 << 1));
    f.readout[1].clock_delay = 8; // contributes its low three bits: 0
    EXPECT_EQ(readoutWord<Tag>(0, {}, f) >> 6, 0);
    EXPECT_EQ(readoutWord<Tag>(1, {}, f) & 1, 0);

    // Entry 14: clock delay 6 at string bits 84..86, reset delay 3 at 87..89.
    FactorySettings<Tag> z;
    // The neighbours must be zero, since entry 13 reaches into register 10 and entry 15 into
    // register 11, and the words are compared whole.
    for (auto& n : z.readout) n = {0, 0};
    z.readout[14] = {6, 3};
    // Register 10 begins at string bit 80, so 6 lands at bit 4 and the low bit of 3 at bit 7; its
    // other set bit opens register 11.
    EXPECT_EQ(readoutWord<Tag>(10, {}, z), (6 << 4) | (1 << 7));
    EXPECT_EQ(readoutWord<Tag>(11, {}, z), 1);

    ReadoutConfig<Tag> r;
    EXPECT_EQ(readoutWord<Tag>(14, r), 0x02);
    r.threshold = 0xbeef;
    r.low_pass_filter_disable = true;
    r.low_pass_filter_32_not_16 = false;
    r.input_address_interpretation = 7; // cut to 2 bits
    EXPECT_EQ(readoutWord<Tag>(12, r), 0xef);
    EXPECT_EQ(readoutWord<Tag>(13, r), 0xbe);
    // The filter disable is bit 0, the 32-not-16 choice in bit 1 is now off, and the address
    // interpretation keeps 3 at bit 2: 0x0d.
    EXPECT_EQ(readoutWord<Tag>(14, r), 1 | (3 << 2));
    EXPECT_EQ(readoutWord<Tag>(15, {}, {}, ProbePoints<Tag>::ReadoutProbePoint::ReadoutChannel13), 13);
}

TYPED_TEST_P(DesignRegisters, RegisterMapsHoldEveryIndexInOrderBelowBit8)
{
    using namespace registersuite;
    Configuration<TypeParam> c;
    // Large sizes and limit values are used because a field not masked to its width would show up
    // as a word above 0xff.
    auto& d = c.cnn_layers[2].dimensions;
    d.input_shape = {1024, {128, 128}};
    d.output_shape = {1024, {64, 64}};
    d.kernel_size = 16;
    d.padding = {7, 7};
    d.stride = {8, 8};
    c.cnn_layers[2].threshold_low = -32768;
    c.readout.threshold = 0xffff;
    const auto lc = reg::toCnnRegisterValues(c.cnn_layers[2], 2, c.factory_settings.cnn_layers_settings[2],
                                             c.debug_config.cnn_layers_config[2]);
    std::vector<std::uint16_t> indexes;
    for (const auto& [index, word] : lc) {
        indexes.push_back(index);
        EXPECT_LT(word, 0x100) << index;
    }
    const std::vector<std::uint16_t> layerIndexes = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  16, 17, 18, 19, 20, 21,
                                                     32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46};
    // Compared as a sequence, so the ascending order counts as well as the set of 31 indexes.
    EXPECT_EQ(indexes, layerIndexes);
    EXPECT_EQ(lc.at(36) >> 4, 2);

    const auto dvs = reg::toDVSRegisterValues(c.dvs_layer, c.debug_config.dvs_probe_point);
    const auto ro = reg::toReadoutRegisterValues(c.readout, c.factory_settings, c.debug_config.readout);
    const auto ii = reg::toInputInterfaceRegisterValues(c.debug_config, c.factory_settings);
    EXPECT_EQ(dvs.size(), 12u);
    EXPECT_EQ(ro.size(), 16u);
    EXPECT_EQ(ii.size(), 3u);
    // With twelve distinct, sorted, unsigned indexes, a last index of 11 means that 0 to 11 are
    // all there.
    EXPECT_EQ(dvs.rbegin()->first, 11);
    EXPECT_EQ(ro.at(13), 0xff);
    // The braced list compiles only while the three conversions return the same map type.
    for (const auto* map : {&dvs, &ro, &ii})
        for (const auto& [index, word] : *map) EXPECT_LT(word, 0x100) << index;
}

// The default tables as golden words.
TYPED_TEST_P(DesignRegisters, DefaultTables)
{
    using namespace registersuite;
    const Configuration<TypeParam> c;
    // Equal to the layer reset values except for register 43, which is 0x41 here and resets to
    // 0x40.
    const Words layer = {{0, 0x00},  {1, 0x00},  {2, 0x00},  {3, 0x00},  {4, 0x00},  {5, 0x00},  {6, 0x20},
                         {7, 0x50},  {8, 0x40},  {9, 0x00},  {16, 0x00}, {17, 0x00}, {18, 0x00}, {19, 0x40},
                         {20, 0x41}, {21, 0x04}, {32, 0x00}, {33, 0x00}, {34, 0x00}, {35, 0x00}, {36, 0x00},
                         {37, 0x00}, {38, 0x00}, {39, 0x00}, {40, 0x00}, {41, 0x00}, {42, 0x00}, {43, 0x41},
                         {44, 0x41}, {45, 0x40}, {46, 0x00}};
    EXPECT_EQ(layerWords(c.cnn_layers[0], 0, c), layer);
    Words layer5 = layer;
    // The layer index in the high nibble of register 36 is the one difference between two default
    // layers.
    layer5[36] = 0x50;
    EXPECT_EQ(layerWords(c.cnn_layers[5], 5, c), layer5);

    Words readout;
    for (std::uint16_t r = 0; r < 12; ++r) readout[r] = std::array<std::uint16_t, 3>{0x3C, 0xCF, 0xF3}[r % 3];
    readout[12] = 0x00;
    readout[13] = 0x00;
    readout[14] = 0x02;
    readout[15] = 0x00;
    EXPECT_EQ(words(reg::toReadoutRegisterValues(c.readout, c.factory_settings, c.debug_config.readout)), readout);
    EXPECT_EQ(words(reg::toInputInterfaceRegisterValues(c.debug_config, c.factory_settings)),
              (Words{{0, 0x03}, {1, 0x00}, {2, 0x00}}));
    // Registers 0, 3, 4 and 6 differ from their reset values. The 0xFE in 3 and 4 is the default
    // cut of 127 shifted above a clear mirror bit.
    EXPECT_EQ(words(reg::toDVSRegisterValues(c.dvs_layer, c.debug_config.dvs_probe_point)),
              (Words{{0, 0x04}, {1, 0x00}, {2, 0x00}, {3, 0xFE}, {4, 0xFE}, {5, 0x00}, {6, 0xA9}, {7, 0x40},
                     {8, 0x00}, {9, 0x10}, {10, 0x00}, {11, 0x00}}));
}

// The cases where a value's coding is easy to get wrong.
TYPED_TEST_P(DesignRegisters, NonDefaultCodings)
{
    using namespace registersuite;
    using Tag = TypeParam;
    using Points = ProbePoints<Tag>;
    CNNLayerConfig<Tag> layer;
    layer.dimensions.kernel_size = 16;
    layer.dimensions.output_shape.feature_count = 1024;
    layer.threshold_low = -1;
    layer.dimensions.stride = {3, 1};
    layer.destinations[0].pooling = 16;
    layer.destinations[1].pooling = 4;
    // Not const, because the checks use operator[], which on a std::map may insert.
    auto w = layerWords(layer, 0);
    EXPECT_EQ((w[1] >> 2) & 0x0F, 15);
    // 0x3FF spread over the registers that carry the output count.
    EXPECT_EQ(w[4] >> 6, 0x3);
    EXPECT_EQ(w[5], 0xFF);
    EXPECT_EQ(w[18], 0xFF);
    EXPECT_EQ(w[19] & 0x3, 0x3);
    EXPECT_EQ(w[37] >> 6, 0x3);
    EXPECT_EQ(w[38], 0xFF);
    EXPECT_EQ(w[41], 0xFF);
    EXPECT_EQ(w[42], 0xFF);
    // A stride of 3 and a pooling of 16 code as 1 does; pooling 4 is code 2.
    CNNLayerConfig<Tag> plain;
    // The kernel of 16 shares register 1 with a stride code, so it is copied to leave the strides
    // as the sole difference.
    plain.dimensions = layer.dimensions;
    plain.dimensions.stride = {1, 1};
    EXPECT_EQ(w[1], layerWords(plain, 0)[1]);
    EXPECT_EQ(w[32], 2 << 2);

    Configuration<Tag> c;
    c.dvs_layer.pooling = {2, 4};
    c.dvs_layer.merge = true;
    c.dvs_layer.off_channel = false;
    c.dvs_layer.origin = {3, 0};
    c.debug_config.dvs_probe_point = Points::DVSProbePoint::EncoderColumn4;
    auto d = words(reg::toDVSRegisterValues(c.dvs_layer, c.debug_config.dvs_probe_point));
    // Merging keeps bit 2 clear and the disabled off channel sets bit 0.
    EXPECT_EQ(d[0], 0x01);
    // Origin 3 shifted by one, plus the low code bit of pooling 2. The second pooling, 4, appears
    // in register 9 at bit 6, beside the default 0x10.
    EXPECT_EQ(d[1], 0x07);
    EXPECT_EQ(d[2], 0x00);
    EXPECT_EQ(d[9], 0x50);
    EXPECT_EQ(d[10], 0x0F);

    c.debug_config.router0 = Points::ProbePointRouter0::C1ToC0;
    c.debug_config.router2 = Points::ProbePointRouter2::C5ToC6;
    auto ii = words(reg::toInputInterfaceRegisterValues(c.debug_config, c.factory_settings));
    EXPECT_EQ(ii[0], 0x03 | (31 << 3));
    // This probe is 31, split as 7 at the top of register 1 and 3 at the bottom of register 2.
    EXPECT_EQ(ii[1], 0x7 << 5);
    EXPECT_EQ(ii[2], 0x3);

    // A probe value that names no enumerator is refused, not cut into another probe.
    c.debug_config.router3 = static_cast<typename Points::ProbePointRouter3>(40);
    EXPECT_THROW(reg::toInputInterfaceRegisterValues(c.debug_config, c.factory_settings), std::invalid_argument);
    EXPECT_THROW(reg::toDVSRegisterValues(c.dvs_layer, static_cast<typename Points::DVSProbePoint>(16)),
                 std::invalid_argument);
}

// A new TYPED_TEST_P has to be added to this list too: googletest stops with an error over a test
// that is defined but not registered.
REGISTER_TYPED_TEST_SUITE_P(DesignRegisters, ResetValuesAndValidMasks, AFieldWritesOnlyItsBits, ValueMappings,
                            DvsCoreWords, InputInterfaceWords, ProbePointsNamingNoEnumeratorAreRefused,
                            LayerCoreGeometryWords, LayerCoreRoutesThresholdsAndIndex, LayerCoreFactoryAndDebugWords,
                            ReadoutCoreWords, RegisterMapsHoldEveryIndexInOrderBelowBit8, DefaultTables,
                            NonDefaultCodings);

} // namespace designtest
