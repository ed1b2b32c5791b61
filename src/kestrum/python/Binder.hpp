#pragma once
// The registry of binding functions. Every binding unit files its functions
// while the library loads; the module entry runs them in ascending key order.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kestrum/python/Pybind11.hpp"

// Each module links the registry and its entry on its own: hidden, they are the module's.
#define KESTRUM_PYTHON_MODULE_LOCAL __attribute__((visibility("hidden")))

namespace kestrum::python {

// Key prefixes: they differ first at 'f', 'l' and 'r', so free functions are bound
// before local classes and local classes before remote rules are filed.
inline constexpr const char* freeFunctionKeyPrefix = "kestrum_bind_free_function_";
inline constexpr const char* localTypeKeyPrefix = "kestrum_bind_local_type_";
inline constexpr const char* remoteTypeKeyPrefix = "kestrum_bind_remote_type_";

class KESTRUM_PYTHON_MODULE_LOCAL Binder {
public:
    using BindingFunction = std::function<void(pybind11::module_&)>;

    static Binder& getInstance();

    // Throws std::runtime_error when the key is already filed; the first function stays.
    bool addBindingFunction(const std::string& key, BindingFunction function);

    // Runs every function in ascending key order; the first exception stops the run.
    void bindModule(pybind11::module_& module) const;

    // Registration failures seen at load time, where nothing may throw; the module
    // entry reports them as an ImportError.
    void noteRegistrationError(std::string text);
    const std::vector<std::string>& registrationErrors() const { return registrationErrors_; }

    std::vector<std::string> keys() const;

    // Functions that add what the generated bindings cannot make (a hand-made class of a
    // family): run after every binding function, in ascending key order. A key filed
    // twice is a registration error.
    bool addModuleHook(const std::string& key, BindingFunction function);
    void runModuleHooks(pybind11::module_& module) const;

private:
    std::map<std::string, BindingFunction> functions_;
    std::map<std::string, BindingFunction> hooks_;
    std::vector<std::string> registrationErrors_;
};

// Key of a free function filed under its name written as the source text of a quoted
// string: the prefix, a blank, then "\"name\"" character for character. Such keys sort
// before the bare ones (prefix directly followed by the name).
KESTRUM_PYTHON_MODULE_LOCAL std::string quotedFreeFunctionKey(const std::string& name);

// What binding units use: files the function and yields the value of the unit's flag.
KESTRUM_PYTHON_MODULE_LOCAL bool operator+(const std::string& key, Binder::BindingFunction function);

// The same for a module hook.
KESTRUM_PYTHON_MODULE_LOCAL bool fileModuleHook(const std::string& key, Binder::BindingFunction function);

// Sets the docstring of the submodule a bound namespace became ("family", "family::event").
// Throws std::runtime_error when no binder made it: a docstring that documents nothing.
KESTRUM_PYTHON_MODULE_LOCAL void documentSubmodule(pybind11::module_& module, const std::string& qualifiedName,
                                                   const char* text);

} // namespace kestrum::python

#define KESTRUM_PYTHON_CAT_(a, b) a##b
#define KESTRUM_PYTHON_CAT(a, b) KESTRUM_PYTHON_CAT_(a, b)
#define KESTRUM_PYTHON_FLAG_(COUNTER, LINE) kestrum_pybind11_binding_function_##COUNTER##_##LINE
#define KESTRUM_PYTHON_FLAG(COUNTER, LINE) KESTRUM_PYTHON_FLAG_(COUNTER, LINE)

// Files a module hook under KEY from the static initialiser of a family's unit.
#define KESTRUM_PYTHON_MODULE_HOOK(KEY, ...)                                              \
    [[maybe_unused]] static const bool KESTRUM_PYTHON_FLAG(__COUNTER__, __LINE__) =   \
        ::kestrum::python::fileModuleHook(std::string(KEY), __VA_ARGS__)

// The docstring of the submodule of a bound namespace, set once every binder has run:
//   KESTRUM_SUBMODULE_DOC("family::event", "The events of the family's chip ...");
#define KESTRUM_SUBMODULE_DOC(NAMESPACE, TEXT)                                             \
    KESTRUM_PYTHON_MODULE_HOOK("doc " NAMESPACE, [](pybind11::module_& module) {          \
        ::kestrum::python::documentSubmodule(module, NAMESPACE, TEXT);                    \
    })

// Files FUNCTION under KEY from the static initialiser of the unit.
#define KESTRUM_PYTHON_BINDING(KEY, ...)                                               \
    [[maybe_unused]] static const bool KESTRUM_PYTHON_FLAG(__COUNTER__, __LINE__) =   \
        ::kestrum::python::operator+(std::string(KEY), __VA_ARGS__)
