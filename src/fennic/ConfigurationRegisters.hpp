#pragma once
// The fennic register classes and the generators of their words from a configuration:
// the register layout of the mirel design, on fennic's records.
#include "fennic/Configuration.hpp"
#include "chip/mireldesign/RegisterGenerators.hpp"
#include "chip/mireldesign/Registers.hpp"

namespace fennic {
namespace registers = ::chip::mireldesign::registers;
} // namespace fennic

namespace fennic::event {
using namespace ::chip::mireldesign::generators;
} // namespace fennic::event
