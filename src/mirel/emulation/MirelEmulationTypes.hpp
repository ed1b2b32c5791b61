#pragma once
// What the private submodule _emulation shows of the emulated chip of mirel's boards.
#include "kestrum/TypeList.hpp"
#include "mireldesign/emulation/ChipHandle.hpp"

#define MIREL_EMULATION_TYPES(X) X(local, mireldesign::emulated::ChipHandle)

KESTRUM_DECLARE_TYPES(MIREL_EMULATION_TYPES);
