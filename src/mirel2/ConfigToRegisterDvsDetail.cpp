// Registers of the DVS block.
#include "mirel2/ConfigToRegister.hpp"

namespace mirel2::event {

using chip::cnn::field;

// 1 and any unsupported factor share code 0, so an unvalidated 3 gives the same register bits as
// 1. Callers take the two result bits apart, so the codes must stay within two bits.
std::uint16_t translateDVSPooling(std::uint64_t n)
{
    switch (n) {
    case 2: return 1;
    case 4: return 2;
    default: return 0;
    }
}

// The image mode is merged in without a field cut, so it relies on the code filling bits 0-2 only.
// Its channel bits are inverted: both channels on and not merged gives 4; with mirror_diagonal and
// destination 0 enabled as well, 4 | 8 | 16 = 0x1C.
std::uint16_t generateDvsRegisterDvsConf0(const DvsLayerConfig& layer)
{
    return interpretImageMode(layer.merge, layer.on_channel, layer.off_channel) | field(layer.mirror_diagonal, 3, 1) |
           field(layer.destinations[0].enable, 4, 1) | field(layer.destinations[1].enable, 5, 1) |
           field(layer.monitor_sensor_enable, 6, 1) | field(layer.monitor_enable, 7, 1);
}

// The pooling code is split: its bit 0 (pooling 2) here, its bit 1 (pooling 4) in SnsConf1.
std::uint16_t generateDvsRegisterSampConf0(const DvsLayerConfig& layer)
{
    return field(translateDVSPooling(layer.pooling.x), 0, 1) | field(layer.origin.x, 1, 7);
}

// For pooling.y 4 and origin.y 5 the code is 2, whose bit 0 is 0, so the content is 5 << 1 = 0x0A,
// the same as without pooling; only SnsConf1 tells the two apart.
std::uint16_t generateDvsRegisterSampConf1(const DvsLayerConfig& layer)
{
    return field(translateDVSPooling(layer.pooling.y), 0, 1) | field(layer.origin.y, 1, 7);
}

std::uint16_t generateDvsRegisterSampConf2(const DvsLayerConfig& layer)
{
    return field(layer.mirror.x, 0, 1) | field(layer.cut.x, 1, 7);
}

std::uint16_t generateDvsRegisterSampConf3(const DvsLayerConfig& layer)
{
    return field(layer.mirror.y, 0, 1) | field(layer.cut.y, 1, 7);
}

// Layers 3 and 8 give 0x83. The layer numbers are written even for a disabled destination, as the
// enable bits stand in DvsConf0.
std::uint16_t generateDvsRegisterDvsConf1(const DvsLayerConfig& layer)
{
    return field(layer.destinations[0].layer, 0, 4) | field(layer.destinations[1].layer, 4, 4);
}

std::uint16_t generateDvsRegisterDvsConf2() { return 0xA9; }

std::uint16_t generateDvsRegisterDvsDelay(const DvsCoreFactoryConfig& factory)
{
    return field(factory.sensor_config_timing, 0, 8);
}

std::uint16_t generateDvsRegisterSnsConf0(const DvsCoreFactoryConfig& factory)
{
    return field(factory.current_control_p3, 0, 4) | field(factory.current_control_p4, 4, 4);
}

// The shift brings bit 1 of each pooling code down to bit 0 before it is placed: pooling.x 4 gives
// code 2, then 1, then 0x20. A change of pooling therefore touches this register as well as
// SampConf0 or SampConf1.
std::uint16_t generateDvsRegisterSnsConf1(const DvsLayerConfig& layer, const DvsCoreFactoryConfig& factory)
{
    return field(factory.current_control_p5, 0, 4) | field(layer.pass_sensor_events, 4, 1) |
           field(translateDVSPooling(layer.pooling.x) >> 1, 5, 1) | field(translateDVSPooling(layer.pooling.y) >> 1, 6, 1);
}

std::uint16_t generateDvsRegisterSnsConf3(const DvsCoreFactoryConfig& factory)
{
    return field(factory.current_control_p6, 0, 4) | field(factory.current_control_p7, 4, 4);
}

// The two start-up enables stand in reverse order.
std::uint16_t generateDvsRegisterSnsConf4(const DvsCoreFactoryConfig& factory, const DvsDebugConfig& debug)
{
    // With the defaults of DvsDebugConfig, only sensorEnableStartup1 is set, which adds 0x80 to
    // the current value.
    return field(factory.current_out1, 0, 6) | field(debug.sensorEnableStartup2, 6, 1) |
           field(debug.sensorEnableStartup1, 7, 1);
}

std::uint16_t generateDvsRegisterSnsConf5(const DvsCoreFactoryConfig& factory, const DvsDebugConfig& debug)
{
    return field(factory.current_out2, 0, 6) | field(debug.test_enable, 6, 1);
}

std::uint16_t generateDvsRegisterSnsConf6(const DvsCoreFactoryConfig& factory) { return field(factory.current_out3, 0, 6); }

std::uint16_t generateDvsRegisterSnsConf7(const DvsCoreFactoryConfig& factory, const DvsDebugConfig& debug)
{
    return field(factory.current_out4, 0, 6) | field(debug.scan_chain_enable, 6, 1);
}

} // namespace mirel2::event
