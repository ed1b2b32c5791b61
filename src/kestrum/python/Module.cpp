#include "kestrum/python/Module.hpp"

#include <cctype>
#include <cstring>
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
    // The corvex2 DVS filter class is bound here once the corvex2 family exists.
    py::print("finished bindings");
}
} // namespace

PyObject* initModule(PyModuleDef& definition, const char* name, const char* builtVersion)
{
    if (!interpreterFits(builtVersion)) return nullptr;
    try {
        py::detail::get_internals();
        auto module = py::module_::create_extension_module(name, nullptr, &definition);
        bindEverything(module);
        return module.release().ptr();
    } catch (py::error_already_set& e) {
        PyErr_SetString(PyExc_ImportError, e.what());
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_ImportError, e.what());
    }
    return nullptr;
}

} // namespace kestrum::python
