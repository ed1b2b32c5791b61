// mirel2b-event-test-server PUB_ENDPOINT PULL_ENDPOINT NODE_ID
//
// A server node holding the mirel2b fixtures of Mirel2bFixtures.hpp. Prints "ready <pub>
// <pull>" once bound ("*" ports resolved); SIGTERM or SIGINT closes it with status 0.
#include "Mirel2bFixtures.hpp"
#include "ServerMain.hpp"

int main(int argc, char** argv) { return fixtures::serveUntilSignalled(argc, argv, fixtures::populateMirel2b); }
