#pragma once
// Served ocel128 test objects: batches of both event variants handed back unchanged, a
// whole configuration (no store of the system holds one), and one stored value of each
// event variant; event sources on both variants for graph tests. Row and object indices
// below are what clients put in their headers.
#include <memory>
#include <vector>

#include "GraphFixtures.hpp"
#include "kestrum/meta/Meta.hpp"
#include "kestrum/node/Store.hpp"
#include "kestrum/node/TypeList.hpp"
#include "ocel128/Configuration.hpp"
#include "ocel128/Event.hpp"

namespace fixtures {

// Element "events" (object 0) of ocel128-test-server.
//   rows: 0 echoInputs(const vector<InputEvent>&) const -> vector<InputEvent>
//         1 echoOutputs(const vector<OutputEvent>&) const -> vector<OutputEvent>
struct Ocel128Echo {
    std::vector<ocel128::event::InputEvent> echoInputs(const std::vector<ocel128::event::InputEvent>& events) const
    {
        return events;
    }
    std::vector<ocel128::event::OutputEvent> echoOutputs(const std::vector<ocel128::event::OutputEvent>& events) const
    {
        return events;
    }
};

// The store of ocel128-test-server: "events" (0); "configuration" (1), a default
// configuration; "input" (2) a ReadFilterValue {3, 4}; "output" (3) a RegisterValue {5, 200}.
inline void populateOcel128(kestrum::Store& store)
{
    using namespace ocel128::event;
    store.insert("events", std::make_unique<Ocel128Echo>());
    store.insert("configuration", std::make_unique<ocel128::configuration::Ocel128Configuration>());
    store.insert("input", std::make_unique<InputEvent>(ReadFilterValue{3, 4}));
    store.insert("output", std::make_unique<OutputEvent>(RegisterValue{5, 200}));
}

} // namespace fixtures

KESTRUM_MEMBERS(fixtures::Ocel128Echo, "fixtures::Ocel128Echo", (), (kestrum::Constructor<>{}));
KESTRUM_FUNCTIONS(fixtures::Ocel128Echo, KESTRUM_FUNCTION(echoInputs, "events"),
                  KESTRUM_FUNCTION(echoOutputs, "events"));

#define OCEL128_FIXTURE_TYPES(X)                                                                       \
    X(remote, fixtures::Ocel128Echo)                                                                   \
    X(local, fixture::EventSource<ocel128::event::InputEvent>)                                         \
    X(local, fixture::EventSource<ocel128::event::OutputEvent>)

KESTRUM_DECLARE_TYPES(OCEL128_FIXTURE_TYPES);
