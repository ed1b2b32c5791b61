#pragma once
// The configuration records of a chip built on this design, written once and stamped
// into each family's namespace: the records stay distinct types of their family, with
// their family's reflected names, while validation, register words and translation
// are templates over them.
//
// A family stamps them in two steps (its own configuration header):
//
//   namespace fam::configuration {
//   #define MIRELDESIGN_ROOT FamConfiguration          // the name of the whole-chip record
//   #include "chip/mireldesign/ConfigRecords.inc"
//   }
//   #define MIRELDESIGN_NAMESPACE fam::configuration
//   #define MIRELDESIGN_NAMESPACE_TEXT "fam::configuration"
//   #define MIRELDESIGN_DVS_EXTRA_ROWS                 // rows after off_channel, or empty
//   #include "chip/mireldesign/ConfigTables.inc"
//
// MIRELDESIGN_ROOT stays defined between the two includes; ConfigTables.inc undefines
// all four.
#include <array>
#include <cstdint>

#include "kestrum/Meta.hpp"
#include "chip/mireldesign/ConfigLimits.hpp"
#include "util/Array.hpp"
#include "util/Vec2.hpp"

namespace chip::mireldesign {

// Two tensors are equal when their dimensions and values are; offsets are not compared.
template <class A>
bool sameTensor(const A& a, const A& b)
{
    return a.dimensions == b.dimensions && a.values == b.values;
}

} // namespace chip::mireldesign
