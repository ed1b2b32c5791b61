#pragma once
// The corvex2 boards and their model as a device server holds them and Python clients
// reach them: proxies only, served from the store the boards are opened into.
#include "corvex2/Corvex2DevBoard.hpp"
#include "corvex2/Corvex2Model.hpp"
#include "corvex2/Corvex2Stack.hpp"
#include "corvex2/Corvex2TypeLists.hpp" // the records the model passes
#include "kestrum/node/TypeList.hpp"

#define CORVEX2_BOARD_TYPES(X)                                                                         \
    X(remote, corvex2::Corvex2Model)                                                                   \
    X(remote, corvex2::Corvex2DevBoard)                                                                \
    X(remote, corvex2::Corvex2Stack)

KESTRUM_DECLARE_TYPES(CORVEX2_BOARD_TYPES);
