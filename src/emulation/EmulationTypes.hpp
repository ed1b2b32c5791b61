#pragma once
// What the private submodule _emulation shows of the emulated boards and cameras: the
// handles of what a program plugged in and their fault and step switches. Local
// classes only: a handle is made by a plug function, never stored or served.
#include "emulation/ChipHandle.hpp"
#include "emulation/PluggedCamera.hpp"
#include "emulation/PluggedFx3Board.hpp"
#include "emulation/PluggedFx3BootLoader.hpp"
#include "emulation/PluggedOpalKellyModule.hpp"
#include "kestrum/node/TypeList.hpp"

#define EMULATION_TYPES(X)                                                                             \
    X(local, emulation::Fault)                                                                         \
    X(local, emulation::ChipHandle)                                                                    \
    X(local, emulation::PluggedFx3Board)                                                               \
    X(local, emulation::PluggedFx3BootLoader)                                                          \
    X(local, emulation::CameraModel)                                                                   \
    X(local, emulation::CameraStep)                                                                    \
    X(local, emulation::PluggedCamera)                                                                 \
    X(local, emulation::PluggedOpalKellyModule)

KESTRUM_DECLARE_TYPES(EMULATION_TYPES);
