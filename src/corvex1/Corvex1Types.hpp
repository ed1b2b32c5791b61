#pragma once
// Corvex1 events and the graph nodes that carry them, as Python sees them.
#include "corvex1/Corvex1Event.hpp"
#include "graph/BufferSinkNode.hpp"
#include "corvex1/Corvex1Nodes.hpp"
#include "kestrum/TypeList.hpp"

#define CORVEX1_TYPES(X)                                                                               \
    X(local, corvex1::Spike)                                                                           \
    X(local, corvex1::TimestampWrapEvent)                                                              \
    X(local, corvex1::Corvex1Event)                                                                    \
    X(local, graph::nodes::BufferSinkNode<corvex1::Corvex1Event>)                                      \
    X(local, graph::nodes::Corvex1NeuronSelectNode<corvex1::Corvex1Event>)

KESTRUM_DECLARE_TYPES(CORVEX1_TYPES);
