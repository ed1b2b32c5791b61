#pragma once
// An enumeration called from Python with any number makes a value of that number, one
// that may name no enumerator. Such a value is refused where Python hands it over (a
// record's member, a constructor's argument, a proxy's write), as JSON and the wire
// refuse it: no record ever holds a value that it could not save, send or load.
#include <string>

#include "kestrum/python/Pybind11.hpp"

#include "kestrum/meta/EnumCheck.hpp"

namespace kestrum::python::detail {

// Raises ValueError ("value 7 names no enumerator of chip::Mode") for the first
// such value in `value`; nothing for other types.
template <class M>
void refuseUnnamedEnumerations(const M& value)
{
    if constexpr (holdsCheckedEnumerations<M>()) {
        const std::string error = unnamedEnumerationError(value);
        if (!error.empty()) throw pybind11::value_error(error);
    }
}

} // namespace kestrum::python::detail
