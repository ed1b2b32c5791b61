#pragma once
// The mirel chip as a family of the generic chip layer: the design's family
// (chip/mireldesign/Family.hpp) on mirel's tag, with its codec, checks and translation
// compiled once in mirel's own units.
#include "chip/mireldesign/Family.hpp"
#include "mirel/Configuration.hpp"
#include "mirel/ConfigurationTranslation.hpp"
#include "mirel/EventCodec.hpp"

namespace mirel {

using Family = chip::mireldesign::Family<Tag>;

} // namespace mirel
