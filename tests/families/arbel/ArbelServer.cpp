// arbel-test-server PUB_ENDPOINT PULL_ENDPOINT NODE_ID
//
// A server node holding the arbel fixtures of ArbelFixtures.hpp. Prints "ready <pub>
// <pull>" once bound ("*" ports resolved); SIGTERM or SIGINT closes it with status 0.
#include "ArbelFixtures.hpp"
#include "ServerMain.hpp"

int main(int argc, char** argv) { return fixtures::serveUntilSignalled(argc, argv, fixtures::populateArbel); }
