// The private submodule _emulation: plugs emulated boards in and out. From there on
// a program reaches them the normal way, through the USB device list.
#include "emulation/PluggedFx3Board.hpp"
#include "emulation/PluggedCamera.hpp"
#include "emulation/PluggedFx3BootLoader.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_LOCAL_TYPE(emulation::Fault);
KESTRUM_BIND_LOCAL_TYPE(emulation::PluggedFx3Board);
KESTRUM_BIND_FREE_FUNCTION(_emulation::plugFx3Board, &emulation::plugFx3Board);
KESTRUM_BIND_FREE_FUNCTION(_emulation::unplugAll, &emulation::unplugAll);
KESTRUM_BIND_FREE_FUNCTION(_emulation::mirel2SpikeWord, &emulation::mirel2SpikeWord);
// The FX3 boot loader of a board without firmware.
KESTRUM_BIND_LOCAL_TYPE(emulation::PluggedFx3BootLoader);
KESTRUM_BIND_FREE_FUNCTION(_emulation::plugFx3BootLoader, &emulation::plugFx3BootLoader);
// iniVation cameras behind the camera library.
KESTRUM_BIND_LOCAL_TYPE(emulation::CameraModel);
KESTRUM_BIND_LOCAL_TYPE(emulation::CameraStep);
KESTRUM_BIND_LOCAL_TYPE(emulation::PluggedCamera);
KESTRUM_BIND_FREE_FUNCTION(_emulation::plugCamera, &emulation::plugCamera);

#ifdef OSTREL_TEST_FIXTURES
// The test build's board with peripherals, held by kestrum-peripheral-test-server.
#include "PeripheralFixtures.hpp"

KESTRUM_BIND_REMOTE_TYPE(fixtures::PeripheralBoard);
#endif

#include "emulation/PluggedOpalKellyModule.hpp"

KESTRUM_BIND_LOCAL_TYPE(emulation::PluggedOpalKellyModule);
KESTRUM_BIND_FREE_FUNCTION(_emulation::plugOpalKellyModule, &emulation::plugOpalKellyModule);
