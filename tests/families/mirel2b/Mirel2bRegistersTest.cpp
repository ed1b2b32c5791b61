// Register values of the mirel2b chip. The kernel, bias, neuron, readout and
// input-interface registers come from the generators mirel2 shares: one table runs both
// families' records through them against the same golden words. The DVS and DVS-filter
// blocks are mirel2b's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "mirel2/ConfigToRegister.hpp"
#include "mirel2b/ConfigToRegister.hpp"

namespace {

using Words = std::vector<std::uint16_t>;

// The 47 shared registers of CNN layer 8, the readout and the input interface, in block order:
// Kernel0-8 (0-8), Bias0-5 (9-14), Neuron0-13 (15-28), Readout0-11 (29-40), Threshold0,
// Threshold1, RoConf, ReqDelay (41-44), IiConf0, IiConf1 (45, 46).
#define SHARED_REGISTERS(NS)                                                                                      \
    Words sharedRegisters(const NS::configuration::MirelConfiguration& c)                                         \
    {                                                                                                             \
        using namespace NS::event;                                                                                \
        const auto& l = c.cnn_layers[8];                                                                          \
        const auto& f = c.factory_config.cnn_layers[8];                                                           \
        const auto& d = c.debug_config.cnn_layers_config[8];                                                      \
        const auto& fc = c.factory_config;                                                                        \
        return {generateLCRegisterKernel0(l),        generateLCRegisterKernel1(l),                                \
                generateLCRegisterKernel2(l),        generateLCRegisterKernel3(l),                                \
                generateLCRegisterKernel4(l),        generateLCRegisterKernel5(l),                                \
                generateLCRegisterKernel6(f),        generateLCRegisterKernel7(f),                                \
                generateLCRegisterKernel8(d),        generateLCRegisterBias0(l),                                  \
                generateLCRegisterBias1(l, f),       generateLCRegisterBias2(l),                                  \
                generateLCRegisterBias3(l, f),       generateLCRegisterBias4(f),                                  \
                generateLCRegisterBias5(d),          generateLCRegisterNeuron0(l),                                \
                generateLCRegisterNeuron1(l),        generateLCRegisterNeuron2(l),                                \
                generateLCRegisterNeuron3(l),        generateLCRegisterNeuron4(l, 8),                             \
                generateLCRegisterNeuron5(l),        generateLCRegisterNeuron6(l),                                \
                generateLCRegisterNeuron7(l),        generateLCRegisterNeuron8(l),                                \
                generateLCRegisterNeuron9(l),        generateLCRegisterNeuron10(l),                               \
                generateLCRegisterNeuron11(l, f),    generateLCRegisterNeuron12(f),                               \
                generateLCRegisterNeuron13(d),       generateRORegisterReadout0(fc),                              \
                generateRORegisterReadout1(fc),      generateRORegisterReadout2(fc),                              \
                generateRORegisterReadout3(fc),      generateRORegisterReadout4(fc),                              \
                generateRORegisterReadout5(fc),      generateRORegisterReadout6(fc),                              \
                generateRORegisterReadout7(fc),      generateRORegisterReadout8(fc),                              \
                generateRORegisterReadout9(fc),      generateRORegisterReadout10(fc),                             \
                generateRORegisterReadout11(fc),     generateRORegisterThreshold0(c.readout),                     \
                generateRORegisterThreshold1(c.readout), generateRORegisterRoConf(c.readout, c.debug_config.readout), \
                generateRORegisterReqDelay(fc),      generateIIRegisterIiConf0(fc),                               \
                generateIIRegisterIiConf1(c.debug_config.input_interface, fc)};                                   \
    }
SHARED_REGISTERS(mirel2)
SHARED_REGISTERS(mirel2b)
#undef SHARED_REGISTERS

enum Register : std::size_t {
    Kernel0 = 0, Kernel1 = 1, Kernel2 = 2, Kernel3 = 3, Kernel4 = 4, Kernel6 = 6,
    Bias0 = 9, Bias4 = 13,
    Neuron0 = 15, Neuron3 = 18, Neuron4 = 19, Neuron7 = 22, Neuron8 = 23, Neuron9 = 24, Neuron10 = 25, Neuron12 = 27,
    Readout0 = 29, Threshold1 = 42, RoConf = 43, ReqDelay = 44, IiConf0 = 45, IiConf1 = 46,
};

// A change to a default configuration (the same C++ fields in both families), and the
// words it must give from the first register named.
template <class F>
struct Case {
    const char* what;
    F change;
    std::size_t first;
    Words expected;
};
template <class F>
Case(const char*, F, std::size_t, Words) -> Case<F>;

template <class Configuration, class C>
void check(const C& c, const char* family)
{
    Configuration configuration;
    c.change(configuration);
    const Words words = sharedRegisters(configuration);
    for (std::size_t k = 0; k < c.expected.size(); ++k)
        EXPECT_EQ(words.at(c.first + k), c.expected[k]) << family << ": " << c.what << ", register " << c.first + k;
}

void allNeurons(auto& c, std::uint8_t clock, std::uint8_t reset)
{
    for (auto& n : c.factory_config.neurons) {
        n.clock_delay = clock;
        n.reset_delay = reset;
    }
}

} // namespace

TEST(CnnRegisters, BothFamiliesGiveTheSameGoldenWords)
{
    const auto cases = std::make_tuple(
        Case{"defaults", [](auto&) {}, Kernel0,
             Words{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x50, 0x40, 0x00, 0x00, 0x00, 0x80, 0x41, 0x04}},
        Case{"default neuron block", [](auto&) {}, Neuron0,
             Words{0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x41, 0x40}},
        Case{"default readout and input interface", [](auto&) {}, Threshold1, Words{0x00, 0x02, 0x10, 0x18, 0x58}},
        Case{"stride x 2, padding (3, 5)",
             [](auto& c) { c.cnn_layers[8].dimensions.stride.x = 2, c.cnn_layers[8].dimensions.padding = {3, 5}; },
             Kernel0, Words{0x6B}},
        Case{"stride x 8", [](auto& c) { c.cnn_layers[8].dimensions.stride.x = 8; }, Kernel0, Words{0xC0}},
        Case{"stride x 3 encodes like 1", [](auto& c) { c.cnn_layers[8].dimensions.stride.x = 3; }, Kernel0, Words{0}},
        Case{"stride y 4, kernel 16",
             [](auto& c) { c.cnn_layers[8].dimensions.stride.y = 4, c.cnn_layers[8].dimensions.kernel_size = 16; },
             Kernel1, Words{0x3E}},
        Case{"1024 input features",
             [](auto& c) { c.cnn_layers[8].dimensions.input_shape.feature_count = 1024; }, Kernel2,
             Words{0xFF, 0x03}},
        Case{"pooling 4 and 8, first destination layer 5",
             [](auto& c) {
                 c.cnn_layers[8].destinations[0].pooling = 4, c.cnn_layers[8].destinations[1].pooling = 8;
                 c.cnn_layers[8].destinations[0].layer = 5;
             },
             Neuron0, Words{0x5E}},
        Case{"pooling 6 and 0 encode like 1",
             [](auto& c) { c.cnn_layers[8].destinations[0].pooling = 6, c.cnn_layers[8].destinations[1].pooling = 0; },
             Neuron0, Words{0x00}},
        Case{"second destination layer 3 of layer 8", [](auto& c) { c.cnn_layers[8].destinations[1].layer = 3; },
             Neuron4, Words{0x83}},
        Case{"feature shifts 1023 and 1023, both enabled, monitored",
             [](auto& c) {
                 for (auto& d : c.cnn_layers[8].destinations) d.feature_shift = 1023, d.enable = true;
                 c.cnn_layers[8].monitor_enable = true;
             },
             Neuron0 + 1, Words{0xFF, 0xFF, 0x7F}},
        Case{"threshold high -1, low -32768",
             [](auto& c) { c.cnn_layers[8].threshold_high = -1, c.cnn_layers[8].threshold_low = -32768; }, Neuron7,
             Words{0xFF, 0xFF, 0x00, 0x80}},
        Case{"output 64 x 33, 1024 features, leak",
             [](auto& c) {
                 c.cnn_layers[8].dimensions.output_shape = {1024, {64, 33}};
                 c.cnn_layers[8].leak_enable = true;
             },
             Kernel3, Words{0xFC, 0xE0, 0xFF}},
        Case{"leak timing {63, 0, 3}", [](auto& c) { c.factory_config.cnn_layers[8].leak = {63, 0, 3}; }, Bias4,
             Words{0xFF}},
        Case{"readout neurons clock 1, reset 0", [](auto& c) { allNeurons(c, 1, 0); }, Readout0,
             Words{0x41, 0x10, 0x04, 0x41, 0x10, 0x04, 0x41, 0x10, 0x04, 0x41, 0x10, 0x04}},
        Case{"readout neurons clock 0, reset 1", [](auto& c) { allNeurons(c, 0, 1); }, Readout0,
             Words{0x08, 0x82, 0x20, 0x08, 0x82, 0x20, 0x08, 0x82, 0x20, 0x08, 0x82, 0x20}},
        Case{"readout neurons all 7", [](auto& c) { allNeurons(c, 7, 7); }, Readout0, Words(12, 0xFF)},
        Case{"readout threshold 0x1234, p2s 2, bypass, scan",
             [](auto& c) {
                 c.readout.threshold = 0x1234, c.readout.p2s_input_selection = 2, c.readout.bypass_enable = true;
                 c.debug_config.readout.readout_scan_en = true;
             },
             Threshold1 - 1, Words{0x34, 0x12, 0xB2}},
        Case{"two output channels", [](auto& c) { c.factory_config.out_num_channels = 2; }, IiConf0, Words{0x38}},
        Case{"four output channels", [](auto& c) { c.factory_config.out_num_channels = 4; }, IiConf0, Words{0x78}},
        Case{"input interface flags",
             [](auto& c) {
                 c.debug_config.input_interface.router_scan_chain_enable = true;
                 c.factory_config.io_pin_pull_down_enable = false, c.factory_config.decoder_delay = 7;
             },
             IiConf1, Words{0xF2}});
    std::apply(
        [](const auto&... c) {
            (check<mirel2::configuration::MirelConfiguration>(c, "mirel2"), ...);
            (check<mirel2b::configuration::MirelConfiguration>(c, "mirel2b"), ...);
        },
        cases);
}

TEST(Mirel2bRegisters, DvsAndFilterBlocksAsRegisterRows)
{
    using namespace mirel2b::configuration;
    using namespace mirel2b::event;
    struct Row {
        const char* what;
        void (*change)(MirelConfiguration&);
        std::uint16_t (*generate)(const MirelConfiguration&);
        std::uint16_t expected;
    };
    const std::vector<Row> rows{
        // Defaults of the whole DVS block, in index order.
        {"DvsConf0", [](MirelConfiguration&) {}, [](const MirelConfiguration& c) { return generateDvsRegisterDvsConf0(c.dvs_layer); }, 0x04},
        {"SampConf2", [](MirelConfiguration&) {}, [](const MirelConfiguration& c) { return generateDvsRegisterSampConf2(c.dvs_layer); }, 0xFE},
        {"SampConf3", [](MirelConfiguration&) {}, [](const MirelConfiguration& c) { return generateDvsRegisterSampConf3(c.dvs_layer); }, 0xFE},
        {"DvsConf2", [](MirelConfiguration&) {}, [](const MirelConfiguration& c) { return generateDvsRegisterDvsConf2(c.dvs_layer); }, 0xA9},
        {"SnsConf1", [](MirelConfiguration&) {}, [](const MirelConfiguration& c) { return generateDvsRegisterSnsConf1(c.dvs_layer, c.factory_config.dvs); }, 0x19},
        {"SnsConf4", [](MirelConfiguration&) {}, [](const MirelConfiguration& c) { return generateDvsRegisterSnsConf4(c.factory_config.dvs, c.debug_config.dvs); }, 0x83},
        {"SnsConf5", [](MirelConfiguration&) {}, [](const MirelConfiguration& c) { return generateDvsRegisterSnsConf5(c.factory_config.dvs, c.debug_config.dvs); }, 0x03},
        {"SnsConf6", [](MirelConfiguration&) {}, [](const MirelConfiguration& c) { return generateDvsRegisterSnsConf6(c.factory_config.dvs, c.debug_config.dvs); }, 0x83},
        {"SnsConf7", [](MirelConfiguration&) {}, [](const MirelConfiguration& c) { return generateDvsRegisterSnsConf7(c.factory_config.dvs, c.debug_config.dvs); }, 0x03},
        // Fields.
        {"DvsConf2 whatever the layer", [](MirelConfiguration& c) { c.dvs_layer.merge = true, c.dvs_layer.cut = {1, 1}; }, [](const MirelConfiguration& c) { return generateDvsRegisterDvsConf2(c.dvs_layer); }, 0xA9},
        {"image mode, all off", [](MirelConfiguration& c) { c.dvs_layer.merge = c.dvs_layer.on_channel = c.dvs_layer.off_channel = false; }, [](const MirelConfiguration& c) { return generateDvsRegisterDvsConf0(c.dvs_layer); }, 0x07},
        {"image mode, merged, on off", [](MirelConfiguration& c) { c.dvs_layer.merge = true, c.dvs_layer.on_channel = false; }, [](const MirelConfiguration& c) { return generateDvsRegisterDvsConf0(c.dvs_layer); }, 0x01},
        {"image mode 0, mirror, destinations, monitors", [](MirelConfiguration& c) { c.dvs_layer.merge = true, c.dvs_layer.mirror_diagonal = true, c.dvs_layer.destinations[1].enable = true, c.dvs_layer.monitor_enable = true, c.dvs_layer.monitor_sensor_enable = true; }, [](const MirelConfiguration& c) { return generateDvsRegisterDvsConf0(c.dvs_layer); }, 0xE8},
        {"pooling x 2: SampConf0", [](MirelConfiguration& c) { c.dvs_layer.pooling = {2, 4}, c.dvs_layer.origin = {5, 6}; }, [](const MirelConfiguration& c) { return generateDvsRegisterSampConf0(c.dvs_layer); }, 0x0B},
        {"pooling y 4: SampConf1", [](MirelConfiguration& c) { c.dvs_layer.pooling = {2, 4}, c.dvs_layer.origin = {5, 6}; }, [](const MirelConfiguration& c) { return generateDvsRegisterSampConf1(c.dvs_layer); }, 0x0C},
        {"pooling (2, 4): SnsConf1", [](MirelConfiguration& c) { c.dvs_layer.pooling = {2, 4}; }, [](const MirelConfiguration& c) { return generateDvsRegisterSnsConf1(c.dvs_layer, c.factory_config.dvs); }, 0x59},
        {"pooling (4, 8): SnsConf1", [](MirelConfiguration& c) { c.dvs_layer.pooling = {4, 8}; }, [](const MirelConfiguration& c) { return generateDvsRegisterSnsConf1(c.dvs_layer, c.factory_config.dvs); }, 0x39},
        {"pooling 3: SampConf0", [](MirelConfiguration& c) { c.dvs_layer.pooling = {3, 8}; }, [](const MirelConfiguration& c) { return generateDvsRegisterSampConf0(c.dvs_layer); }, 0x00},
        {"mirror x, cut x 100", [](MirelConfiguration& c) { c.dvs_layer.mirror.x = true, c.dvs_layer.cut.x = 100; }, [](const MirelConfiguration& c) { return generateDvsRegisterSampConf2(c.dvs_layer); }, 0xC9},
        {"destination layers 3 and 12", [](MirelConfiguration& c) { c.dvs_layer.destinations[0].layer = 3, c.dvs_layer.destinations[1].layer = 12; }, [](const MirelConfiguration& c) { return generateDvsRegisterDvsConf1(c.dvs_layer); }, 0xC3},
        {"sensor timing", [](MirelConfiguration& c) { c.factory_config.dvs.sensor_config_timing = 200; }, [](const MirelConfiguration& c) { return generateDvsRegisterDvsDelay(c.factory_config.dvs); }, 200},
        {"currents P3 2, P4 15", [](MirelConfiguration& c) { c.factory_config.dvs.current_control_p3 = 2, c.factory_config.dvs.current_control_p4 = 15; }, [](const MirelConfiguration& c) { return generateDvsRegisterSnsConf0(c.factory_config.dvs); }, 0xF2},
        {"dig sensor test 9", [](MirelConfiguration& c) { c.debug_config.dvs.dig_sensor_test = 9; }, [](const MirelConfiguration& c) { return generateDvsRegisterSnsConf2(c.debug_config.dvs); }, 0x09},
        {"currents P6 1, P7 4", [](MirelConfiguration& c) { c.factory_config.dvs.current_control_p6 = 1, c.factory_config.dvs.current_control_p7 = 4; }, [](const MirelConfiguration& c) { return generateDvsRegisterSnsConf3(c.factory_config.dvs); }, 0x41},
        {"start-ups swapped", [](MirelConfiguration& c) { c.debug_config.dvs.sensorEnableStartup1 = false, c.debug_config.dvs.sensorEnableStartup2 = true; }, [](const MirelConfiguration& c) { return generateDvsRegisterSnsConf4(c.factory_config.dvs, c.debug_config.dvs); }, 0x43},
        {"test enable, out 2 of 63", [](MirelConfiguration& c) { c.debug_config.dvs.test_enable = true, c.factory_config.dvs.current_out2 = 63; }, [](const MirelConfiguration& c) { return generateDvsRegisterSnsConf5(c.factory_config.dvs, c.debug_config.dvs); }, 0x7F},
        {"pulses swapped", [](MirelConfiguration& c) { c.debug_config.dvs.sensor_pulse = false, c.debug_config.dvs.sensor_sel_pulse = true; }, [](const MirelConfiguration& c) { return generateDvsRegisterSnsConf6(c.factory_config.dvs, c.debug_config.dvs); }, 0x43},
        {"scan chain", [](MirelConfiguration& c) { c.debug_config.dvs.scan_chain_enable = true; }, [](const MirelConfiguration& c) { return generateDvsRegisterSnsConf7(c.factory_config.dvs, c.debug_config.dvs); }, 0x43},
        // The DVS-filter block: defaults, then fields.
        {"Filter0", [](MirelConfiguration&) {}, [](const MirelConfiguration& c) { return generateDvsRegisterFilter0(c.factory_config.dvs_filter); }, 0x50},
        {"Filter1", [](MirelConfiguration&) {}, [](const MirelConfiguration& c) { return generateDvsRegisterFilter1(c.dvs_filter, c.factory_config.dvs_filter); }, 0x50},
        {"Filter2", [](MirelConfiguration&) {}, [](const MirelConfiguration& c) { return generateDvsRegisterFilter2(c.dvs_filter); }, 0x05},
        {"Filter3", [](MirelConfiguration&) {}, [](const MirelConfiguration& c) { return generateDvsRegisterFilter3(c.dvs_filter); }, 0x00},
        {"Filter4", [](MirelConfiguration&) {}, [](const MirelConfiguration& c) { return generateDvsRegisterFilter4(c.dvs_filter, c.debug_config.dvs_filter); }, 0x11},
        {"Filter5", [](MirelConfiguration&) {}, [](const MirelConfiguration& c) { return generateDvsRegisterFilter5(c.debug_config.dvs_filter); }, 0x0A},
        {"pulse 63, ready 2", [](MirelConfiguration& c) { c.factory_config.dvs_filter.clk_pulse_timing = 63, c.factory_config.dvs_filter.read_data_ready_timing = 2; }, [](const MirelConfiguration& c) { return generateDvsRegisterFilter0(c.factory_config.dvs_filter); }, 0xBF},
        {"setup 1, no bypass, clock on", [](MirelConfiguration& c) { c.factory_config.dvs_filter.clk_setup_timing = 1, c.dvs_filter.filter_bypass = false, c.factory_config.dvs_filter.filter_clk_enable = true; }, [](const MirelConfiguration& c) { return generateDvsRegisterFilter1(c.dvs_filter, c.factory_config.dvs_filter); }, 0x81},
        {"threashold 0xABCD low", [](MirelConfiguration& c) { c.dvs_filter.threashold = 0xABCD; }, [](const MirelConfiguration& c) { return generateDvsRegisterFilter2(c.dvs_filter); }, 0xCD},
        {"threashold 0xABCD high", [](MirelConfiguration& c) { c.dvs_filter.threashold = 0xABCD; }, [](const MirelConfiguration& c) { return generateDvsRegisterFilter3(c.dvs_filter); }, 0xAB},
        {"size (5, 2), monitored", [](MirelConfiguration& c) { c.dvs_filter.filter_size = {5, 2}, c.debug_config.dvs_filter.monitor_enable = true; }, [](const MirelConfiguration& c) { return generateDvsRegisterFilter4(c.dvs_filter, c.debug_config.dvs_filter); }, 0xA5},
        {"size (15, 15) cut to 3 bits each", [](MirelConfiguration& c) { c.dvs_filter.filter_size = {15, 15}; }, [](const MirelConfiguration& c) { return generateDvsRegisterFilter4(c.dvs_filter, c.debug_config.dvs_filter); }, 0x77},
        {"monitor tag 31 cut to 4 bits", [](MirelConfiguration& c) { c.debug_config.dvs_filter.monitor_tag = 31; }, [](const MirelConfiguration& c) { return generateDvsRegisterFilter5(c.debug_config.dvs_filter); }, 0x0F},
    };
    for (const Row& row : rows) {
        MirelConfiguration c;
        row.change(c);
        EXPECT_EQ(row.generate(c), row.expected) << row.what;
    }
}

TEST(Mirel2bRegisters, CodeTables)
{
    using namespace mirel2b::event;
    const std::vector<std::pair<std::uint64_t, std::uint16_t>> cnn{{0, 0}, {1, 0}, {2, 1}, {3, 0}, {4, 2}, {5, 0},
                                                                  {6, 0}, {7, 0}, {8, 3}, {9, 0}, {256, 0}};
    for (const auto& [factor, code] : cnn) {
        EXPECT_EQ(translateCNNPooling(factor), code) << factor;
        EXPECT_EQ(translateCNNStride(factor), code) << factor;
    }
    const std::vector<std::pair<std::uint64_t, std::uint16_t>> dvs{{1, 0}, {2, 1}, {3, 0}, {4, 2}, {8, 0}, {0, 0}};
    for (const auto& [factor, code] : dvs) EXPECT_EQ(translateDvsPooling(factor), code) << factor;
    EXPECT_EQ(translateOutNumChannels(1), 0);
    EXPECT_EQ(translateOutNumChannels(0), 255);
    EXPECT_EQ(interpretImageMode(true, true, true), 0);
    EXPECT_EQ(interpretImageMode(false, false, false), 7);
    EXPECT_EQ(interpretImageMode(true, false, true), 1);
}
