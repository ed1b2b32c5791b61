#pragma once
// The mirel2 dev kit as a device server stores it, as Python sees it: a mother board
// whose daughter board leads on to the model and the chip module.
#include "boards/motherboard/MotherBoard.hpp"
#include "kestrum/node/TypeList.hpp"
#include "mirel2/Mirel2DaughterBoard.hpp"
#include "mirel2/Mirel2NodeTypes.hpp" // what the daughter board leads to

#define MIREL2_KIT_TYPES(X)                                                                            \
    X(remote, mirel2::Mirel2DaughterBoard)                                                             \
    X(remote, motherBoard::MotherBoard<mirel2::Mirel2DaughterBoard>)

KESTRUM_DECLARE_TYPES(MIREL2_KIT_TYPES);
