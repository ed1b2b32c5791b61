#pragma once
// The ocel128 test board as a device server stores it, as Python sees it: the board,
// which leads on to the model, its source node, the link's reader/writer and the
// sensor's module.
#include "kestrum/node/TypeList.hpp"
#include "ocel128/Ocel128NodeTypes.hpp" // what the board leads to
#include "ocel128/Ocel128Testboard.hpp"
#include "tolvane/TolvaneTypes.hpp" // the reader/writer's statistics, compiled with their list

#define OCEL128_TESTBOARD_TYPES(X)                                                                     \
    X(remote, ocel128Testboard::TolvaneModule)                                                         \
    X(remote, ocel128Testboard::Ocel128Testboard)

KESTRUM_DECLARE_TYPES(OCEL128_TESTBOARD_TYPES);
