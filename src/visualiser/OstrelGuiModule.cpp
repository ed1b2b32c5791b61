#include "kestrum/python/ModuleEntry.hpp"
#include "visualiser/Visualizer.hpp"

namespace py = pybind11;

namespace {

PyModuleDef moduleDefinition;

} // namespace

extern "C" PYBIND11_EXPORT PyObject* PyInit_ostrelgui()
{
    return kestrum::python::createModule(moduleDefinition, "ostrelgui", OSTREL_PYTHON_VERSION,
                                         [](py::module_& module) {
                                             // The loop never calls back into Python, so other
                                             // Python threads run meanwhile.
                                             module.def("runVisualizer", &runVisualizer,
                                                        py::call_guard<py::gil_scoped_release>());
                                         });
}
