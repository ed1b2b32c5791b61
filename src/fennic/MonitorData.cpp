/*
 * Turns one power monitor's samples into measurement events by visiting each variant and picking
 * the record that matches its type.
 */
#include "fennic/MonitorData.hpp"

#include <type_traits>

namespace fennic::event {

std::vector<Measurement> decodeMonitorData(std::uint8_t channel,
                                           const std::vector<tolvane::monitor::ina226::OutputEvent>& samples)
{
    namespace ina226 = tolvane::monitor::ina226;
    std::vector<Measurement> measurements;
    measurements.reserve(samples.size());
    for (const auto& sample : samples)
        std::visit(
            [&](const auto& s) {
                using S = std::decay_t<decltype(s)>;
                // The chain has no final else, so a sample of another kind adds nothing. Five
                // samples with two of other kinds give three measurements, within the capacity
                // reserved above.
                if constexpr (std::is_same_v<S, ina226::BusVoltageValue>)
                    measurements.emplace_back(VoltageMeasurement{channel, s.value});
                else if constexpr (std::is_same_v<S, ina226::PowerValue>)
                    measurements.emplace_back(PowerMeasurement{channel, s.value});
                else if constexpr (std::is_same_v<S, ina226::CurrentValue>)
                    measurements.emplace_back(CurrentMeasurement{channel, s.value});
            },
            sample);
    return measurements;
}

} // namespace fennic::event
