#pragma once
// Served mirel2b test objects: batches of both event variants handed back unchanged,
// and one stored value of each variant; event sources on both variants for graph tests.
// Row and object indices below are what clients put in their headers.
#include <memory>
#include <vector>

#include "GraphFixtures.hpp"
#include "kestrum/meta/Meta.hpp"
#include "kestrum/node/Store.hpp"
#include "kestrum/node/TypeList.hpp"
#include "mirel2b/Event.hpp"

namespace fixtures {

// Element "events" (object 0) of mirel2b-event-test-server.
//   rows: 0 echoInputs(const vector<InputEvent>&) const -> vector<InputEvent>
//         1 echoOutputs(const vector<OutputEvent>&) const -> vector<OutputEvent>
struct Mirel2bEcho {
    std::vector<mirel2b::event::InputEvent> echoInputs(const std::vector<mirel2b::event::InputEvent>& events) const
    {
        return events;
    }
    std::vector<mirel2b::event::OutputEvent> echoOutputs(const std::vector<mirel2b::event::OutputEvent>& events) const
    {
        return events;
    }
};

// The store of mirel2b-event-test-server: "events" (0), then "input" (1) WriteFilterValue
// {1, 2, 0xBEEF} and "output" (2) FilterValueCurrent {0x1234}.
inline void populateMirel2b(kestrum::Store& store)
{
    using namespace mirel2b::event;
    store.insert("events", std::make_unique<Mirel2bEcho>());
    store.insert("input", std::make_unique<InputEvent>(WriteFilterValue{1, 2, 0xBEEF}));
    store.insert("output", std::make_unique<OutputEvent>(FilterValueCurrent{0x1234}));
}

} // namespace fixtures

KESTRUM_MEMBERS(fixtures::Mirel2bEcho, "fixtures::Mirel2bEcho", (), (kestrum::Constructor<>{}));
KESTRUM_FUNCTIONS(fixtures::Mirel2bEcho, KESTRUM_FUNCTION(echoInputs, "events"),
                  KESTRUM_FUNCTION(echoOutputs, "events"));

#define MIREL2B_FIXTURE_TYPES(X)                                                                       \
    X(remote, fixtures::Mirel2bEcho)                                                                   \
    X(local, fixture::EventSource<mirel2b::event::InputEvent>)                                         \
    X(local, fixture::EventSource<mirel2b::event::OutputEvent>)

KESTRUM_DECLARE_TYPES(MIREL2B_FIXTURE_TYPES);
