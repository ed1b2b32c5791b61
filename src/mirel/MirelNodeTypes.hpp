#pragma once
// The graph nodes on the mirel event variants, the model and the chip module, as Python
// sees them.
#include "kestrum/node/TypeList.hpp"
// The records the nodes, the model and the chip module pass: their codecs are compiled
// where their lists are instantiated, not again in every unit that binds these.
#include "mirel/MirelConfigurationTypes.hpp"
#include "mirel/MirelEventTypes.hpp"
#include "mirel/MirelModel.hpp"
#include "mirel/MirelNodes.hpp"
#include "mirel/TolvaneModule.hpp"

#define MIREL_NODE_TYPES(X)                                                                            \
    X(local, graph::nodes::BufferSinkNode<mirel::event::OutputEvent>)                                  \
    X(served, graph::nodes::EventCounterSink<mirel::event::InputEvent>)                                \
    X(served, graph::nodes::EventCounterSink<mirel::event::OutputEvent>)                               \
    X(local, graph::nodes::EventTypeFilterNode<mirel::event::OutputEvent>)                             \
    X(local, graph::nodes::MemberSelectNode<mirel::event::OutputEvent>)

// Objects of a board that a device server holds. The model's source and sink nodes file
// no binder: their proxy classes come with the model's.
#define MIREL_DEVICE_TYPES(X)                                                                          \
    X(remote, mirel::MirelModel)                                                                       \
    X(remote, mirelDevKit::TolvaneModule)

KESTRUM_DECLARE_TYPES(MIREL_NODE_TYPES);
KESTRUM_DECLARE_TYPES(MIREL_DEVICE_TYPES);
