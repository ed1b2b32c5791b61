// Core node and store types, and the graph nodes on the visualiser's event type.
#include "graph/EventCounterSink.hpp"
#include "graph/SplittingNodeReflection.hpp"
#include "graph/ZMQStreamNodes.hpp"
#include "kestrum/BoxedPtr.hpp"
#include "kestrum/StoreRef.hpp"
#include "kestrum/python/BindingUnit.hpp"
#include "vantor/Event.hpp"

KESTRUM_BIND_TYPE(kestrum::BoxedPtr);
// What get_store_reference of a proxy returns; never a store element.
KESTRUM_BIND_LOCAL_TYPE(kestrum::StoreRef);
KESTRUM_BIND_TYPE(graph::nodes::ZMQStreamingNode<vantor::Event>);
KESTRUM_BIND_TYPE(graph::nodes::ZMQReceivingNode<vantor::Event>);
KESTRUM_BIND_TYPE(graph::nodes::EventCounterSink<vantor::Event>);
KESTRUM_BIND_TYPE(graph::nodes::SplittingNode<vantor::Event>);
