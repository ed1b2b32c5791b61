// The output words a client scripts the emulated mirel chip with, in the private
// submodule _emulation; the handles come with the list unit.
#include "kestrum/python/BindingUnit.hpp"
#include "mirel/emulation/MirelEmulationTypes.hpp"

KESTRUM_BIND_FREE_FUNCTION(_emulation::mirelSpikeWord, &chip::mireldesign::emulated::spikeWord);
KESTRUM_BIND_FREE_FUNCTION(_emulation::mirelDvsWord, &chip::mireldesign::emulated::dvsWord);
