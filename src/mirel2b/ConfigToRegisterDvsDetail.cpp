// Registers of the DVS and DVS-filter blocks, mirel2b's own.
#include "mirel2b/ConfigToRegister.hpp"

namespace mirel2b::event {

using chip::cnn::field;

std::uint16_t translateDvsPooling(std::uint64_t n)
{
    switch (n) {
    case 2: return 1;
    case 4: return 2;
    default: return 0;
    }
}

std::uint16_t generateDvsRegisterDvsConf0(const DvsLayerConfig& layer)
{
    return interpretImageMode(layer.merge, layer.on_channel, layer.off_channel) | field(layer.mirror_diagonal, 3, 1) |
           field(layer.destinations[0].enable, 4, 1) | field(layer.destinations[1].enable, 5, 1) |
           field(layer.monitor_sensor_enable, 6, 1) | field(layer.monitor_enable, 7, 1);
}

// The pooling code is split: its bit 0 (pooling 2) here, its bit 1 (pooling 4) in SnsConf1.
std::uint16_t generateDvsRegisterSampConf0(const DvsLayerConfig& layer)
{
    return field(translateDvsPooling(layer.pooling.x), 0, 1) | field(layer.origin.x, 1, 7);
}

std::uint16_t generateDvsRegisterSampConf1(const DvsLayerConfig& layer)
{
    return field(translateDvsPooling(layer.pooling.y), 0, 1) | field(layer.origin.y, 1, 7);
}

std::uint16_t generateDvsRegisterSampConf2(const DvsLayerConfig& layer)
{
    return field(layer.mirror.x, 0, 1) | field(layer.cut.x, 1, 7);
}

std::uint16_t generateDvsRegisterSampConf3(const DvsLayerConfig& layer)
{
    return field(layer.mirror.y, 0, 1) | field(layer.cut.y, 1, 7);
}

std::uint16_t generateDvsRegisterDvsConf1(const DvsLayerConfig& layer)
{
    return field(layer.destinations[0].layer, 0, 4) | field(layer.destinations[1].layer, 4, 4);
}

// A fixed setting of the sensor front end, whatever the configuration.
std::uint16_t generateDvsRegisterDvsConf2(const DvsLayerConfig&) { return 0xA9; }

std::uint16_t generateDvsRegisterDvsDelay(const DvsCoreFactoryConfig& factory)
{
    return field(factory.sensor_config_timing, 0, 8);
}

std::uint16_t generateDvsRegisterSnsConf0(const DvsCoreFactoryConfig& factory)
{
    return field(factory.current_control_p3, 0, 4) | field(factory.current_control_p4, 4, 4);
}

std::uint16_t generateDvsRegisterSnsConf1(const DvsLayerConfig& layer, const DvsCoreFactoryConfig& factory)
{
    return field(factory.current_control_p5, 0, 4) | field(layer.pass_sensor_events, 4, 1) |
           field(translateDvsPooling(layer.pooling.x) >> 1, 5, 1) |
           field(translateDvsPooling(layer.pooling.y) >> 1, 6, 1);
}

std::uint16_t generateDvsRegisterSnsConf2(const DvsDebugConfig& debug) { return field(debug.dig_sensor_test, 0, 4); }

std::uint16_t generateDvsRegisterSnsConf3(const DvsCoreFactoryConfig& factory)
{
    return field(factory.current_control_p6, 0, 4) | field(factory.current_control_p7, 4, 4);
}

// The two start-up enables stand in reverse order.
std::uint16_t generateDvsRegisterSnsConf4(const DvsCoreFactoryConfig& factory, const DvsDebugConfig& debug)
{
    return field(factory.current_out1, 0, 6) | field(debug.sensorEnableStartup2, 6, 1) |
           field(debug.sensorEnableStartup1, 7, 1);
}

std::uint16_t generateDvsRegisterSnsConf5(const DvsCoreFactoryConfig& factory, const DvsDebugConfig& debug)
{
    return field(factory.current_out2, 0, 6) | field(debug.test_enable, 6, 1);
}

std::uint16_t generateDvsRegisterSnsConf6(const DvsCoreFactoryConfig& factory, const DvsDebugConfig& debug)
{
    return field(factory.current_out3, 0, 6) | field(debug.sensor_sel_pulse, 6, 1) | field(debug.sensor_pulse, 7, 1);
}

std::uint16_t generateDvsRegisterSnsConf7(const DvsCoreFactoryConfig& factory, const DvsDebugConfig& debug)
{
    return field(factory.current_out4, 0, 6) | field(debug.scan_chain_enable, 6, 1);
}

std::uint16_t generateDvsRegisterFilter0(const DvsFilterFactoryConfig& factory)
{
    return field(factory.clk_pulse_timing, 0, 6) | field(factory.read_data_ready_timing, 6, 2);
}

std::uint16_t generateDvsRegisterFilter1(DvsFilterConfig filter, const DvsFilterFactoryConfig& factory)
{
    return field(factory.clk_setup_timing, 0, 6) | field(filter.filter_bypass, 6, 1) |
           field(factory.filter_clk_enable, 7, 1);
}

std::uint16_t generateDvsRegisterFilter2(DvsFilterConfig filter) { return field(filter.threashold, 0, 8); }

std::uint16_t generateDvsRegisterFilter3(DvsFilterConfig filter) { return field(filter.threashold >> 8, 0, 8); }

// Bit 3 stays 0 between the two sizes.
std::uint16_t generateDvsRegisterFilter4(DvsFilterConfig filter, DvsFilterDebugConfig debug)
{
    return field(filter.filter_size.x, 0, 3) | field(filter.filter_size.y, 4, 3) | field(debug.monitor_enable, 7, 1);
}

std::uint16_t generateDvsRegisterFilter5(DvsFilterDebugConfig debug) { return field(debug.monitor_tag, 0, 4); }

} // namespace mirel2b::event
