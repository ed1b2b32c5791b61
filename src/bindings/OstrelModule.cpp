#include <dlfcn.h>

#include "kestrum/python/Module.hpp"

// Every class and function of the module reaches it through the binder registry,
// filed by the binding units linked into this module.
static PyModuleDef ostrelModuleDefinition;

static const char* const packageDoc =
    "The SDK of the maker's neuromorphic chips and their USB boards.\n"
    "\n"
    "A device server (OstrelNode) opens the boards and holds them; a program joins it with\n"
    "setup_local_node and reaches what it holds through proxies, a module that open_remote_node\n"
    "makes (ostrel.server, say): the device controller lists and opens the boards, each chip takes\n"
    "a configuration of records that it checks first, and the chips' events flow through graphs\n"
    "(ostrel.graph) to the program, to other programs and to the visualiser (ostrelgui).\n"
    "\n"
    "Each chip family is a submodule of its own, named as its page names it, with its\n"
    "configuration records and events; _emulation plugs in emulated boards, so that everything\n"
    "runs without hardware. help() of a class or function, dir() of a module and a record's\n"
    "to_json() show what a family offers.";

extern "C" PYBIND11_EXPORT PyObject* PyInit_ostrel()
{
    // A module loaded later over the same core (the test build's fixtures) binds the code
    // it shares with this one (inline and template functions) to this module's copies, as
    // one program would: the module and the core join the global scope.
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&PyInit_ostrel), &self) != 0 && self.dli_fname != nullptr)
        dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
    PyObject* module = kestrum::python::initModule(ostrelModuleDefinition, "ostrel", OSTREL_PYTHON_VERSION);
    if (module != nullptr && PyModule_SetDocString(module, packageDoc) != 0) Py_CLEAR(module);
    return module;
}
