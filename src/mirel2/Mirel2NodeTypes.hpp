#pragma once
// The graph nodes on the mirel2 event variants, the model and the chip module, as
// Python sees them.
#include "kestrum/node/TypeList.hpp"
// The records the nodes, the model and the chip module pass: their codecs are compiled
// where their lists are instantiated, not again in every unit that binds these.
#include "mirel2/Mirel2ConfigurationTypes.hpp"
#include "mirel2/Mirel2EventTypes.hpp"
#include "mirel2/Mirel2Model.hpp"
#include "mirel2/Mirel2Nodes.hpp"
#include "mirel2/TolvaneModule.hpp"

#define MIREL2_NODE_TYPES(X)                                                                           \
    X(local, graph::nodes::BufferSinkNode<mirel2::event::OutputEvent>)                                 \
    X(served, graph::nodes::EventCounterSink<mirel2::event::InputEvent>)                               \
    X(served, graph::nodes::EventCounterSink<mirel2::event::OutputEvent>)                              \
    X(local, graph::nodes::EventTypeFilterNode<mirel2::event::OutputEvent>)                            \
    X(local, graph::nodes::MemberSelectNode<mirel2::event::OutputEvent>)

// Objects of a board that a device server holds. The model's source and sink nodes
// file no binder: their proxy classes come with the model's.
#define MIREL2_DEVICE_TYPES(X)                                                                         \
    X(remote, mirel2::Mirel2Model)                                                                     \
    X(remote, mirel2::TolvaneModule)

KESTRUM_DECLARE_TYPES(MIREL2_NODE_TYPES);
KESTRUM_DECLARE_TYPES(MIREL2_DEVICE_TYPES);
