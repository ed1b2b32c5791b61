// The system's own lines of standard output go through Python's sys.stdout once the module is
// imported (and to the process's standard output again from the program's exit on: the module's
// base ends the routing at exit).
#include <iostream>

#include "kestrum/python/Binder.hpp"
#include "kestrum/python/StandardOutput.hpp"
#include "util/Output.hpp"

namespace {
void routeToPython(pybind11::module_&)
{
    util::routeStandardOutput(&kestrum::python::pythonStandardOutput(std::cout.rdbuf()));
}
} // namespace

KESTRUM_PYTHON_MODULE_HOOK("util::standardOutput", &routeToPython);
