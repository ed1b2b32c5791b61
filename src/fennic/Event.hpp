#pragma once
// Everything that passes between the host and a fennic chip: the event records of the
// mirel design in this family's namespace and the two variants they travel in, with
// every member reflected (the timestamps included); and the dev kit's power-rail
// measurements.
#include <cstdint>
#include <variant>

#include "chip/mireldesign/EventRecords.hpp"

namespace fennic::event {
MIRELDESIGN_EVENT_RECORDS();
MIRELDESIGN_EVENT_VARIANTS();

// One reading of a rail's monitor: the rail's number and volts, amperes or watts. No
// equality: two readings are two events.
struct VoltageMeasurement {
    std::uint8_t channel = 0;
    double value = 0.0;
};
struct CurrentMeasurement {
    std::uint8_t channel = 0;
    double value = 0.0;
};
struct PowerMeasurement {
    std::uint8_t channel = 0;
    double value = 0.0;
};
using Measurement = std::variant<VoltageMeasurement, CurrentMeasurement, PowerMeasurement>;
} // namespace fennic::event

MIRELDESIGN_EVENT_TABLES_ALL_MEMBERS(fennic::event, "fennic::event::");

#define FENNIC_DETAIL_MEASUREMENT_TABLE(NAME)                                                          \
    KESTRUM_MEMBERS(fennic::event::NAME, "fennic::event::" #NAME, (KESTRUM_MEMBER(channel), KESTRUM_MEMBER(value)), \
                    (kestrum::Constructor<>{}))
FENNIC_DETAIL_MEASUREMENT_TABLE(VoltageMeasurement);
FENNIC_DETAIL_MEASUREMENT_TABLE(CurrentMeasurement);
FENNIC_DETAIL_MEASUREMENT_TABLE(PowerMeasurement);
#undef FENNIC_DETAIL_MEASUREMENT_TABLE
KESTRUM_VARIANT("fennic::event::Measurement", fennic::event::Measurement);
