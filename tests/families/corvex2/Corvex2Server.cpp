// corvex2-test-server PUB_ENDPOINT PULL_ENDPOINT NODE_ID
//
// A server node holding "chip" (object 0), a corvex2 chip whose DVS interface has a
// small filter and whose core 1 has one edited bias, and "mode" (object 1), a stored
// camera mode. Prints "ready <pub> <pull>" once bound; SIGTERM or SIGINT closes it.
#include <memory>

#include "ServerMain.hpp"
#include "corvex2/Corvex2TypeLists.hpp"

KESTRUM_DECLARE_TYPES(CORVEX2_RECORD_TYPES);
KESTRUM_DECLARE_TYPES(CORVEX2_CHIP_TYPES);

namespace {
void populate(kestrum::Store& store)
{
    auto chip = std::make_unique<corvex2::Corvex2Chip>();
    chip->dvsIf.filter.insert({3, 1});
    chip->dvsIf.filter.insert({5, 0});
    chip->dvsIf.dvsMode = corvex2::DvsMode::Davis240c;
    chip->cores[1].parameters.at("SOIF_GAIN_N").coarseValue = 4;
    chip->cores[2].neurons[7].synapses[3].tag = 99;
    store.insert("chip", std::move(chip));
    store.insert("mode", std::make_unique<corvex2::DvsMode>(corvex2::DvsMode::Davis346));
}
} // namespace

int main(int argc, char** argv) { return fixtures::serveUntilSignalled(argc, argv, populate); }
