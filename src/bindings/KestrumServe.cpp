// The serve method of the device-server node: what a device server's own Python program
// can hold in the node's store for other processes (an event filter graph it built, and
// counters of camera or mirel2 events). A client then wires a camera's or a chip model's
// source node into them through the proxies (their rules come with the types' lists),
// since channel handles are valid only in the process that made them.
#include "camera/event/DvsEvent.hpp"
#include "device/OstrelNode.hpp"
#include "graph/EventCounterSink.hpp"
#include "graph/EventFilterGraph.hpp"
#include "kestrum/python/BindingUnit.hpp"
#include "kestrum/python/Serve.hpp"
#include "mirel2/Event.hpp"

namespace {

void bindServe(pybind11::module_&)
{
    using namespace kestrum::python;
    addServable<graph::EventFilterGraph>();
    addServable<graph::nodes::EventCounterSink<camera::event::DvsEvent>>();
    addServable<graph::nodes::EventCounterSink<mirel2::event::OutputEvent>>();
    addServable<graph::nodes::EventCounterSink<mirel2::event::InputEvent>>();

    // Runs after the node's own class is bound: its key sorts right behind it.
    const pybind11::handle node = pybind11::detail::get_type_handle(typeid(OstrelNode), false);
    if (!node) throw std::runtime_error("OstrelNode is not bound before its serve method");
    node.attr("serve") = pybind11::cpp_function(
        [](OstrelNode& self, const std::string& name, pybind11::object object) {
            return serveObject(self.store(), name, object);
        },
        pybind11::name("serve"), pybind11::is_method(node), pybind11::arg("name"), pybind11::arg("object"),
        "Holds a graph or graph node of this program in the node's store under the name, shared\n"
        "with the program, so that other processes reach it through proxies; returns its store\n"
        "reference. Served: graph.EventFilterGraph, EventCounterSink_camera_event_dvs_event,\n"
        "EventCounterSink_mirel2_event_output_event, EventCounterSink_mirel2_event_input_event.");
}

} // namespace

KESTRUM_PYTHON_BINDING(std::string(::kestrum::python::localTypeKeyPrefix) + "OstrelNode.serve", &bindServe);
