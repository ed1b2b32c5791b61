#include "kestrum/python/Module.hpp"

#include <cctype>
#include <cstring>
#include <stdexcept>
#include <string>

#include "kestrum/python/Binder.hpp"
#include "kestrum/python/PythonNode.hpp"

namespace py = pybind11;

namespace kestrum::python {

bool pythonVersionMatches(const char* interpreterVersion, const char* builtVersion)
{
    const std::size_t length = std::strlen(builtVersion);
    if (std::strncmp(interpreterVersion, builtVersion, length) != 0) return false;
    return !std::isdigit(static_cast<unsigned char>(interpreterVersion[length]));
}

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
    const char* version = Py_GetVersion();
    if (!pythonVersionMatches(version, builtVersion)) {
        PyErr_Format(PyExc_ImportError,
                     "Python version mismatch: module was compiled for Python %s, but the interpreter version is "
                     "incompatible: %s.",
                     builtVersion, version);
        return nullptr;
    }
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
