// Plugging an emulated corvex1 board in, in the private submodule _emulation; its
// handle comes with the list unit.
#include "corvex1/emulation/Corvex1EmulationTypes.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_FREE_FUNCTION(_emulation::plugCorvex1Board, &corvex1::emulated::plugCorvex1Board);
