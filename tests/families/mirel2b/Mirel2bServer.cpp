// mirel2b-test-server PUB_ENDPOINT PULL_ENDPOINT NODE_ID
//
// A server node holding the mirel2b configuration fixtures of
// Mirel2bConfigurationFixtures.hpp. Prints "ready <pub> <pull>" once bound; SIGTERM or
// SIGINT closes it with status 0.
#include "Mirel2bConfigurationFixtures.hpp"
#include "ServerMain.hpp"

int main(int argc, char** argv)
{
    return fixtures::serveUntilSignalled(argc, argv, fixtures::populateMirel2bConfigurations);
}
