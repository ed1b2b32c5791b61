#pragma once
// Entry of a module built on the binder registry.
#include "kestrum/python/Pybind11.hpp"

#include "kestrum/python/Binder.hpp"
#include "kestrum/python/ModuleEntry.hpp"

namespace kestrum::python {

// Module functions defined before any binder runs.
KESTRUM_PYTHON_MODULE_LOCAL void bindModuleBase(pybind11::module_& module);

// Checks the interpreter, creates the module, runs every filed binder in key order
// and returns the module; on failure returns null with ImportError set.
KESTRUM_PYTHON_MODULE_LOCAL PyObject* initModule(PyModuleDef& definition, const char* name, const char* builtVersion);

// A module of further types beside the module `base`: imports base first, so that the
// classes base binds are there for its own to refer to, then runs only its own binders
// and hooks. It defines no node functions: the interpreter's node is base's.
KESTRUM_PYTHON_MODULE_LOCAL PyObject* initModuleBeside(PyModuleDef& definition, const char* name, const char* builtVersion,
                                                     const char* base);

} // namespace kestrum::python
