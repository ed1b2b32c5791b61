#pragma once
// The entry both modules share: they refuse to load into an interpreter other than
// the one they were built for, and a failure while filling the module is an ImportError.
#include "kestrum/python/Pybind11.hpp"

#include <cctype>
#include <cstring>
#include <exception>

namespace kestrum::python {

// The interpreter's version text fits the major.minor the module was built for when
// it starts with it and the next character is not a digit ("3.11.7 ..." fits "3.11",
// "3.110" does not).
inline bool pythonVersionMatches(const char* interpreterVersion, const char* builtVersion)
{
    const std::size_t length = std::strlen(builtVersion);
    return std::strncmp(interpreterVersion, builtVersion, length) == 0 &&
           !std::isdigit(static_cast<unsigned char>(interpreterVersion[length]));
}

// False, with ImportError set, when this interpreter is not the one built for.
inline bool interpreterFits(const char* builtVersion)
{
    const char* version = Py_GetVersion();
    if (pythonVersionMatches(version, builtVersion)) return true;
    PyErr_Format(PyExc_ImportError,
                 "Python version mismatch: module was compiled for Python %s, but the interpreter version is "
                 "incompatible: %s.",
                 builtVersion, version);
    return false;
}

// Creates the module and lets `fill` define its contents; null with ImportError set on failure.
template <class Fill>
PyObject* createModule(PyModuleDef& definition, const char* name, const char* builtVersion, Fill&& fill)
{
    if (!interpreterFits(builtVersion)) return nullptr;
    try {
        pybind11::detail::get_internals();
        auto module = pybind11::module_::create_extension_module(name, nullptr, &definition);
        fill(module);
        return module.release().ptr();
    } catch (pybind11::error_already_set& e) {
        PyErr_SetString(PyExc_ImportError, e.what());
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_ImportError, e.what());
    }
    return nullptr;
}

} // namespace kestrum::python
