// Register words of fennic's records through the design's generators: the default tables
// as golden words, and the cases where a value's coding is easy to get wrong.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <stdexcept>

#include "fennic/ConfigurationRegisters.hpp"

using namespace fennic::configuration;
namespace ev = fennic::event;

namespace {
using Words = std::map<std::uint16_t, std::uint16_t>;

// Copies a generator's map into an ordered map of 16-bit words, so that the result can be compared
// as a whole with a table written in braces.
template <class Map>
Words words(const Map& map)
{
    return Words(map.begin(), map.end());
}

// Generates the words of one layer. The index picks the factory settings and the debug entry out
// of c, while the layer is passed on its own, so a test can try a layer that is not stored in any
// configuration.
Words layerWords(const CNNLayerConfig& layer, std::uint64_t index, const FennicConfiguration& c = {})
{
    return words(ev::toCnnRegisterValues(layer, index, c.factory_settings.cnn_layers_settings[index],
                                         c.debug_config.cnn_layers_config[index]));
}
} // namespace

TEST(FennicRegisters, DefaultTables)
{
    const FennicConfiguration c;
    // The addresses are not contiguous: 0 to 9, 16 to 21 and 32 to 46, 31 registers in all. Whole
    // maps are compared, so a register written into one of the gaps fails the test just as a
    // missing one does.
    const Words layer = {{0, 0x00},  {1, 0x00},  {2, 0x00},  {3, 0x00},  {4, 0x00},  {5, 0x00},  {6, 0x20},
                         {7, 0x50},  {8, 0x40},  {9, 0x00},  {16, 0x00}, {17, 0x00}, {18, 0x00}, {19, 0x40},
                         {20, 0x41}, {21, 0x04}, {32, 0x00}, {33, 0x00}, {34, 0x00}, {35, 0x00}, {36, 0x00},
                         {37, 0x00}, {38, 0x00}, {39, 0x00}, {40, 0x00}, {41, 0x00}, {42, 0x00}, {43, 0x41},
                         {44, 0x41}, {45, 0x40}, {46, 0x00}};
    EXPECT_EQ(layerWords(c.cnn_layers[0], 0), layer);
    Words layer5 = layer;
    // Core 5 differs from core 0 in this one word only.
    layer5[36] = 0x50;
    EXPECT_EQ(layerWords(c.cnn_layers[5], 5), layer5);

    Words readout;
    // Three words repeat over the twelve registers: register 4, for example, has 4 % 3 = 1 and
    // expects 0xCF.
    for (std::uint16_t r = 0; r < 12; ++r) readout[r] = std::array<std::uint16_t, 3>{0x3C, 0xCF, 0xF3}[r % 3];
    readout[12] = 0x00;
    readout[13] = 0x00;
    readout[14] = 0x02;
    readout[15] = 0x00;
    EXPECT_EQ(words(ev::toReadoutRegisterValues(c.readout, c.factory_settings, c.debug_config.readout)), readout);
    EXPECT_EQ(words(ev::toInputInterfaceRegisterValues(c.debug_config, c.factory_settings)),
              (Words{{0, 0x03}, {1, 0x00}, {2, 0x00}}));
    EXPECT_EQ(words(ev::toDVSRegisterValues(c.dvs_layer, c.debug_config.dvs_probe_point)),
              (Words{{0, 0x04}, {1, 0x00}, {2, 0x00}, {3, 0xFE}, {4, 0xFE}, {5, 0x00}, {6, 0xA9}, {7, 0x40},
                     {8, 0x00}, {9, 0x10}, {10, 0x00}, {11, 0x00}}));
}

TEST(FennicRegisters, NonDefaultCodings)
{
    CNNLayerConfig layer;
    layer.dimensions.kernel_size = 16;
    layer.dimensions.output_shape.feature_count = 1024;
    layer.threshold_low = -1;
    layer.dimensions.stride = {3, 1};
    layer.destinations[0].pooling = 16;
    layer.destinations[1].pooling = 4;
    auto w = layerWords(layer, 0);
    // The kernel size is stored as size - 1 in bits 2 to 5, so 16 still fits the four bits as 15.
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
    CNNLayerConfig plain;
    plain.dimensions = layer.dimensions;
    plain.dimensions.stride = {1, 1};
    // Only the stride differs between the two sets of dimensions, so equal words show that stride
    // 3 is coded as stride 1 is.
    EXPECT_EQ(w[1], layerWords(plain, 0)[1]);
    // Both destinations share this register: pooling 16 leaves the low two bits at 0, and pooling
    // 4 puts its code 2 in the two bits above, which gives 8.
    EXPECT_EQ(w[32], 2 << 2);

    FennicConfiguration c;
    c.dvs_layer.pooling = {2, 4};
    c.dvs_layer.merge = true;
    c.dvs_layer.off_channel = false;
    c.dvs_layer.origin = {3, 0};
    c.debug_config.dvs_probe_point = DVSProbePoint::EncoderColumn4;
    auto d = words(ev::toDVSRegisterValues(c.dvs_layer, c.debug_config.dvs_probe_point));
    // Against the default table, registers 0, 1, 9 and 10 change, while register 2 stays 0.
    EXPECT_EQ(d[0], 0x01);
    EXPECT_EQ(d[1], 0x07);
    EXPECT_EQ(d[2], 0x00);
    EXPECT_EQ(d[9], 0x50);
    EXPECT_EQ(d[10], 0x0F);

    c.debug_config.router0 = ProbePointRouter0::C1ToC0;
    c.debug_config.router2 = ProbePointRouter2::C5ToC6;
    auto ii = words(ev::toInputInterfaceRegisterValues(c.debug_config, c.factory_settings));
    // The low three bits keep their default 0x03, and the probe's code 31 sits above them, which
    // gives 0xFB.
    EXPECT_EQ(ii[0], 0x03 | (31 << 3));
    // This probe's five one bits cross a register border: three fill the top of register 1 and the
    // other two the bottom of register 2.
    EXPECT_EQ(ii[1], 0x7 << 5);
    EXPECT_EQ(ii[2], 0x3);

    // A probe value that names no enumerator is refused, not cut into another probe.
    c.debug_config.router3 = static_cast<ProbePointRouter3>(40);
    EXPECT_THROW(ev::toInputInterfaceRegisterValues(c.debug_config, c.factory_settings), std::invalid_argument);
    // The same dvs_layer was accepted above, so it is the probe value 16 that is refused.
    EXPECT_THROW(ev::toDVSRegisterValues(c.dvs_layer, static_cast<DVSProbePoint>(16)), std::invalid_argument);
}
