/*
 * Hands each batch back as an equal copy, with one method per fennic variant, and registers the
 * three methods for reflection so that they can be called by name. The struct holds no state, so
 * one call cannot influence the next.
 */
#pragma once
// The element of fennic-test-server: hands batches of each fennic variant back.
#include <vector>

#include "fennic/Event.hpp"
#include "kestrum/meta/Meta.hpp"

namespace fixtures {

struct FennicEcho {
    std::vector<fennic::event::InputEvent> echoInputs(const std::vector<fennic::event::InputEvent>& events) const
    {
        return events;
    }
    std::vector<fennic::event::OutputEvent> echoOutputs(const std::vector<fennic::event::OutputEvent>& events) const
    {
        return events;
    }
    std::vector<fennic::event::Measurement> echoMeasurements(
        const std::vector<fennic::event::Measurement>& measurements) const
    {
        return measurements;
    }
};

} // namespace fixtures

// FennicRemoteTest looks these names up as strings, so a renamed method breaks there at run time.
KESTRUM_METHODS(fixtures::FennicEcho, "fixtures::FennicEcho", (kestrum::Constructor<>{}),
                KESTRUM_FUNCTION(echoInputs, "events"), KESTRUM_FUNCTION(echoOutputs, "events"),
                KESTRUM_FUNCTION(echoMeasurements, "measurements"));
