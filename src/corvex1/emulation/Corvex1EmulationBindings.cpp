// Plugging an emulated corvex1 board in, in the private submodule _emulation; its
// handle comes with the list unit.
#include "corvex1/emulation/Corvex1EmulationTypes.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_FREE_FUNCTION(_emulation::plugCorvex1Board, &corvex1::emulated::plugCorvex1Board,
                           KESTRUM_FUNCTION_DOC("Plugs an emulated corvex1 board into the emulated bus of the camera "
                                                "library; answers its handle."),
                           "serial_number");
