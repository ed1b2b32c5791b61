// mirel-test-server PUB_ENDPOINT PULL_ENDPOINT NODE_ID
//
// A server node whose element "events" (object 0) hands mirel event batches back:
//   row 0 echoInputs(const vector<InputEvent>&) const -> vector<InputEvent>
//   row 1 echoOutputs(const vector<OutputEvent>&) const -> vector<OutputEvent>
// Prints "ready <pub> <pull>" once bound; SIGTERM or SIGINT closes it with status 0.
#include <memory>
#include <vector>

#include "ServerMain.hpp"
#include "kestrum/meta/Meta.hpp"
#include "mirel/Event.hpp"

namespace fixtures {

struct MirelEcho {
    std::vector<mirel::event::InputEvent> echoInputs(const std::vector<mirel::event::InputEvent>& events) const
    {
        return events;
    }
    std::vector<mirel::event::OutputEvent> echoOutputs(const std::vector<mirel::event::OutputEvent>& events) const
    {
        return events;
    }
};

} // namespace fixtures

KESTRUM_METHODS(fixtures::MirelEcho, "fixtures::MirelEcho", (kestrum::Constructor<>{}),
                KESTRUM_FUNCTION(echoInputs, "events"), KESTRUM_FUNCTION(echoOutputs, "events"));

int main(int argc, char** argv)
{
    return fixtures::serveUntilSignalled(
        argc, argv, [](kestrum::Store& store) { store.insert("events", std::make_unique<fixtures::MirelEcho>()); });
}
