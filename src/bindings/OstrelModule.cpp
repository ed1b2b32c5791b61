#include <dlfcn.h>

#include "kestrum/python/Module.hpp"

// Every class and function of the module reaches it through the binder registry,
// filed by the binding units linked into this module.
static PyModuleDef ostrelModuleDefinition;

extern "C" PYBIND11_EXPORT PyObject* PyInit_ostrel()
{
    // A module loaded later over the same core (the test build's fixtures) binds the code
    // it shares with this one (inline and template functions) to this module's copies, as
    // one program would: the module and the core join the global scope.
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&PyInit_ostrel), &self) != 0 && self.dli_fname != nullptr)
        dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
    return kestrum::python::initModule(ostrelModuleDefinition, "ostrel", OSTREL_PYTHON_VERSION);
}
