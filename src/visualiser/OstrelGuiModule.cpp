/*
 * Builds the Python extension module ostrelgui: importing it calls the exported init function,
 * which passes a static definition and a callback to createModule, and the callback sets the
 * docstring and binds runVisualizer.
 */
#include "kestrum/python/ModuleEntry.hpp"
#include "visualiser/Visualizer.hpp"

namespace py = pybind11;

namespace {

// Static storage, because Python keeps a pointer to a module's definition for as long as the
// module lives.
PyModuleDef moduleDefinition;

const char* const moduleDoc =
    "The visualiser of the ostrel SDK: runVisualizer() opens its window, joins the network of\n"
    "a device server on this machine as node 3, and draws the activity plots that another\n"
    "program wires its streams into through proxies.";

const char* const runVisualizerDoc =
    "Opens the visualiser's window and draws until the window is closed or the process gets\n"
    "Ctrl-C or SIGTERM; returns 0. It joins as node 3, sending to port 33335 and listening at\n"
    "port 33336 of this machine; without a display it raises RuntimeError \"glfwInit() failed! ...\".";

} // namespace

// Python finds this function by its name: the part after PyInit_ has to equal the module name,
// ostrelgui.
extern "C" PYBIND11_EXPORT PyObject* PyInit_ostrelgui()
{
    return kestrum::python::createModule(moduleDefinition, "ostrelgui", OSTREL_PYTHON_VERSION,
                                         [](py::module_& module) {
                                             // The loop never calls back into Python, so other
                                             // Python threads run meanwhile.
                                             module.doc() = moduleDoc;
                                             module.def("runVisualizer", &runVisualizer,
                                                        py::call_guard<py::gil_scoped_release>(), runVisualizerDoc);
                                         });
}
