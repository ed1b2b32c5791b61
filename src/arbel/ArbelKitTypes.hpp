#pragma once
// The arbel dev kit as a device server stores it, as Python sees it: a mother board
// whose daughter board leads on to the chip's model and module, and the counter of the
// chip's output a server holds for its clients to wire the model into.
#include "arbel/ArbelDaughterBoard.hpp"
#include "arbel/ArbelEventTypes.hpp" // the codecs of what the daughter board passes
#include "arbel/ArbelNodeTypes.hpp"  // what the daughter board leads to
#include "arbel/ArbelStreamNodes.hpp"
#include "boards/motherboard/MotherBoard.hpp"
#include "graph/EventCounterSink.hpp"
#include "kestrum/node/TypeList.hpp"

#define ARBEL_KIT_TYPES(X)                                                                             \
    X(served, graph::nodes::EventCounterSink<arbel::event::OutputEvent>)                               \
    X(remote, arbel::TolvaneModule)                                                                    \
    X(remote, arbel::ArbelDaughterBoard)                                                               \
    X(remote, motherBoard::MotherBoard<arbel::ArbelDaughterBoard>)

KESTRUM_DECLARE_TYPES(ARBEL_KIT_TYPES);
