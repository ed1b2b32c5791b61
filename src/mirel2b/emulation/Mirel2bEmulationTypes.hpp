#pragma once
// What the private submodule _emulation shows of an emulated mirel2b chip.
#include "kestrum/node/TypeList.hpp"
#include "mirel2b/Mirel2bEventTypes.hpp" // the host's events the handle hands out
#include "mirel2b/emulation/ChipHandle.hpp"

#define MIREL2B_EMULATION_TYPES(X) X(local, mirel2b::emulated::ChipHandle)

KESTRUM_DECLARE_TYPES(MIREL2B_EMULATION_TYPES);
