#pragma once
// The mirel2b test board as a device server stores it, as Python sees it: the board and
// its chip module, as proxies.
#include "kestrum/node/TypeList.hpp"
#include "mirel2b/Mirel2bNodeTypes.hpp" // what the board leads to
#include "mirel2b/Mirel2bTestboard.hpp"
#include "tolvane/TolvaneTypes.hpp" // the reader/writer and the DAC the board leads to

#define MIREL2B_BOARD_TYPES(X)                                                                         \
    X(remote, mirel2bTestboard::Mirel2bTestboard)                                                      \
    X(remote, mirel2bTestboard::TolvaneModule)

KESTRUM_DECLARE_TYPES(MIREL2B_BOARD_TYPES);
