#pragma once
// pybind11 as every unit of the binding layer takes it, whichever pybind11 builds the module.
#include <type_traits>

#include <pybind11/pybind11.h>

#include "kestrum/python/ArrayCaster.hpp"

#if defined(PYBIND11_HAS_NATIVE_ENUM)
namespace pybind11::detail {
// pybind11 3 hands out every enumeration value as a copy. The binding layer's enumerations are
// classes of their own (py::enum_), and a member read from a record refers to the record's field,
// as any bound class does: a value read before the field changes shows the change. The
// enumerations are cast as bound classes, as pybind11 2 casts them, through the switch that
// pybind11 3 documents for enumerations converted by another caster than its own.
template <class E>
struct type_caster_enum_type_enabled<E, std::enable_if_t<std::is_enum<E>::value>> : std::false_type {};
} // namespace pybind11::detail
#endif
