// The private submodule _emulation: plugs emulated boards and cameras in and out. From
// there on a program reaches them the normal way, through the USB device list.
#include "emulation/EmulationTypes.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_TYPES(EMULATION_TYPES);
KESTRUM_BIND_FREE_FUNCTION(_emulation::plugFx3Board, &emulation::plugFx3Board);
KESTRUM_BIND_FREE_FUNCTION(_emulation::unplugAll, &emulation::unplugAll);
// The FX3 boot loader of a board without firmware.
KESTRUM_BIND_FREE_FUNCTION(_emulation::plugFx3BootLoader, &emulation::plugFx3BootLoader);
// iniVation cameras behind the camera library.
KESTRUM_BIND_FREE_FUNCTION(_emulation::plugCamera, &emulation::plugCamera);
KESTRUM_BIND_FREE_FUNCTION(_emulation::plugOpalKellyModule, &emulation::plugOpalKellyModule);
