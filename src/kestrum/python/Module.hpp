#pragma once
// Entry of a module built on the binder registry.
#include <pybind11/pybind11.h>

namespace kestrum::python {

// The interpreter's version text fits the major.minor the module was built for when
// it starts with it and the next character is not a digit ("3.11.7 ..." fits "3.11",
// "3.110" does not).
bool pythonVersionMatches(const char* interpreterVersion, const char* builtVersion);

// Module functions defined before any binder runs.
void bindModuleBase(pybind11::module_& module);

// Checks the interpreter, creates the module, runs every filed binder in key order
// and returns the module; on failure returns null with ImportError set.
PyObject* initModule(PyModuleDef& definition, const char* name, const char* builtVersion);

} // namespace kestrum::python
