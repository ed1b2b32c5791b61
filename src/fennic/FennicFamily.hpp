#pragma once
// The fennic chip as a family of the generic chip layer: the design's family
// (chip/mireldesign/Family.hpp) on fennic's tag, with its codec, checks and translation
// compiled once in fennic's own units.
#include "chip/mireldesign/Family.hpp"
#include "fennic/Configuration.hpp"
#include "fennic/ConfigurationTranslation.hpp"
#include "fennic/EventCodec.hpp"

namespace fennic {

using Family = chip::mireldesign::Family<Tag>;

} // namespace fennic
