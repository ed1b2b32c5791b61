#include <pybind11/pybind11.h>

#include <cctype>
#include <cstring>
#include <exception>

#include "visualiser/Visualizer.hpp"

namespace py = pybind11;

namespace {

// The interpreter fits when its version text starts with the major.minor built
// for and the next character is not a digit ("3.11.7" fits "3.11", "3.110" not).
bool versionMatches(const char* interpreter, const char* built)
{
    const std::size_t n = std::strlen(built);
    return std::strncmp(interpreter, built, n) == 0 && !std::isdigit(static_cast<unsigned char>(interpreter[n]));
}

PyModuleDef moduleDefinition;

} // namespace

extern "C" PYBIND11_EXPORT PyObject* PyInit_ostrelgui()
{
    const char* version = Py_GetVersion();
    if (!versionMatches(version, OSTREL_PYTHON_VERSION)) {
        PyErr_Format(PyExc_ImportError,
                     "Python version mismatch: module was compiled for Python %s, but the interpreter version is "
                     "incompatible: %s.",
                     OSTREL_PYTHON_VERSION, version);
        return nullptr;
    }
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
