#include <pybind11/pybind11.h>

#include <exception>

#include "kestrum/python/InterpreterCheck.hpp"
#include "visualiser/Visualizer.hpp"

namespace py = pybind11;

namespace {

PyModuleDef moduleDefinition;

} // namespace

extern "C" PYBIND11_EXPORT PyObject* PyInit_ostrelgui()
{
    if (!kestrum::python::interpreterFits(OSTREL_PYTHON_VERSION)) return nullptr;
    try {
        auto module = py::module_::create_extension_module("ostrelgui", nullptr, &moduleDefinition);
        // The loop never calls back into Python, so other Python threads run meanwhile.
        module.def("runVisualizer", &runVisualizer, py::call_guard<py::gil_scoped_release>());
        return module.release().ptr();
    } catch (py::error_already_set& e) {
        PyErr_SetString(PyExc_ImportError, e.what());
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_ImportError, e.what());
    }
    return nullptr;
}
