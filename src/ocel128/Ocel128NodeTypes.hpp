#pragma once
// The graph nodes on the ocel128 event variants and the model, as Python sees them.
#include "kestrum/node/TypeList.hpp"
// The records the nodes and the model pass: their codecs are compiled where their lists
// are instantiated, not again in every unit that binds these.
#include "ocel128/Ocel128ConfigurationTypes.hpp"
#include "ocel128/Ocel128EventTypes.hpp"
#include "ocel128/Ocel128Model.hpp"
#include "ocel128/Ocel128Nodes.hpp"

#define OCEL128_NODE_TYPES(X)                                                                          \
    X(local, graph::nodes::BufferSinkNode<ocel128::event::OutputEvent>)                                \
    X(served, graph::nodes::EventCounterSink<ocel128::event::InputEvent>)                              \
    X(served, graph::nodes::EventCounterSink<ocel128::event::OutputEvent>)                             \
    X(local, graph::nodes::EventTypeFilterNode<ocel128::event::OutputEvent>)                           \
    X(local, graph::nodes::MemberSelectNode<ocel128::event::OutputEvent>)

// Objects of a board that a device server holds. The model's source and sink nodes file
// no binder: their proxy classes come with the model's.
#define OCEL128_DEVICE_TYPES(X) X(remote, ocel128::Ocel128Model)

KESTRUM_DECLARE_TYPES(OCEL128_NODE_TYPES);
KESTRUM_DECLARE_TYPES(OCEL128_DEVICE_TYPES);
