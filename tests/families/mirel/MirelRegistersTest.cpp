// The mirel register words: reset values and valid masks of all 62 registers, the field
// layout of each generator, the value mappings and the per-core register maps.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "MirelFixtures.hpp"
#include "mirel/ConfigurationRegisters.hpp"

using namespace mirel::configuration;
namespace ev = mirel::event;
namespace reg = mirel::registers;

namespace {

// One register class flattened to plain numbers. The registers are separate types, so they can't
// share a container; row turns each into this struct, and a single loop can then compare them all
// with the golden table.
struct RegisterRow {
    const char* name;
    std::uint16_t reset;
    std::uint16_t valid;
    std::uint16_t defaultWord; // a default-constructed register
    std::uint16_t fromAllOnes; // constructed from 0xffff
    unsigned fieldBits;        // bits covered by its fields
    std::uint16_t fieldMask;   // the union of its fields
};

// R must offer a static range of fields with name, low and width, the constants resetValue and
// validMask, a default constructor, a constructor from a word, and a readable word. A new register
// class has to provide the same to be listed here.
template <class R>
RegisterRow row(const char* name)
{
    std::uint16_t mask = 0;
    unsigned bits = 0;
    for (const auto& field : R::fields) {
        // A run of width ones moved up to bit low: width 2 at low 3 gives (4 - 1) << 3 = 0x18.
        const auto fieldMask = static_cast<std::uint16_t>(((1u << field.width) - 1) << field.low);
        // The test must come before the mask takes the field in, or each field would overlap
        // itself. It is an EXPECT because the ASSERT macros return without a value and can't be
        // used in a function that returns one.
        EXPECT_EQ(mask & fieldMask, 0) << name << " field " << field.name << " overlaps another";
        mask |= fieldMask;
        bits += field.width;
    }
    // The two constructed words show what the constructors do, apart from the constants: the
    // default one has to load the reset value, and the one from 0xffff has to drop the bits
    // outside the valid mask.
    return {name, R::resetValue, R::validMask, R{}.word, R{0xffff}.word, bits, mask};
}

} // namespace

// The golden values: reset and valid mask of every register, and the fields cover exactly
// the valid bits.
TEST(MirelRegisters, ResetValuesAndValidMasks)
{
    // Written out as literals and not taken from the classes, so a changed constant there fails
    // here. The pair is reset value, then valid mask. Masks may have holes: 0xfb of ii00 leaves
    // out bit 2. The layer core numbers also jump, from 09 to 16 and from 21 to 32.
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
    // The string is the only link between a class and its golden pair, so it has to name the same
    // core and number as the template argument.
    const std::vector<RegisterRow> rows = {
        row<reg::dvscore::Register00>("dvs00"), row<reg::dvscore::Register01>("dvs01"),
        row<reg::dvscore::Register02>("dvs02"), row<reg::dvscore::Register03>("dvs03"),
        row<reg::dvscore::Register04>("dvs04"), row<reg::dvscore::Register05>("dvs05"),
        row<reg::dvscore::Register06>("dvs06"), row<reg::dvscore::Register07>("dvs07"),
        row<reg::dvscore::Register08>("dvs08"), row<reg::dvscore::Register09>("dvs09"),
        row<reg::dvscore::Register10>("dvs10"), row<reg::dvscore::Register11>("dvs11"),
        row<reg::inputinterface::Register00>("ii00"), row<reg::inputinterface::Register01>("ii01"),
        row<reg::inputinterface::Register02>("ii02"), row<reg::layercore::Register00>("lc00"),
        row<reg::layercore::Register01>("lc01"), row<reg::layercore::Register02>("lc02"),
        row<reg::layercore::Register03>("lc03"), row<reg::layercore::Register04>("lc04"),
        row<reg::layercore::Register05>("lc05"), row<reg::layercore::Register06>("lc06"),
        row<reg::layercore::Register07>("lc07"), row<reg::layercore::Register08>("lc08"),
        row<reg::layercore::Register09>("lc09"), row<reg::layercore::Register16>("lc16"),
        row<reg::layercore::Register17>("lc17"), row<reg::layercore::Register18>("lc18"),
        row<reg::layercore::Register19>("lc19"), row<reg::layercore::Register20>("lc20"),
        row<reg::layercore::Register21>("lc21"), row<reg::layercore::Register32>("lc32"),
        row<reg::layercore::Register33>("lc33"), row<reg::layercore::Register34>("lc34"),
        row<reg::layercore::Register35>("lc35"), row<reg::layercore::Register36>("lc36"),
        row<reg::layercore::Register37>("lc37"), row<reg::layercore::Register38>("lc38"),
        row<reg::layercore::Register39>("lc39"), row<reg::layercore::Register40>("lc40"),
        row<reg::layercore::Register41>("lc41"), row<reg::layercore::Register42>("lc42"),
        row<reg::layercore::Register43>("lc43"), row<reg::layercore::Register44>("lc44"),
        row<reg::layercore::Register45>("lc45"), row<reg::layercore::Register46>("lc46"),
        row<reg::readoutcore::Register00>("ro00"), row<reg::readoutcore::Register01>("ro01"),
        row<reg::readoutcore::Register02>("ro02"), row<reg::readoutcore::Register03>("ro03"),
        row<reg::readoutcore::Register04>("ro04"), row<reg::readoutcore::Register05>("ro05"),
        row<reg::readoutcore::Register06>("ro06"), row<reg::readoutcore::Register07>("ro07"),
        row<reg::readoutcore::Register08>("ro08"), row<reg::readoutcore::Register09>("ro09"),
        row<reg::readoutcore::Register10>("ro10"), row<reg::readoutcore::Register11>("ro11"),
        row<reg::readoutcore::Register12>("ro12"), row<reg::readoutcore::Register13>("ro13"),
        row<reg::readoutcore::Register14>("ro14"), row<reg::readoutcore::Register15>("ro15"),
    };
    // 12 dvs, 3 ii, 31 lc and 16 ro registers. The loop below walks these rows and not the golden
    // map, so without this count a register left out of the list would go unchecked and unnoticed.
    ASSERT_EQ(rows.size(), 62u);
    for (const RegisterRow& r : rows) {
        // A row whose name has no golden entry makes at() throw, which fails the test instead of
        // comparing with a default pair.
        const auto& [reset, valid] = golden.at(r.name);
        EXPECT_EQ(r.reset, reset) << r.name;
        EXPECT_EQ(r.defaultWord, reset) << r.name;
        EXPECT_EQ(r.valid, valid) << r.name;
        EXPECT_EQ(r.fromAllOnes, valid) << r.name;
        // Equality works both ways: no valid bit is without a field and no field reaches outside
        // the valid bits. Together with the overlap check in row, each valid bit belongs to
        // exactly one field.
        EXPECT_EQ(r.fieldMask, valid) << r.name;
    }
    EXPECT_EQ(reg::layercore::Register02{0x1234}.word, 0x0034);
}

TEST(MirelRegisters, AccessorWritesOnlyItsField)
{
    reg::layercore::Register08 r; // 0x40: read timing 1
    // The accessor returns something assignable that masks the value to the field and leaves the
    // neighbours alone: 0xff becomes 3, which at bit 3 is 0x18, while the 0x40 above it stays.
    r.kernel_word_part() = 0xff;  // cut to 2 bits
    EXPECT_EQ(r.word, 0x40 | 0x18);
    EXPECT_EQ(r.kernel_word_part(), 3);
    // Goes through a const reference, so that reading is also checked on a register that can't be
    // written. 0x40 >> 6 = 1 shows the write left this field as it was.
    EXPECT_EQ(std::as_const(r).kernel_read_timing(), 1);
}

TEST(MirelRegisters, ValueMappings)
{
    // Indexed by the value itself: 1, 2, 4 and 8 give 0, 1, 2 and 3, and other values give 0. Code
    // 0 therefore stands both for 1 and for a value without a code, and the word alone can't tell
    // them apart.
    const std::uint16_t cnn[] = {0, 0, 1, 0, 2, 0, 0, 0, 3, 0, 0};
    for (std::uint64_t v = 0; v < 11; ++v) {
        EXPECT_EQ(ev::translateCNNPooling(v), cnn[v]) << v;
        EXPECT_EQ(ev::translateCNNStride(v), cnn[v]) << v;
        // The sensor side knows fewer steps than the layers: 8 has code 3 for a layer but 0 here.
        EXPECT_EQ(ev::translateDVSPooling(v), v == 2 ? 1 : v == 4 ? 2 : 0) << v;
    }
    // 258 is 0x102. If the argument were cut to 8 bits before the comparison it would pass for 2
    // and give 1.
    EXPECT_EQ(ev::translateCNNPooling(258), 0);
    // The counter is wider than the argument because an 8-bit counter wraps at 255 and the loop
    // would never end.
    for (unsigned v = 0; v < 256; ++v)
        EXPECT_EQ(ev::translateIODriveStrength(static_cast<std::uint8_t>(v)), v == 4 ? 1 : 0);
}

TEST(MirelRegisters, DvsCoreWords)
{
    DVSLayerConfig c;
    // The low three bits act as one selector, not as three flags: 4 with both channels on, 0 once
    // they are merged, 7 with merge and both channels off.
    EXPECT_EQ(ev::generateDVSRegister00(c), 0x4); // both channels on, not merged
    c.merge = true;
    EXPECT_EQ(ev::generateDVSRegister00(c) & 0x7, 0);
    c.merge = c.on_channel = c.off_channel = false;
    EXPECT_EQ(ev::generateDVSRegister00(c) & 0x7, 7);
    c.mirror_diagonal = true;
    c.destinations[1].enable = true;
    c.monitor_sensor_enable = true;
    // The three settings made above add bits 3, 5 and 7 to the selector value 7. Bits 4 and 6 stay
    // clear.
    EXPECT_EQ(ev::generateDVSRegister00(c), 0x7 | 0x8 | 0x20 | 0x80);

    // Pooling of the first axis is spread over two registers: 2 sets bit 0 of register 01, 4 sets
    // bit 5 of register 09, and a value without a code sets neither, just as 1 does.
    struct Pool {
        std::uint8_t pooling;
        std::uint16_t reg01Bit0;
        std::uint16_t reg09Bit5;
    };
    for (const Pool& p : {Pool{1, 0, 0}, Pool{2, 1, 0}, Pool{4, 0, 1}, Pool{3, 0, 0}, Pool{8, 0, 0}}) {
        DVSLayerConfig d;
        d.pooling = {p.pooling, 1};
        // The unary plus promotes the 8-bit value to int, so a failure prints a number and not a
        // character.
        EXPECT_EQ(ev::generateDVSRegister01(d) & 1, p.reg01Bit0) << +p.pooling;
        EXPECT_EQ((ev::generateDVSRegister09(d) >> 5) & 1, p.reg09Bit5) << +p.pooling;
        // The second axis has pooling 1 throughout, so its own bit must stay clear whatever the
        // first axis holds.
        EXPECT_EQ(ev::generateDVSRegister02(d) & 1, 0);
    }

    // Values are chosen too wide or at their limit, and the words are compared whole, so a bit
    // spilling into a neighbouring field shows up. For example 0x85 is cut to 5 and sits above bit
    // 0, giving 0x0a.
    DVSLayerConfig w;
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
    EXPECT_EQ(ev::generateDVSRegister01(w), 0x05 << 1);
    EXPECT_EQ(ev::generateDVSRegister02(w), 3 << 1);
    EXPECT_EQ(ev::generateDVSRegister03(w), (127 << 1) | 1);
    EXPECT_EQ(ev::generateDVSRegister04(w), 1 << 1);
    // Two layers share the word: 0x1a cut to 0xa in the low half, 8 in the high half.
    EXPECT_EQ(ev::generateDVSRegister05(w), 0x8a);
    EXPECT_EQ(ev::generateDVSRegister06(w), 0xa9);
    // The same word as for w, so none of the values set on w reaches register 06.
    EXPECT_EQ(ev::generateDVSRegister06(DVSLayerConfig{}), 0xa9);
    EXPECT_EQ(ev::generateDVSRegister07(w), 0xff);
    EXPECT_EQ(ev::generateDVSRegister07(DVSLayerConfig{}), 0x40);
    // Fields 4 bits wide: p4 = 15 in the high half and p3 = 0x12 cut to 2 in the low half.
    EXPECT_EQ(ev::generateDVSRegister08(w), 0xf2);
    // 9 is p5, and 0x20 and 0x40 are the pooling of 4 on each axis. Bit 4, set in the reset value,
    // is clear here with pass_sensor_events off.
    EXPECT_EQ(ev::generateDVSRegister09(w), 0x09 | 0x20 | 0x40);
    EXPECT_EQ(ev::generateDVSRegister10(DVSProbePoint::EncoderColumn4), 15);
    EXPECT_EQ(ev::generateDVSRegister11(w), 0x21);
}

TEST(MirelRegisters, InputInterfaceWords)
{
    DebugConfig d;
    FactorySettings f;
    EXPECT_EQ(ev::generateIIRegister00(d, f), 0x03);
    for (std::uint8_t strength : {0, 3, 5, 255}) {
        // The setting outlives the loop: f leaves with strength 255, and the exact comparison of
        // register 00 further down needs bit 1 clear.
        f.io_drive_strength = strength;
        EXPECT_EQ(ev::generateIIRegister00(d, f) & 0x2, 0) << +strength;
    }
    f.monitor_input_enable = false;
    d.router0 = ProbePointRouter0::C1ToC0; // 31
    EXPECT_EQ(ev::generateIIRegister00(d, f), 31 << 3);
    d.router1 = ProbePointRouter1::C3ToC3; // 31
    // 26 is 0b11010 and straddles two registers: its low three bits, 010, fill bits 5 to 7 of
    // register 01 and its upper two, 11, open register 02. Both generators must split it at the
    // same place.
    d.router2 = static_cast<ProbePointRouter2>(26);
    d.router3 = ProbePointRouter3::DVSToReadout; // 12
    EXPECT_EQ(ev::generateIIRegister01(d), 31 | (0b010 << 5));
    EXPECT_EQ(ev::generateIIRegister02(d), 0b11 | (12 << 2));
}

TEST(MirelRegisters, ProbePointsNamingNoEnumeratorAreRefused)
{
    DebugConfig d;
    d.router2 = static_cast<ProbePointRouter2>(40); // would be cut to 8
    try {
        ev::generateIIRegister01(d);
        FAIL() << "a probe point past the enumeration was cut";
    } catch (const std::invalid_argument& e) {
        // The message has to carry the member's name and the refused value, so that a caller can
        // find the setting among the four routers.
        EXPECT_NE(std::string(e.what()).find("router2"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("40"), std::string::npos) << e.what();
    }
    CNNLayerDebugConfig layer;
    // Takes the check below zero; the two casts of 16 that follow are the first value too wide for
    // a 4-bit field.
    layer.probe_points.neuron = static_cast<NeuronProbePoint>(-1);
    EXPECT_THROW(ev::generateLCRegister46(layer), std::invalid_argument);
    EXPECT_THROW(ev::generateRORegister15(static_cast<ReadoutProbePoint>(16)), std::invalid_argument);
    EXPECT_THROW(ev::generateDVSRegister10(static_cast<DVSProbePoint>(16)), std::invalid_argument);
}

TEST(MirelRegisters, LayerCoreGeometryWords)
{
    CNNLayerConfig c;
    EXPECT_EQ(ev::generateLCRegister01(c) >> 2, 0); // kernel 1
    // The register holds the kernel size less one in 4 bits. 16 gives 15, and 0 wraps to all ones,
    // which is cut to 15 as well, so the two sizes share one word.
    for (std::uint8_t k : {0, 16}) {
        c.dimensions.kernel_size = k;
        EXPECT_EQ(ev::generateLCRegister01(c) >> 2, 15) << +k;
    }
    struct Stride {
        std::uint8_t value;
        std::uint16_t code;
    };
    for (const Stride& s : {Stride{1, 0}, Stride{3, 0}, Stride{2, 1}, Stride{4, 2}, Stride{8, 3}}) {
        CNNLayerConfig l;
        // Both axes get the same stride because their codes live in different registers: one in
        // the top bits of register 00, the other in the low bits of register 01.
        l.dimensions.stride = {s.value, s.value};
        EXPECT_EQ(ev::generateLCRegister00(l) >> 6, s.code) << +s.value;
        EXPECT_EQ(ev::generateLCRegister01(l) & 3, s.code) << +s.value;
    }

    CNNLayerConfig z;
    // FO is the output feature count less one in ten bits, so 0 wraps to 1023, the same as a count
    // of 1024. Registers 04 and 37 hold its low two bits at bit 6, and 05 and 38 the upper eight;
    // 18 and 19 carry it once more.
    z.dimensions.output_shape.feature_count = 0; // FO all ones
    EXPECT_EQ(ev::generateLCRegister05(z), 0xff);
    EXPECT_EQ(ev::generateLCRegister18(z), 0xff);
    EXPECT_EQ(ev::generateLCRegister38(z), 0xff);
    EXPECT_EQ(ev::generateLCRegister04(z) >> 6, 3);
    EXPECT_EQ(ev::generateLCRegister37(z) >> 6, 3);
    EXPECT_EQ(ev::generateLCRegister19(z, CNNLayerFactorySettings{}) & 3, 3);
    z.dimensions.output_shape.feature_count = 1024; // FO = 1023: all ten bits
    EXPECT_EQ(ev::generateLCRegister05(z), 0xff);
    EXPECT_EQ(ev::generateLCRegister04(z) >> 6, 3);
    z.dimensions.output_shape.feature_count = 1025; // FO = 1024: all ten bits clear
    EXPECT_EQ(ev::generateLCRegister05(z), 0x00);
    EXPECT_EQ(ev::generateLCRegister04(z) >> 6, 0);
    EXPECT_EQ(ev::generateLCRegister18(z), 0x00);

    // The numbers make both splits visible. FI 299 is 0x12b: 0x2b goes to register 02 and the
    // remaining 1 to the bottom of 03. FO 699 is 0x2bb: its low two bits, 3, go to the top of 04
    // and the remaining 0xae to 05.
    CNNLayerConfig g = mireltest::shapedLayer(300, 8, 700, 33, 3, 5, 4); // FI 299, FO 699, XO = YO = 32
    g.dimensions.padding = {5, 2};
    EXPECT_EQ(ev::generateLCRegister00(g), 5 | (2 << 3) | (2 << 6));
    EXPECT_EQ(ev::generateLCRegister01(g), 2 | (2 << 2));
    EXPECT_EQ(ev::generateLCRegister02(g), 299 & 0xff);
    EXPECT_EQ(ev::generateLCRegister03(g), (299 >> 8) | (32 << 2));
    EXPECT_EQ(ev::generateLCRegister04(g), 32 | ((699 & 3) << 6));
    EXPECT_EQ(ev::generateLCRegister05(g), (699 >> 2) & 0xff);
    EXPECT_EQ(ev::generateLCRegister16(g, CNNLayerDebugConfig{}), 32);
    EXPECT_EQ(ev::generateLCRegister17(g, CNNLayerFactorySettings{}), 32);
    EXPECT_EQ(ev::generateLCRegister37(g), 32 | ((699 & 3) << 6));
    EXPECT_EQ(ev::generateLCRegister38(g), (699 >> 2) & 0xff);
}

TEST(MirelRegisters, LayerCoreRoutesThresholdsAndIndex)
{
    CNNLayerConfig c;
    // The last member, 8, becomes code 3 in the low bits of register 32, while the 3 of the other
    // destination has no code and gives 0 at bit 2. 0x2ab is divided 8 + 2 over registers 33 and
    // 34, and 0x3c5 is divided 6 + 4 over 34 and 35.
    c.destinations[0] = {7, true, 0x2ab, 8};
    c.destinations[1] = {0x13, true, 0x3c5, 3};
    c.monitor_enable = true;
    EXPECT_EQ(ev::generateLCRegister32(c), 3 | (0 << 2) | (7 << 4));
    EXPECT_EQ(ev::generateLCRegister33(c), 0xab);
    EXPECT_EQ(ev::generateLCRegister34(c), 0x2 | ((0x3c5 & 0x3f) << 2));
    EXPECT_EQ(ev::generateLCRegister35(c), (0x3c5 >> 6) | 0x10 | 0x20 | 0x40);
    EXPECT_EQ(ev::generateLCRegister36(c, 8), 0x3 | (8 << 4));
    // The layer index has 4 bits: 260 is 0x104 and leaves 4. The low half is the second
    // destination's layer, 0x13 cut to 3.
    EXPECT_EQ(ev::generateLCRegister36(c, 260), 0x3 | (4 << 4));

    struct Threshold {
        std::int16_t value;
        std::uint16_t low;
        std::uint16_t high;
    };
    // Negative values check the split of the two's complement form: -2 is 0xfffe, so 0xfe and
    // 0xff. The upper byte must come out as 0xff, without sign bits above bit 7.
    for (const Threshold& t : {Threshold{-1, 0xff, 0xff}, Threshold{-2, 0xfe, 0xff}, Threshold{0x1234, 0x34, 0x12}}) {
        CNNLayerConfig l;
        l.threshold_high = t.value;
        l.threshold_low = t.value;
        EXPECT_EQ(ev::generateLCRegister39(l), t.low);
        EXPECT_EQ(ev::generateLCRegister40(l), t.high);
        EXPECT_EQ(ev::generateLCRegister41(l), t.low);
        EXPECT_EQ(ev::generateLCRegister42(l), t.high);
    }
}

TEST(MirelRegisters, LayerCoreFactoryAndDebugWords)
{
    CNNLayerFactorySettings f;
    CNNLayerConfig c;
    EXPECT_EQ(ev::generateLCRegister06(f), 16 << 1);
    EXPECT_EQ(ev::generateLCRegister07(f), 16 | (1 << 6));
    EXPECT_EQ(ev::generateLCRegister19(c, f), 16 << 2);
    EXPECT_EQ(ev::generateLCRegister20(f), 1 | (16 << 2));
    EXPECT_EQ(ev::generateLCRegister43(c, f), 1 | (16 << 2));
    EXPECT_EQ(ev::generateLCRegister44(c, f), 1 | (16 << 2));
    f.enable_kernel_skip_memory_cell = f.enable_leak_skip_memory_cell = f.enable_neuron_skip_memory_defect = true;
    f.kernel = {0xff, 0xff, 0xff}; // pulse 7 bits, setup 6, macro read 2
    // Here the first two members have 6 bits and the last has 2, so 0x41, 0x42 and 6 are cut to 1,
    // 2 and 2.
    f.leak = {0x41, 0x42, 0x6};
    f.neuron = {0x3f, 0x01, 0x2};
    EXPECT_EQ(ev::generateLCRegister06(f), 0xff);
    EXPECT_EQ(ev::generateLCRegister07(f), 0xff);
    EXPECT_EQ(ev::generateLCRegister17(c, f), 0x40);
    EXPECT_EQ(ev::generateLCRegister19(c, f), 0x02 << 2);
    EXPECT_EQ(ev::generateLCRegister20(f), 0x2 | (0x01 << 2));
    c.return_to_zero = false;
    // Bits 0 and 1 are flags here: return_to_zero, now off, and the neuron skip, now on. In
    // register 44 the same two bits hold the neuron's macro read value, so the equal 0x2 has a
    // different source.
    EXPECT_EQ(ev::generateLCRegister43(c, f), 0x2 | (0x01 << 2));
    EXPECT_EQ(ev::generateLCRegister44(c, f), 0x2 | (0x3f << 2));

    CNNLayerDebugConfig d;
    EXPECT_EQ(ev::generateLCRegister08(d), 0x40);
    EXPECT_EQ(ev::generateLCRegister21(d), 0x04);
    EXPECT_EQ(ev::generateLCRegister45(d), 0x40);
    d.kernel = {9, 2, 3, true}; // sub block cut to 3 bits
    // The word part 3 is cut to 1, and the 7 appears nowhere in register 21.
    d.leak = {7, 3, 2, true};   // one word-part bit, no sub block
    d.neuron = {5, 1, 0, true};
    d.probe_points = {KernelSectionProbePoint::CompressBlockB, true, NeuronProbePoint::SpikeHeaderA, true,
                      LeakProbePoint::DecoderLoop2, true};
    EXPECT_EQ(ev::generateLCRegister08(d), 1 | (2 << 3) | 0x20 | (3 << 6));
    EXPECT_EQ(ev::generateLCRegister09(d), 15 | 0x10);
    EXPECT_EQ(ev::generateLCRegister16(c, d) & 0x80, 0x80);
    EXPECT_EQ(ev::generateLCRegister21(d), 1 | 2 | (2 << 2) | (14 << 4));
    EXPECT_EQ(ev::generateLCRegister45(d), 5 | (1 << 3) | 0x20);
    // The enable flag is bit 0 with the probe point above it, while register 09 has the point in
    // the low four bits and its enable at bit 4.
    EXPECT_EQ(ev::generateLCRegister46(d), 1 | (14 << 1));
}

TEST(MirelRegisters, ReadoutCoreWords)
{
    FactorySettings f;
    const std::uint16_t resets[3] = {0x3c, 0xcf, 0xf3};
    const std::uint16_t words[12] = {
        ev::generateRORegister00(f), ev::generateRORegister01(f), ev::generateRORegister02(f),
        ev::generateRORegister03(f), ev::generateRORegister04(f), ev::generateRORegister05(f),
        ev::generateRORegister06(f), ev::generateRORegister07(f), ev::generateRORegister08(f),
        ev::generateRORegister09(f), ev::generateRORegister10(f), ev::generateRORegister11(f)};
    // Each of the 16 entries takes 6 bits of one string of 96 bits, cut into 12 registers. Four
    // equal entries fill exactly three registers, so the default words repeat every three.
    for (int k = 0; k < 12; ++k) EXPECT_EQ(words[k], resets[k % 3]) << k;

    f.readout[1] = {5, 2};
    // Entry 1 starts at bit 6 and crosses a register border: of clock delay 5 (0b101) the low 01
    // ends register 00 and the top 1 opens register 01, followed by reset delay 2.
    EXPECT_EQ(ev::generateRORegister00(f) >> 6, 0b01);
    EXPECT_EQ(ev::generateRORegister01(f) & 0xf, 1 | (0b010 << 1));
    f.readout[1].clock_delay = 8; // contributes its low three bits: 0
    EXPECT_EQ(ev::generateRORegister00(f) >> 6, 0);
    EXPECT_EQ(ev::generateRORegister01(f) & 1, 0);

    // Entry 14: clock delay 6 at string bits 84..86, reset delay 3 at 87..89.
    FactorySettings z;
    // Clearing the other entries lets the two words be compared whole; entries 13 and 15 share
    // registers 10 and 11 with entry 14.
    for (auto& n : z.readout) n = {0, 0};
    z.readout[14] = {6, 3};
    // Bit 84 is bit 4 of register 10. The reset delay 3 (0b011) is split after its lowest bit:
    // that one is bit 7 here, and 3 >> 1 = 1 goes on in register 11.
    EXPECT_EQ(ev::generateRORegister10(z), (6 << 4) | (1 << 7));
    EXPECT_EQ(ev::generateRORegister11(z), 1);

    ReadoutConfig r;
    EXPECT_EQ(ev::generateRORegister14(r), 0x02);
    r.threshold = 0xbeef;
    r.low_pass_filter_disable = true;
    r.low_pass_filter_32_not_16 = false;
    r.input_address_interpretation = 7; // cut to 2 bits
    EXPECT_EQ(ev::generateRORegister12(r), 0xef);
    EXPECT_EQ(ev::generateRORegister13(r), 0xbe);
    EXPECT_EQ(ev::generateRORegister14(r), 1 | (3 << 2));
    EXPECT_EQ(ev::generateRORegister15(ReadoutProbePoint::ReadoutChannel13), 13);
}

TEST(MirelRegisters, RegisterMapsHoldEveryIndexInOrderBelowBit8)
{
    // Large settings make an overflow past bit 7 likely to show: features of 1024 and a kernel of
    // 16 become all ones once reduced by one, and the threshold -32768 would carry sign bits
    // upward if its upper byte were not cut.
    MirelConfiguration c;
    auto& d = c.cnn_layers[2].dimensions;
    d.input_shape = {1024, {128, 128}};
    d.output_shape = {1024, {64, 64}};
    d.kernel_size = 16;
    d.padding = {7, 7};
    d.stride = {8, 8};
    c.cnn_layers[2].threshold_low = -32768;
    c.readout.threshold = 0xffff;
    // The index is passed apart from the layer, so the same 2 has to select the layer, its factory
    // settings and its debug settings. It returns in the top half of register 36, checked below.
    const auto lc = ev::toCnnRegisterValues(c.cnn_layers[2], 2, c.factory_settings.cnn_layers_settings[2],
                                            c.debug_config.cnn_layers_config[2]);
    std::vector<std::uint16_t> indexes;
    for (const auto& [index, word] : lc) {
        indexes.push_back(index);
        EXPECT_LT(word, 0x100) << index;
    }
    const std::vector<std::uint16_t> layerIndexes = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  16, 17, 18, 19, 20, 21,
                                                     32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46};
    // Comparing the whole list checks gaps, order and count at once: an index missing, added or
    // out of place fails.
    EXPECT_EQ(indexes, layerIndexes);
    EXPECT_EQ(lc.at(36) >> 4, 2);

    const auto dvs = ev::toDVSRegisterValues(c.dvs_layer, c.debug_config.dvs_probe_point);
    const auto ro = ev::toReadoutRegisterValues(c.readout, c.factory_settings, c.debug_config.readout);
    const auto ii = ev::toInputInterfaceRegisterValues(c.debug_config, c.factory_settings);
    EXPECT_EQ(dvs.size(), 12u);
    EXPECT_EQ(ro.size(), 16u);
    EXPECT_EQ(ii.size(), 3u);
    // Twelve entries ending at 11 leave no room for a gap from 0 on.
    EXPECT_EQ(dvs.rbegin()->first, 11);
    EXPECT_EQ(ro.at(13), 0xff);
    for (const auto* map : {&dvs, &ro, &ii})
        for (const auto& [index, word] : *map) EXPECT_LT(word, 0x100) << index;
}
