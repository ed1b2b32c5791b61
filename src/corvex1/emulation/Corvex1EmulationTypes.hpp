#pragma once
// What the private submodule _emulation shows of an emulated corvex1 board.
#include "corvex1/Corvex1Types.hpp" // the spikes a board is scripted with
#include "corvex1/emulation/PluggedCorvex1Board.hpp"
#include "kestrum/node/TypeList.hpp"

#define CORVEX1_EMULATION_TYPES(X)                                                                     \
    X(local, corvex1::emulated::BoardStep)                                                             \
    X(local, corvex1::emulated::PluggedCorvex1Board)

KESTRUM_DECLARE_TYPES(CORVEX1_EMULATION_TYPES);
