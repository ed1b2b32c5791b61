#pragma once
// One spelling of the module's signatures, whichever pybind11 builds it.
#include <string>

#include "kestrum/python/Pybind11.hpp"

namespace kestrum::python::detail {

// pybind11 3 writes a signature's types as typing's protocols and collections.abc's types
// ("typing.SupportsInt | typing.SupportsIndex", "collections.abc.Sequence[...]", "A | B",
// "X | None") and marks positional-only parameters ("/"). The module's signatures, and the
// argument errors that list them, keep pybind11 2's spellings ("int", "list[...]",
// "Union[A, B]", "Optional[X]"). Rewrites every function of the scope so: a module with its
// submodules, a class with its nested classes, or one function. Nothing to do under pybind11 2.
void keepSignatureSpellings(pybind11::handle scope);

// One signature's text, "name(parameters) -> result" or "(parameters) -> result", so rewritten.
std::string signatureAsBefore(const std::string& signature);

} // namespace kestrum::python::detail
