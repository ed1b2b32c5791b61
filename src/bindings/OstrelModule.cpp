#include "kestrum/python/Module.hpp"

// Every class and function of the module reaches it through the binder registry,
// filed by the binding units linked into this module.
static PyModuleDef ostrelModuleDefinition;

extern "C" PYBIND11_EXPORT PyObject* PyInit_ostrel()
{
    return kestrum::python::initModule(ostrelModuleDefinition, "ostrel", OSTREL_PYTHON_VERSION);
}
