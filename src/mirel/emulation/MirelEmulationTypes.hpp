#pragma once
// What the private submodule _emulation shows of the emulated chips of mirel's boards.
#include "kestrum/node/TypeList.hpp"
#include "mirel/emulation/ChipHandle.hpp"
#include "mirel/emulation/TestBoard.hpp"

#define MIREL_EMULATION_TYPES(X)                                                                       \
    X(local, mirel::emulated::ChipHandle)                                                        \
    X(local, mirel::emulated::TestBoardHandle)

KESTRUM_DECLARE_TYPES(MIREL_EMULATION_TYPES);
