#pragma once
// The mirel register classes and the generators of their words from a configuration,
// with the register map of each core (the chip's register layout is shared with the
// other chips of its design).
#include "chip/mireldesign/RegisterGenerators.hpp"
#include "chip/mireldesign/Registers.hpp"
#include "mirel/Configuration.hpp"

namespace mirel {
namespace registers = ::chip::mireldesign::registers;
} // namespace mirel

namespace mirel::event {
using namespace ::chip::mireldesign::generators;
} // namespace mirel::event
