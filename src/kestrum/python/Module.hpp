#pragma once
// Entry of a module built on the binder registry.
#include <pybind11/pybind11.h>

#include "kestrum/python/ModuleEntry.hpp"

namespace kestrum::python {

// Module functions defined before any binder runs.
void bindModuleBase(pybind11::module_& module);

// Checks the interpreter, creates the module, runs every filed binder in key order
// and returns the module; on failure returns null with ImportError set.
PyObject* initModule(PyModuleDef& definition, const char* name, const char* builtVersion);

} // namespace kestrum::python
