#pragma once
// The fennic model, the nodes of its graph and its chip module, as Python sees them.
#include "kestrum/node/TypeList.hpp"
// The records the nodes, the model and the chip module pass: their codecs are compiled
// where their lists are instantiated, not again in every unit that binds these.
#include "fennic/FennicConfigurationTypes.hpp"
#include "fennic/FennicEventTypes.hpp"
#include "fennic/FennicLayerTypes.hpp"
#include "fennic/FennicModel.hpp"
#include "fennic/FennicNodes.hpp"

// The model and its two nodes are objects of a device server; the buffer, the counters
// and the filters are made in Python, the counters also served for remote sources.
#define FENNIC_NODE_TYPES(X)                                                                           \
    X(remote, fennic::FennicModel)                                                                     \
    X(remote, graph::nodes::BasicSourceNode<fennic::event::OutputEvent>)                               \
    X(remote, graph::nodes::BasicSinkNode<fennic::event::InputEvent>)                                  \
    X(local, graph::nodes::BufferSinkNode<fennic::event::OutputEvent>)                                 \
    X(served, graph::nodes::EventCounterSink<fennic::event::OutputEvent>)                              \
    X(served, graph::nodes::EventCounterSink<fennic::event::InputEvent>)                               \
    X(local, graph::nodes::EventTypeFilterNode<fennic::event::OutputEvent>)                            \
    X(local, graph::nodes::MemberSelectNode<fennic::event::OutputEvent>)

KESTRUM_DECLARE_TYPES(FENNIC_NODE_TYPES);
