#include "kestrum/python/Module.hpp"

#include <stdexcept>
#include <string>

#include "kestrum/python/Binder.hpp"
#include "kestrum/python/PythonNode.hpp"

namespace py = pybind11;

namespace kestrum::python {

void bindModuleBase(pybind11::module_& module) { bindNodeFunctions(module); }

namespace {
void bindEverything(py::module_& module)
{
    auto& binder = Binder::getInstance();
    if (!binder.registrationErrors().empty()) {
        std::string text;
        for (const auto& error : binder.registrationErrors()) text += error;
        throw std::runtime_error(text);
    }
    bindModuleBase(module);
    binder.bindModule(module);
    binder.runModuleHooks(module);
    py::print("finished bindings");
}
} // namespace

PyObject* initModule(PyModuleDef& definition, const char* name, const char* builtVersion)
{
    return createModule(definition, name, builtVersion, bindEverything);
}

} // namespace kestrum::python
