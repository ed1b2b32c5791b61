#pragma once
// The graph nodes on the mirel2b event variants and the model, as Python sees them.
#include "kestrum/node/TypeList.hpp"
// The records the nodes and the model pass: their codecs are compiled where their lists
// are instantiated, not again in every unit that binds these.
#include "mirel2b/Mirel2bConfigurationTypes.hpp"
#include "mirel2b/Mirel2bEventTypes.hpp"
#include "mirel2b/Mirel2bModel.hpp"
#include "mirel2b/Mirel2bNodes.hpp"

#define MIREL2B_NODE_TYPES(X)                                                                          \
    X(local, graph::nodes::BufferSinkNode<mirel2b::event::OutputEvent>)                                \
    X(served, graph::nodes::EventCounterSink<mirel2b::event::InputEvent>)                              \
    X(served, graph::nodes::EventCounterSink<mirel2b::event::OutputEvent>)                             \
    X(local, graph::nodes::EventTypeFilterNode<mirel2b::event::OutputEvent>)                           \
    X(local, graph::nodes::MemberSelectNode<mirel2b::event::OutputEvent>)                              \
    X(remote, mirel2b::Mirel2bModel)

KESTRUM_DECLARE_TYPES(MIREL2B_NODE_TYPES);
