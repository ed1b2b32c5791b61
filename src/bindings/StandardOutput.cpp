// The system's own lines of standard output and error, and its log, go through Python's sys.stdout
// and sys.stderr once the module is imported (and to the process's standard output and error again
// from the program's exit on: the module's base ends the routing at exit). Where Python found a
// descriptor closed at start (its sys.__stdout__ or sys.__stderr__ is None), that descriptor is
// one the program may have opened since for a file of its own: nothing goes there.
#include <iostream>

#include "kestrum/base/Log.hpp"
#include "kestrum/python/Binder.hpp"
#include "kestrum/python/StandardOutput.hpp"
#include "util/Output.hpp"

namespace {
std::streambuf* processStream(const char* name, std::ostream& stream)
{
    return pybind11::module_::import("sys").attr(name).is_none() ? nullptr : stream.rdbuf();
}

void routeToPython(pybind11::module_&)
{
    util::routeStandardOutput(&kestrum::python::pythonStandardOutput(processStream("__stdout__", std::cout)));
    std::streambuf* const standardError = processStream("__stderr__", std::cerr);
    util::routeStandardError(&kestrum::python::pythonStandardError(standardError));
    kestrum::routeLogLines(&kestrum::python::pythonLogLines(standardError));
}
} // namespace

KESTRUM_PYTHON_MODULE_HOOK("util::standardOutput", &routeToPython);
