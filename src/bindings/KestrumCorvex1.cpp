// Corvex1 events and the graph nodes that carry them.
#include "bindings/NodeInvokers.hpp"
#include "corvex1/Corvex1Event.hpp"
#include "graph/BufferSinkNode.hpp"
#include "graph/Corvex1Nodes.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_LOCAL_TYPE(corvex1::Corvex1Event);
KESTRUM_BIND_LOCAL_TYPE(graph::nodes::BufferSinkNode<corvex1::Corvex1Event>);
KESTRUM_BIND_LOCAL_TYPE(graph::nodes::Corvex1NeuronSelectNode<corvex1::Corvex1Event>);
