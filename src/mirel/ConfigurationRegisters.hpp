#pragma once
// The mirel register classes and the generators of their words from a configuration,
// with the register map of each core (the chip's register layout is shared with the
// other chips of its design).
#include "mireldesign/RegisterGenerators.hpp"
#include "mireldesign/Registers.hpp"
#include "mirel/Configuration.hpp"

namespace mirel {
namespace registers = ::mireldesign::registers;
} // namespace mirel

namespace mirel::event {
using namespace ::mireldesign::generators;
} // namespace mirel::event
