#pragma once
// Corvex1 events and the graph nodes that carry them, as Python sees them. The spike
// and the timestamp wrap are made by the variant's binder, under no key of their own.
#include "corvex1/Corvex1Event.hpp"
#include "corvex1/Corvex1Nodes.hpp"
#include "graph/BufferSinkNode.hpp"
#include "kestrum/node/TypeList.hpp"

#define CORVEX1_TYPES(X)                                                                               \
    X(needed, corvex1::Spike)                                                                          \
    X(needed, corvex1::TimestampWrapEvent)                                                             \
    X(both, corvex1::Corvex1Event)                                                                     \
    X(local, graph::nodes::BufferSinkNode<corvex1::Corvex1Event>)                                      \
    X(local, graph::nodes::Corvex1NeuronSelectNode<corvex1::Corvex1Event>)

KESTRUM_DECLARE_TYPES(CORVEX1_TYPES);
