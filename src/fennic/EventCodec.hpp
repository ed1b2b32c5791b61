#pragma once
// The fennic chip's event words: the design's codec (chip/mireldesign/EventCodec.hpp) on
// fennic's records, compiled once, in EventCodec.cpp.
#include "chip/mireldesign/EventCodec.hpp"
#include "fennic/Event.hpp"

namespace fennic::event {

using Codec = chip::mireldesign::Codec<Tag>;

} // namespace fennic::event

extern template struct chip::mireldesign::Codec<fennic::Tag>;
