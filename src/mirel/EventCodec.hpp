#pragma once
// The mirel chip's event words: the design's codec (chip/mireldesign/EventCodec.hpp) on
// mirel's records, compiled once, in EventCodec.cpp.
#include "chip/mireldesign/EventCodec.hpp"
#include "mirel/Event.hpp"

namespace mirel::event {

using Codec = chip::mireldesign::Codec<Tag>;

} // namespace mirel::event

extern template struct chip::mireldesign::Codec<mirel::Tag>;
