// Core node and store types, the visualiser's event and the graph nodes on it, and the
// device-server node.
#include <array>
#include <string_view>

#include "bindings/NodeInvokers.hpp"
#include "device/OstrelNode.hpp"
#include "graph/BufferSinkNode.hpp"
#include "graph/EventCounterSink.hpp"
#include "graph/SplittingNodeReflection.hpp"
#include "graph/ZMQStreamNodes.hpp"
#include "kestrum/BoxedPtr.hpp"
#include "kestrum/StoreRef.hpp"
#include "kestrum/python/BindingUnit.hpp"
#include "vantor/Event.hpp"

// Opening a board waits on USB: other Python threads run meanwhile.
template <>
struct kestrum::python::LocalInvokers<OstrelNode> {
    static constexpr std::array<std::string_view, 4> names{"open_corvex2_dev_board", "open_corvex2_stack",
                                                            "open_mirel_testboard", "open_dev_kit"};

    template <class Class>
    static void define(Class& cls, std::string_view reflected, const std::string& name)
    {
        forEach(MetaFunctionHolder<OstrelNode>::memberFuncs, [&](const auto& row) {
            if (reflected == row.name) cls.def(name.c_str(), released(row.pointer));
        });
    }

private:
    template <class R, class C, class... A>
    static auto released(R (C::*method)(A...))
    {
        return [method](OstrelNode& node, A... arguments) {
            pybind11::gil_scoped_release release;
            return (node.*method)(arguments...);
        };
    }
    template <class R, class C, class... A>
    static auto released(R (C::*method)(A...) const)
    {
        return [method](const OstrelNode& node, A... arguments) {
            pybind11::gil_scoped_release release;
            return (node.*method)(arguments...);
        };
    }
};

KESTRUM_BIND_TYPE(kestrum::BoxedPtr);
// What get_store_reference of a proxy returns; never a store element.
KESTRUM_BIND_LOCAL_TYPE(kestrum::StoreRef);
KESTRUM_BIND_TYPE(graph::nodes::ZMQStreamingNode<vantor::Event>);
KESTRUM_BIND_TYPE(graph::nodes::ZMQReceivingNode<vantor::Event>);
KESTRUM_BIND_TYPE(graph::nodes::EventCounterSink<vantor::Event>);
// What a program that receives a stream keeps its events in.
KESTRUM_BIND_LOCAL_TYPE(vantor::Event);
KESTRUM_BIND_LOCAL_TYPE(graph::nodes::BufferSinkNode<vantor::Event>);
KESTRUM_BIND_TYPE(graph::nodes::SplittingNode<vantor::Event>);
KESTRUM_BIND_TYPE(OstrelNode);
