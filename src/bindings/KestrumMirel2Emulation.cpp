// The emulated mirel2 chip in the private submodule _emulation: its handle, and the
// spike words a client scripts it with.
#include "kestrum/python/BindingUnit.hpp"
#include "mirel2/emulation/Mirel2EmulationTypes.hpp"

KESTRUM_BIND_TYPES(MIREL2_EMULATION_TYPES);
KESTRUM_BIND_FREE_FUNCTION(_emulation::mirel2SpikeWord, &mirel2::emulated::spikeWord);
