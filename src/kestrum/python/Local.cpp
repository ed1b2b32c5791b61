#include "kestrum/python/Local.hpp"

#include <stdexcept>

namespace py = pybind11;

namespace kestrum::python {

bool checkSignals()
{
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    return false;
}

} // namespace kestrum::python

namespace kestrum::python::detail {

void throwCastError(py::handle value, const std::string& expectedType, const std::string& bounds)
{
    const std::string valueType = py::str(py::type::handle_of(value));
    throw py::type_error(valueType + " could not be casted to expected type (" + expectedType + ")" + bounds);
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
