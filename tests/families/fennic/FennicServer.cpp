// fennic-test-server PUB_ENDPOINT PULL_ENDPOINT NODE_ID
//
// A server node whose element "events" (object 0) hands fennic batches back:
//   row 0 echoInputs, row 1 echoOutputs, row 2 echoMeasurements.
// Prints "ready <pub> <pull>" once bound; SIGTERM or SIGINT closes it with status 0.
#include <memory>

#include "FennicEcho.hpp"
#include "ServerMain.hpp"

int main(int argc, char** argv)
{
    return fixtures::serveUntilSignalled(
        argc, argv, [](kestrum::Store& store) { store.insert("events", std::make_unique<fixtures::FennicEcho>()); });
}
