// corvex1-test-server PUB_ENDPOINT PULL_ENDPOINT NODE_ID
//
// A server node holding corvex1 records at the top level of its store: "core"
// (object 0), core 2 of chip 1 whose neuron 5 listens on synapse 3 to neuron 77 of
// core 1 as AMPA and whose IF_DC_P bias has coarse 7, fine 200; "group" (object 1),
// the bias group of chip 3, core 2; "neuron" (object 2), neuron 9 of chip 1, core 0;
// "synType" (object 3), a stored GABA_A. Prints "ready <pub> <pull>" once bound;
// SIGTERM or SIGINT closes it.
#include <memory>

#include "ServerMain.hpp"
#include "corvex1/Corvex1ConfigurationTypes.hpp"

namespace {
void populate(kestrum::Store& store)
{
    auto core = std::make_unique<corvex1::Corvex1Core>(1, 2);
    auto& synapse = core->neurons[5].synapses[3];
    synapse.synType = corvex1::Corvex1SynType::AMPA;
    synapse.listenNeuronId = 77;
    synapse.listenCoreId = 1;
    core->parameterGroup.paramMap.at("IF_DC_P").coarseValue = 7;
    core->parameterGroup.paramMap.at("IF_DC_P").fineValue = 200;
    store.insert("core", std::move(core));
    store.insert("group", std::make_unique<corvex1::Corvex1ParameterGroup>(3, 2));
    store.insert("neuron", std::make_unique<corvex1::Corvex1Neuron>(1, 0, 9));
    store.insert("synType", std::make_unique<corvex1::Corvex1SynType>(corvex1::Corvex1SynType::GABA_A));
}
} // namespace

int main(int argc, char** argv) { return fixtures::serveUntilSignalled(argc, argv, populate); }
