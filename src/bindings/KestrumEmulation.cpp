// The private submodule _emulation: plugs emulated boards in and out. From there on
// a program reaches them the normal way, through the USB device list.
#include "emulation/PluggedFx3Board.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_LOCAL_TYPE(emulation::Fault);
KESTRUM_BIND_LOCAL_TYPE(emulation::PluggedFx3Board);
KESTRUM_BIND_FREE_FUNCTION(_emulation::plugFx3Board, &emulation::plugFx3Board);
KESTRUM_BIND_FREE_FUNCTION(_emulation::unplugAll, &emulation::unplugAll);
