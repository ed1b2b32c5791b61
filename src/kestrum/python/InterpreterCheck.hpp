#pragma once
// Both modules refuse to load into an interpreter other than the one they were built for.
#include <Python.h>

#include <cctype>
#include <cstring>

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

} // namespace kestrum::python
