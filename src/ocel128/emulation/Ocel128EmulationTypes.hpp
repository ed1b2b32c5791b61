#pragma once
// What the private submodule _emulation shows of an emulated ocel128 sensor.
#include "kestrum/node/TypeList.hpp"
#include "ocel128/Ocel128EventTypes.hpp" // the host's events the handle hands out
#include "ocel128/emulation/ChipHandle.hpp"

#define OCEL128_EMULATION_TYPES(X) X(local, ocel128::emulated::ChipHandle)

KESTRUM_DECLARE_TYPES(OCEL128_EMULATION_TYPES);
