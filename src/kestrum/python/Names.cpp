/*
 * Splits a registered name into parts, walks or creates a submodule for each part but the last,
 * and hands back the innermost module with the last part.
 */
#include "kestrum/python/Names.hpp"

#include <algorithm>
#include <stdexcept>

namespace py = pybind11;

namespace kestrum {

std::sregex_token_iterator namespaceIterator(const std::string& text, const std::regex& separator)
{
    // The -1 selects the text between matches. The iterator refers to both arguments without
    // copying them, so they must outlive it.
    return std::sregex_token_iterator(text.begin(), text.end(), separator, -1);
}

std::vector<std::string> splitNamespaceString(const std::string& text)
{
    const std::regex separator("::", std::regex::ECMAScript);
    std::vector<std::string> parts;
    for (auto it = namespaceIterator(text, separator); it != std::sregex_token_iterator(); ++it) {
        std::string piece = it->str();
        // A leading "::" gives an empty piece.
        if (piece.empty() || piece == ":") continue;
        // Template text was split too: "a::B<c::D>" gives "a", "B_c", "D_".
        std::replace(piece.begin(), piece.end(), '<', '_');
        std::replace(piece.begin(), piece.end(), '>', '_');
        parts.push_back(std::move(piece));
    }
    return parts;
}

namespace python::Local {

std::pair<py::module_, std::string> bindingDetails(const std::string& registeredName, py::module_& module)
{
    const auto parts = splitNamespaceString(registeredName);
    // Input such as "" or "::" leaves no parts, and back() below needs one.
    if (parts.empty())
        throw std::invalid_argument("The registered name \"" + registeredName + "\" has no name part to bind!");
    py::module_ current = module;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const auto& part = parts[i];
        if (py::hasattr(current, part.c_str())) {
            py::object attribute = current.attr(part.c_str());
            // A class or function already holding this name cannot serve as a submodule.
            if (!py::isinstance<py::module_>(attribute))
                throw std::runtime_error("An invalid namespace has been bound at compile time!");
            current = py::reinterpret_borrow<py::module_>(attribute);
        } else {
            current = current.def_submodule(part.c_str());
        }
    }
    return {current, parts.back()};
}

} // namespace python::Local
} // namespace kestrum
