#pragma once
// Archive form of arrays (binary and JSON). Include only where an instance beyond
// those compiled into Array.cpp is serialized.
#include "kestrum/wire/JsonState.hpp"
#include "util/ArrayOperations.hpp"

namespace util::tensor {

// Members in table order under their names. What is read is checked as a whole:
// an array whose dimensions, offsets and values disagree never leaves the archive.
template <class Archive, class T, std::size_t N>
void serialize(Archive& ar, Array<T, N>& array)
{
    kestrum::serializeMembers(ar, array);
    if constexpr (Archive::is_loading::value) {
        const std::string problem = detail::inconsistency(array);
        if (!problem.empty()) throw cereal::Exception(problem);
    }
}

} // namespace util::tensor
