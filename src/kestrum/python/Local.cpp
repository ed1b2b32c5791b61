#include "kestrum/python/Local.hpp"

#include <stdexcept>
#include <typeindex>
#include <unordered_map>

namespace py = pybind11;

namespace kestrum::python {

bool checkSignals()
{
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    return false;
}

namespace Local {
namespace {
std::unordered_map<std::type_index, TypeBinder>& typeBinders()
{
    static std::unordered_map<std::type_index, TypeBinder> binders;
    return binders;
}
} // namespace

bool fileTypeBinder(const std::type_info& type, TypeBinder binder)
{
    return typeBinders().try_emplace(std::type_index(type), binder).second;
}

void bindFiled(py::module_& module, const std::type_info& type, const std::string& name, const std::string& neededBy)
{
    if (py::detail::get_type_info(type) != nullptr) return;
    const auto it = typeBinders().find(std::type_index(type));
    if (it == typeBinders().end())
        throw std::runtime_error("No Python class can be made for " + name + ", which " + neededBy +
                                 " needs: bind it in a type list");
    it->second(module);
}
} // namespace Local

} // namespace kestrum::python

namespace kestrum::python::detail {

void throwCastError(py::handle value, const std::string& expectedType, const std::string& bounds)
{
    const std::string valueType = py::str(py::type::handle_of(value));
    throw py::type_error(valueType + " could not be casted to expected type (" + expectedType + ")" + bounds);
}

void addProperty(py::handle cls, const std::string& name, py::cpp_function getter, py::cpp_function setter,
                 const char* doc)
{
    // The type pybind11's own properties have.
    py::object property = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyProperty_Type));
    py::setattr(cls, name.c_str(), property(std::move(getter), std::move(setter), py::none(), doc));
}

void addMethod(py::handle cls, const char* name, SelfFunction function)
{
    py::setattr(cls, name,
                py::cpp_function([function](py::handle self) { return function(self); }, py::name(name),
                                 py::is_method(cls), py::sibling(py::getattr(cls, name, py::none()))));
}

void addMethod(py::handle cls, const char* name, SelfTextFunction function)
{
    py::setattr(cls, name,
                py::cpp_function([function](py::handle self, const std::string& text) { function(self, text); },
                                 py::name(name), py::is_method(cls), py::sibling(py::getattr(cls, name, py::none()))));
}

void printDictionaryFailure(const char* memberName, const std::string& typeText)
{
    py::print("Failed reading dictionary member '", memberName, "'", "Value could not be casted to the expected type",
              "(", typeText, ")", " nor to a sub-dictionary.");
}

void throwEmptyRegisteredName(std::string_view typeText)
{
    throw std::invalid_argument("The type T = " + std::string(typeText) + " is registered with an empty name!" +
                                " Ensure that the correct kestrum bindings are included in the module source." +
                                " Verify the class registration and recompile the module!");
}

} // namespace kestrum::python::detail

#define KESTRUM_DETAIL_DEFINE_LOCAL_FIELDS(...) KESTRUM_DETAIL_LOCAL_FIELDS(, __VA_ARGS__)
KESTRUM_PYTHON_VALUE_TYPES(KESTRUM_DETAIL_DEFINE_LOCAL_FIELDS)
