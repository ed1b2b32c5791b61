#pragma once
// The fennic register classes and the generators of their words from a configuration:
// the register layout of the mirel design, on fennic's records.
#include "fennic/Configuration.hpp"
#include "mireldesign/RegisterGenerators.hpp"
#include "mireldesign/Registers.hpp"

namespace fennic {
namespace registers = ::mireldesign::registers;
} // namespace fennic

namespace fennic::event {
using namespace ::mireldesign::generators;
} // namespace fennic::event
