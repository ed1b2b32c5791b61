#pragma once
// The fennic dev kit as a device server stores it, as Python sees it: the board, and
// its chip module, which Python reaches through the board.
#include "fennic/FennicDevKit.hpp"
#include "fennic/FennicNodeTypes.hpp" // what the board leads to
#include "fennic/TolvaneModule.hpp"
#include "kestrum/node/TypeList.hpp"
#include "tolvane/TolvaneTypes.hpp" // the reader/writer and the monitor modules

#define FENNIC_KIT_TYPES(X)                                                                            \
    X(remote, fennicDevKit::TolvaneModule)                                                             \
    X(remote, fennicDevKit::FennicDevKit)

KESTRUM_DECLARE_TYPES(FENNIC_KIT_TYPES);
