// Register values of the mirel2b chip that are its own: the fields its DVS block adds to
// every CNN chip's (the digital sensor test, the sensor pulses) and the DVS-filter block,
// as rows of the register map, with the block defaults of its own DVS trims. The
// registers every CNN chip shares are tested in tests/families/cnn/CnnRegistersTest.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "mirel2b/ConfigToEventTranslator.hpp"

namespace {

using mirel2b::configuration::MirelConfiguration;
using mirel2b::event::InputEventList;
using mirel2b::event::WriteRegisterValue;

// Takes the first write whose index matches, without looking at its layer or type, so the list
// must come from one block; in a whole configuration the same index recurs in other blocks.
std::uint16_t registerOf(const InputEventList& events, std::uint8_t index)
{
    // std::get throws std::bad_variant_access if the block holds anything but register writes,
    // which fails the test.
    for (const auto& event : events)
        if (const auto& write = std::get<WriteRegisterValue>(event); write.index == index) return write.data;
    // The unary plus turns the 8-bit index into an int, so it prints as a number and not as a
    // character.
    ADD_FAILURE() << "no register " << +index;
    // Reached only after the failure has been recorded; the value just lets the remaining rows
    // run.
    return 0;
}

// Register `index` of the DVS block (layer 15) and of the DVS-filter block (layer 10).
std::uint16_t dvsRegister(const MirelConfiguration& c, std::uint8_t index)
{
    // A new list per call keeps registers of an earlier configuration from being found first.
    InputEventList events;
    // The block draws on three parts of the configuration: the layer's settings, the factory trims
    // and the debug switches, which can share one register. Test enable with current_out2 63 gives
    // 0x40 + 63 = 0x7F.
    mirel2b::event::dvsLayerConfigToEvent(c.dvs_layer, c.factory_config.dvs, c.debug_config.dvs, events);
    // Origin x 5 with pooling 2 comes back from register 1 as 5 * 2 + 1 = 0x0B, origin y 6 with
    // pooling 4 from register 2 as 6 * 2 = 0x0C.
    return registerOf(events, index);
}

std::uint16_t filterRegister(const MirelConfiguration& c, std::uint8_t index)
{
    InputEventList events;
    // Both unlisted DVS-filter parts go in here beside the DVS filter itself. Register 1 mixes
    // filter and factory fields: setup timing 1, bypass off and clock on give 1 + 0 + 0x80 = 0x81.
    mirel2b::event::dvsFilterConfigToEvent(c.dvs_filter, c.factory_config.dvs_filter, c.debug_config.dvs_filter, events);
    return registerOf(events, index);
}

} // namespace

// Each row starts from the defaults, changes a few fields and checks one whole register, so a bit
// set by a neighbouring field shows up as well. Rows that change nothing pin the block defaults.
TEST(Mirel2bRegisters, DvsAndFilterBlocksAsRegisterRows)
{
    struct Row {
        const char* what;
        // Plain function pointers suffice because the row lambdas capture nothing; whatever a row
        // needs must be written into the configuration it is handed.
        void (*change)(MirelConfiguration&);
        // Chooses block and register index: dvsRegister or filterRegister with a fixed number.
        std::uint16_t (*generate)(const MirelConfiguration&);
        // The full 16-bit value, so bits above the low byte must be zero as well. threashold
        // 0xABCD therefore appears as 0xCD in register 2 and 0xAB in register 3.
        std::uint16_t expected;
    };
    // How fields share a register: destination layers 3 and 12 give 12 * 16 + 3 = 0xC3, and mirror
    // x with cut 100 gives 100 * 2 + 1 = 0xC9. In DVS register 0 the low three bits carry the
    // image mode: 4 by default, 7 with everything off, 1 when merged without the on channel, 0
    // when merged with the default channels. Filter sizes too wide for their field are cut: (15,
    // 15) keeps 7 and 7, giving 0x77, so y does not reach the monitor bit 0x80.
    const std::vector<Row> rows{
        // Defaults of the whole DVS block, in index order.
        {"DvsConf0", [](MirelConfiguration&) {}, [](const MirelConfiguration& c) { return dvsRegister(c, 0); }, 0x04},
        {"SampConf2", [](MirelConfiguration&) {}, [](const MirelConfiguration& c) { return dvsRegister(c, 3); }, 0xFE},
        {"SampConf3", [](MirelConfiguration&) {}, [](const MirelConfiguration& c) { return dvsRegister(c, 4); }, 0xFE},
        {"DvsConf2", [](MirelConfiguration&) {}, [](const MirelConfiguration& c) { return dvsRegister(c, 6); }, 0xA9},
        {"SnsConf1", [](MirelConfiguration&) {}, [](const MirelConfiguration& c) { return dvsRegister(c, 9); }, 0x19},
        {"SnsConf4", [](MirelConfiguration&) {}, [](const MirelConfiguration& c) { return dvsRegister(c, 12); }, 0x83},
        {"SnsConf5", [](MirelConfiguration&) {}, [](const MirelConfiguration& c) { return dvsRegister(c, 13); }, 0x03},
        {"SnsConf6", [](MirelConfiguration&) {}, [](const MirelConfiguration& c) { return dvsRegister(c, 14); }, 0x83},
        {"SnsConf7", [](MirelConfiguration&) {}, [](const MirelConfiguration& c) { return dvsRegister(c, 15); }, 0x03},
        // Fields.
        {"DvsConf2 whatever the layer", [](MirelConfiguration& c) { c.dvs_layer.merge = true, c.dvs_layer.cut = {1, 1}; }, [](const MirelConfiguration& c) { return dvsRegister(c, 6); }, 0xA9},
        {"image mode, all off", [](MirelConfiguration& c) { c.dvs_layer.merge = c.dvs_layer.on_channel = c.dvs_layer.off_channel = false; }, [](const MirelConfiguration& c) { return dvsRegister(c, 0); }, 0x07},
        {"image mode, merged, on off", [](MirelConfiguration& c) { c.dvs_layer.merge = true, c.dvs_layer.on_channel = false; }, [](const MirelConfiguration& c) { return dvsRegister(c, 0); }, 0x01},
        {"image mode 0, mirror, destinations, monitors", [](MirelConfiguration& c) { c.dvs_layer.merge = true, c.dvs_layer.mirror_diagonal = true, c.dvs_layer.destinations[1].enable = true, c.dvs_layer.monitor_enable = true, c.dvs_layer.monitor_sensor_enable = true; }, [](const MirelConfiguration& c) { return dvsRegister(c, 0); }, 0xE8},
        {"pooling x 2: SampConf0", [](MirelConfiguration& c) { c.dvs_layer.pooling = {2, 4}, c.dvs_layer.origin = {5, 6}; }, [](const MirelConfiguration& c) { return dvsRegister(c, 1); }, 0x0B},
        {"pooling y 4: SampConf1", [](MirelConfiguration& c) { c.dvs_layer.pooling = {2, 4}, c.dvs_layer.origin = {5, 6}; }, [](const MirelConfiguration& c) { return dvsRegister(c, 2); }, 0x0C},
        {"pooling (2, 4): SnsConf1", [](MirelConfiguration& c) { c.dvs_layer.pooling = {2, 4}; }, [](const MirelConfiguration& c) { return dvsRegister(c, 9); }, 0x59},
        {"pooling (4, 8): SnsConf1", [](MirelConfiguration& c) { c.dvs_layer.pooling = {4, 8}; }, [](const MirelConfiguration& c) { return dvsRegister(c, 9); }, 0x39},
        {"pooling 3: SampConf0", [](MirelConfiguration& c) { c.dvs_layer.pooling = {3, 8}; }, [](const MirelConfiguration& c) { return dvsRegister(c, 1); }, 0x00},
        {"mirror x, cut x 100", [](MirelConfiguration& c) { c.dvs_layer.mirror.x = true, c.dvs_layer.cut.x = 100; }, [](const MirelConfiguration& c) { return dvsRegister(c, 3); }, 0xC9},
        {"destination layers 3 and 12", [](MirelConfiguration& c) { c.dvs_layer.destinations[0].layer = 3, c.dvs_layer.destinations[1].layer = 12; }, [](const MirelConfiguration& c) { return dvsRegister(c, 5); }, 0xC3},
        {"sensor timing", [](MirelConfiguration& c) { c.factory_config.dvs.sensor_config_timing = 200; }, [](const MirelConfiguration& c) { return dvsRegister(c, 7); }, 200},
        {"currents P3 2, P4 15", [](MirelConfiguration& c) { c.factory_config.dvs.current_control_p3 = 2, c.factory_config.dvs.current_control_p4 = 15; }, [](const MirelConfiguration& c) { return dvsRegister(c, 8); }, 0xF2},
        {"dig sensor test 9", [](MirelConfiguration& c) { c.debug_config.dvs.dig_sensor_test = 9; }, [](const MirelConfiguration& c) { return dvsRegister(c, 10); }, 0x09},
        {"currents P6 1, P7 4", [](MirelConfiguration& c) { c.factory_config.dvs.current_control_p6 = 1, c.factory_config.dvs.current_control_p7 = 4; }, [](const MirelConfiguration& c) { return dvsRegister(c, 11); }, 0x41},
        {"start-ups swapped", [](MirelConfiguration& c) { c.debug_config.dvs.sensorEnableStartup1 = false, c.debug_config.dvs.sensorEnableStartup2 = true; }, [](const MirelConfiguration& c) { return dvsRegister(c, 12); }, 0x43},
        {"test enable, out 2 of 63", [](MirelConfiguration& c) { c.debug_config.dvs.test_enable = true, c.factory_config.dvs.current_out2 = 63; }, [](const MirelConfiguration& c) { return dvsRegister(c, 13); }, 0x7F},
        {"pulses swapped", [](MirelConfiguration& c) { c.debug_config.dvs.sensor_pulse = false, c.debug_config.dvs.sensor_sel_pulse = true; }, [](const MirelConfiguration& c) { return dvsRegister(c, 14); }, 0x43},
        {"scan chain", [](MirelConfiguration& c) { c.debug_config.dvs.scan_chain_enable = true; }, [](const MirelConfiguration& c) { return dvsRegister(c, 15); }, 0x43},
        // The DVS-filter block: defaults, then fields.
        {"Filter0", [](MirelConfiguration&) {}, [](const MirelConfiguration& c) { return filterRegister(c, 0); }, 0x50},
        {"Filter1", [](MirelConfiguration&) {}, [](const MirelConfiguration& c) { return filterRegister(c, 1); }, 0x50},
        {"Filter2", [](MirelConfiguration&) {}, [](const MirelConfiguration& c) { return filterRegister(c, 2); }, 0x05},
        {"Filter3", [](MirelConfiguration&) {}, [](const MirelConfiguration& c) { return filterRegister(c, 3); }, 0x00},
        {"Filter4", [](MirelConfiguration&) {}, [](const MirelConfiguration& c) { return filterRegister(c, 4); }, 0x11},
        {"Filter5", [](MirelConfiguration&) {}, [](const MirelConfiguration& c) { return filterRegister(c, 5); }, 0x0A},
        {"pulse 63, ready 2", [](MirelConfiguration& c) { c.factory_config.dvs_filter.clk_pulse_timing = 63, c.factory_config.dvs_filter.read_data_ready_timing = 2; }, [](const MirelConfiguration& c) { return filterRegister(c, 0); }, 0xBF},
        {"setup 1, no bypass, clock on", [](MirelConfiguration& c) { c.factory_config.dvs_filter.clk_setup_timing = 1, c.dvs_filter.filter_bypass = false, c.factory_config.dvs_filter.filter_clk_enable = true; }, [](const MirelConfiguration& c) { return filterRegister(c, 1); }, 0x81},
        {"threashold 0xABCD low", [](MirelConfiguration& c) { c.dvs_filter.threashold = 0xABCD; }, [](const MirelConfiguration& c) { return filterRegister(c, 2); }, 0xCD},
        {"threashold 0xABCD high", [](MirelConfiguration& c) { c.dvs_filter.threashold = 0xABCD; }, [](const MirelConfiguration& c) { return filterRegister(c, 3); }, 0xAB},
        {"size (5, 2), monitored", [](MirelConfiguration& c) { c.dvs_filter.filter_size = {5, 2}, c.debug_config.dvs_filter.monitor_enable = true; }, [](const MirelConfiguration& c) { return filterRegister(c, 4); }, 0xA5},
        {"size (15, 15) cut to 3 bits each", [](MirelConfiguration& c) { c.dvs_filter.filter_size = {15, 15}; }, [](const MirelConfiguration& c) { return filterRegister(c, 4); }, 0x77},
        {"monitor tag 31 cut to 4 bits", [](MirelConfiguration& c) { c.debug_config.dvs_filter.monitor_tag = 31; }, [](const MirelConfiguration& c) { return filterRegister(c, 5); }, 0x0F},
    };
    for (const Row& row : rows) {
        // Defaults first, then the row's change; reusing the object would let a field set by an
        // earlier row leak into the next register.
        MirelConfiguration c;
        row.change(c);
        // The description names the row in a failure, as every row reports from this same line.
        EXPECT_EQ(row.generate(c), row.expected) << row.what;
    }
}
