#pragma once
// What the private submodule _emulation shows of an emulated mirel2 chip.
#include "kestrum/node/TypeList.hpp"
#include "mirel2/Mirel2EventTypes.hpp" // the host's events the handle hands out
#include "mirel2/emulation/ChipHandle.hpp"

#define MIREL2_EMULATION_TYPES(X) X(local, mirel2::emulated::ChipHandle)

KESTRUM_DECLARE_TYPES(MIREL2_EMULATION_TYPES);
