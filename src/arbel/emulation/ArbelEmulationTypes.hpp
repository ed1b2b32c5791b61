#pragma once
// What the private submodule _emulation shows of an emulated arbel chip.
#include "arbel/ArbelEventTypes.hpp" // the host's events the handle hands out
#include "arbel/emulation/ChipHandle.hpp"
#include "kestrum/node/TypeList.hpp"

#define ARBEL_EMULATION_TYPES(X) X(local, arbel::emulated::ChipHandle)

KESTRUM_DECLARE_TYPES(ARBEL_EMULATION_TYPES);
