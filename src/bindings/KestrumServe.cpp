// The serve method of the device-server node: what a device server's own Python program
// can hold in the node's store for other processes (an event filter graph it built, and
// the graph nodes at its end: the `served` entries of the type lists). A client then
// wires a camera's or a chip model's source node into them through the proxies, since
// channel handles are valid only in the process that made them.
#include "deviceserver/OstrelNode.hpp"
#include "kestrum/python/BindingUnit.hpp"
#include "kestrum/python/Serve.hpp"

namespace {

void bindServe(pybind11::module_&)
{
    using namespace kestrum::python;
    // Runs after the node's own class is bound: its key sorts right behind it.
    const pybind11::handle node = pybind11::detail::get_type_handle(typeid(OstrelNode), false);
    if (!node) throw std::runtime_error("OstrelNode is not bound before its serve method");
    static std::string doc;
    doc = "Holds a graph or graph node of this program in the node's store under the name, shared\n"
          "with the program, so that other processes reach it through proxies; returns its store\n"
          "reference. Served:";
    for (const auto& name : servableNames()) doc += (doc.back() == ':' ? " " : ", ") + name;
    doc += ".";
    node.attr("serve") = pybind11::cpp_function(
        [](OstrelNode& self, const std::string& name, pybind11::object object) {
            return serveObject(self.store(), name, object);
        },
        pybind11::name("serve"), pybind11::is_method(node), pybind11::arg("name"), pybind11::arg("object"),
        doc.c_str());
}

} // namespace

KESTRUM_PYTHON_BINDING(std::string(::kestrum::python::localTypeKeyPrefix) + "OstrelNode.serve", &bindServe);
