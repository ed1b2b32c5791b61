#pragma once
// Python places and names of bound items: a registered name a::b::C becomes
// class C of the nested submodule a.b.
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "kestrum/python/Pybind11.hpp"

namespace kestrum {

// The pieces of text between successive matches of separator.
std::sregex_token_iterator namespaceIterator(const std::string& text, const std::regex& separator);

// Parts of a qualified name: split at every "::" (template argument text too), empty
// and ":" pieces dropped, '<' and '>' turned into '_'.
std::vector<std::string> splitNamespaceString(const std::string& text);

namespace python::Local {
// (innermost submodule, last part) for a registered name; submodules are made on the way.
std::pair<pybind11::module_, std::string> bindingDetails(const std::string& registeredName,
                                                         pybind11::module_& module);
} // namespace python::Local

} // namespace kestrum
