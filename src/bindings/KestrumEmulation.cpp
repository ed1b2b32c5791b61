// The private submodule _emulation: plugs emulated boards in and out. From there on
// a program reaches them the normal way, through the USB device list.
#include "emulation/PluggedFx3Board.hpp"
#include "emulation/PluggedCamera.hpp"
#include "emulation/PluggedFx3BootLoader.hpp"
#include "kestrum/python/BindingUnit.hpp"

// The camera's waits let other Python threads run.
template <>
struct kestrum::python::LocalInvokers<emulation::PluggedCamera> {
    static constexpr std::array<std::string_view, 3> names{"awaitEventsDelivered", "awaitDataStops",
                                                            "awaitShutdownCalls"};

    template <class Class>
    static void define(Class& cls, std::string_view reflected, const std::string& name)
    {
        using Await = bool (emulation::PluggedCamera::*)(std::uint64_t, int) const;
        const Await method = reflected == "awaitEventsDelivered" ? &emulation::PluggedCamera::awaitEventsDelivered
                             : reflected == "awaitDataStops"     ? &emulation::PluggedCamera::awaitDataStops
                                                                 : &emulation::PluggedCamera::awaitShutdownCalls;
        cls.def(name.c_str(), [method](const emulation::PluggedCamera& camera, std::uint64_t n, int timeoutMs) {
            pybind11::gil_scoped_release release;
            return (camera.*method)(n, timeoutMs);
        });
    }
};

// The board's waits let other Python threads run.
template <>
struct kestrum::python::LocalInvokers<emulation::PluggedFx3Board> {
    static constexpr std::array<std::string_view, 3> names{"awaitI2cPackets", "awaitMonitorReceived",
                                                            "awaitMirel2InputEvents"};

    template <class Class>
    static void define(Class& cls, std::string_view reflected, const std::string& name)
    {
        using Board = emulation::PluggedFx3Board;
        if (reflected == "awaitMonitorReceived") {
            cls.def(name.c_str(), [](const Board& board, int moduleId, std::uint64_t n, int timeoutMs) {
                pybind11::gil_scoped_release release;
                return board.awaitMonitorReceived(moduleId, n, timeoutMs);
            });
            return;
        }
        using Await = bool (Board::*)(std::uint64_t, int) const;
        const Await method = reflected == "awaitI2cPackets" ? &Board::awaitI2cPackets : &Board::awaitMirel2InputEvents;
        cls.def(name.c_str(), [method](const Board& board, std::uint64_t n, int timeoutMs) {
            pybind11::gil_scoped_release release;
            return (board.*method)(n, timeoutMs);
        });
    }
};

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
