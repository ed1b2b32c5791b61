/*
 * Collects functions under string keys while static initialisers run, and later calls them with
 * the Python module. operator+ and fileModuleHook pass each function to the one Binder and turn a
 * duplicate key into a noted text instead of an exception. bindModule and runModuleHooks then walk
 * their own sorted maps. documentSubmodule relies on the submodules that the binders have made by
 * then.
 */
#include "kestrum/python/Binder.hpp"

#include <stdexcept>

namespace kestrum::python {

Binder& Binder::getInstance()
{
    // Made on first use, so a static initialiser of any unit finds it ready, whatever order the
    // units are initialised in.
    static Binder instance;
    return instance;
}

bool Binder::addBindingFunction(const std::string& key, BindingFunction function)
{
    if (functions_.find(key) != functions_.end())
        throw std::runtime_error("Binding function for \"" + key + "\" was already registered!\n");
    functions_.emplace(key, std::move(function));
    return true;
}

void Binder::bindModule(pybind11::module_& module) const
{
    for (const auto& [key, function] : functions_) function(module);
}

bool Binder::addModuleHook(const std::string& key, BindingFunction function)
{
    if (!hooks_.emplace(key, std::move(function)).second)
        throw std::runtime_error("Module hook \"" + key + "\" was already registered!\n");
    return true;
}

void Binder::runModuleHooks(pybind11::module_& module) const
{
    for (const auto& [key, hook] : hooks_) hook(module);
}

void Binder::noteRegistrationError(std::string text) { registrationErrors_.push_back(std::move(text)); }

std::vector<std::string> Binder::keys() const
{
    std::vector<std::string> out;
    out.reserve(functions_.size());
    for (const auto& entry : functions_) out.push_back(entry.first);
    return out;
}

std::string quotedFreeFunctionKey(const std::string& name)
{
    // For the name reset the key is the prefix, a blank and then "\"reset\"", backslashes
    // included.
    return std::string(freeFunctionKeyPrefix) + " \"\\\"" + name + "\\\"\"";
}

bool operator+(const std::string& key, Binder::BindingFunction function)
{
    auto& binder = Binder::getInstance();
    // Runs during static initialisation: an exception here would end the process
    // before Python could say why.
    try {
        return binder.addBindingFunction(key, std::move(function));
    } catch (const std::exception& e) {
        binder.noteRegistrationError(e.what());
    }
    return false;
}

void documentSubmodule(pybind11::module_& module, const std::string& qualifiedName, const char* text)
{
    pybind11::object scope = module;
    std::string::size_type start = 0;
    while (true) {
        const auto end = qualifiedName.find("::", start);
        // For "family::event" the first turn finds end 6 and takes "family"; the next starts at 8,
        // finds no separator and takes the rest, "event".
        const std::string part = qualifiedName.substr(start, end == std::string::npos ? end : end - start);
        // hasattr comes first, so a missing name ends in this error and not in Python's
        // AttributeError; a class of that name is refused as well.
        if (!pybind11::hasattr(scope, part.c_str()) ||
            !pybind11::isinstance<pybind11::module_>(scope.attr(part.c_str())))
            throw std::runtime_error("No submodule " + qualifiedName + " to document: no binder made it");
        scope = scope.attr(part.c_str());
        if (end == std::string::npos) break;
        start = end + 2;
    }
    scope.attr("__doc__") = pybind11::str(text);
}

bool fileModuleHook(const std::string& key, Binder::BindingFunction function)
{
    auto& binder = Binder::getInstance();
    try {
        return binder.addModuleHook(key, std::move(function));
    } catch (const std::exception& e) {
        binder.noteRegistrationError(e.what());
    }
    return false;
}

} // namespace kestrum::python
