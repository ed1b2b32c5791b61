#include "kestrum/python/Module.hpp"

#include <stdexcept>
#include <string>

#include "kestrum/python/Binder.hpp"
#include "kestrum/python/CallErrors.hpp"
#include "kestrum/python/InterpreterLock.hpp"
#include "kestrum/python/Signatures.hpp"
#include "kestrum/python/StandardOutput.hpp"
#include "kestrum/python/PythonNode.hpp"

namespace py = pybind11;

namespace kestrum::python {

void bindModuleBase(pybind11::module_& module)
{
    // Registered before the node's exit hook, so it runs after it (Python runs exit handlers last
    // in, first out): what the closing node's boards print still goes through sys.stdout.
    py::module_::import("atexit").attr("register")(py::cpp_function(&endPythonStandardOutput));
    bindNodeFunctions(module);
}

namespace {
// The registry is this module's own: kestrum_module is linked into each module, hidden.
void bindFiled(py::module_& module)
{
    auto& binder = Binder::getInstance();
    if (!binder.registrationErrors().empty()) {
        std::string text;
        for (const auto& error : binder.registrationErrors()) text += error;
        throw std::runtime_error(text);
    }
    binder.bindModule(module);
    binder.runModuleHooks(module);
}

void bindEverything(py::module_& module)
{
    bindModuleBase(module);
    bindFiled(module);
    detail::keepSignatureSpellings(module);
    defineNodeExited(module);
    defineCallErrors(module);
    // The import's line, on the program's standard output. One that cannot be written (a full disk,
    // a pipe whose reader is gone) leaves the import as it is; what the program writes there later
    // meets that as Python's own writes do.
    try {
        py::print("finished bindings");
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_Exception)) throw;
    }
}
} // namespace

PyObject* initModule(PyModuleDef& definition, const char* name, const char* builtVersion)
{
    return createModule(definition, name, builtVersion, bindEverything);
}

PyObject* initModuleBeside(PyModuleDef& definition, const char* name, const char* builtVersion, const char* base)
{
    return createModule(definition, name, builtVersion, [base](py::module_& module) {
        py::module_::import(base);
        bindFiled(module);
        detail::keepSignatureSpellings(module);
    });
}

} // namespace kestrum::python
