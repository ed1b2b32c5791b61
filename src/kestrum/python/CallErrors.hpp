#pragma once
// What a program catches a failed remote call by: the Python classes of the call failures whose
// kind the SDK knows (kestrum::ConnectionLost, kestrum::CallTimedOut), each also a RuntimeError,
// with the text the failure carries. An error the server answered stays a RuntimeError.
#include "kestrum/python/Pybind11.hpp"

namespace kestrum::python {

// Defines ConnectionLostError and CallTimeoutError in the module and has the failures raise
// them. After the module's other classes: those keep their order.
void defineCallErrors(pybind11::module_& module);

} // namespace kestrum::python
