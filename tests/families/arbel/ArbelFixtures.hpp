#pragma once
// Served arbel test objects: batches of both event variants handed back unchanged, a
// whole configuration (no store of the system holds one) and a supply reading. Row and
// object indices below are what clients put in their headers.
#include <cstdint>
#include <memory>
#include <vector>

#include "arbel/ArbelConfigurationTypes.hpp"
#include "arbel/ArbelEventTypes.hpp"
#include "kestrum/meta/Meta.hpp"
#include "kestrum/node/Store.hpp"
#include "kestrum/node/TypeList.hpp"

namespace fixtures {

// Element "events" (object 0) of arbel-test-server.
//   rows: 0 echoInputs(const vector<InputEvent>&) const -> vector<InputEvent>
//         1 echoOutputs(const vector<OutputEvent>&) const -> vector<OutputEvent>
//         2 everyOutput() const -> vector<OutputEvent>: one of each alternative, in order
struct ArbelEcho {
    std::vector<arbel::event::InputEvent> echoInputs(const std::vector<arbel::event::InputEvent>& events) const
    {
        return events;
    }
    std::vector<arbel::event::OutputEvent> echoOutputs(const std::vector<arbel::event::OutputEvent>& events) const
    {
        return events;
    }
    // What only the chip makes (readouts): for Python to hold.
    std::vector<arbel::event::OutputEvent> everyOutput() const
    {
        using namespace arbel::event;
        return {Spike{7, 99},          Readout{{-5, 6}, 1234},   RegisterValue{24, 0x80020001},
                MemoryValue{0x100, -3}, MembranePotential{1007, -32768}, SynapticCurrent{2, 7},
                ReservoirSynapticCurrent2{3, -1}, ReservoirSpike{4, 255}, Version{1, 0}};
    }
};

// Readouts for Python, which cannot make one: a batch holding one readout.
struct ArbelReadouts {
    std::vector<arbel::event::OutputEvent> readout(const std::vector<std::int16_t>& values,
                                                   std::uint32_t timestamp) const
    {
        return {arbel::event::Readout{values, timestamp}};
    }
};

// The store of arbel-test-server: "events" (0); "configuration" (1), a default
// configuration; "measurement" (2), a PowerMeasurement {1, 0.25}.
inline void populateArbel(kestrum::Store& store)
{
    store.insert("events", std::make_unique<ArbelEcho>());
    store.insert("configuration", std::make_unique<arbel::configuration::ArbelConfiguration>());
    store.insert("measurement",
                 std::make_unique<arbel::event::Measurement>(arbel::event::PowerMeasurement{1, 0.25}));
}

} // namespace fixtures

KESTRUM_MEMBERS(fixtures::ArbelEcho, "fixtures::ArbelEcho", (), (kestrum::Constructor<>{}));
KESTRUM_FUNCTIONS(fixtures::ArbelEcho, KESTRUM_FUNCTION(echoInputs, "events"),
                  KESTRUM_FUNCTION(echoOutputs, "events"), KESTRUM_FUNCTION(everyOutput));

KESTRUM_METHODS(fixtures::ArbelReadouts, "fixtures::ArbelReadouts", (kestrum::Constructor<>{}),
                KESTRUM_FUNCTION(readout, "values", "timestamp"));

#define ARBEL_FIXTURE_TYPES(X)                                                                         \
    X(remote, fixtures::ArbelEcho)                                                                     \
    X(local, fixtures::ArbelReadouts)

KESTRUM_DECLARE_TYPES(ARBEL_FIXTURE_TYPES);
