/*
 * Provides the codec's single instantiation, which the header's extern template declaration leaves
 * to the linker.
 */
#include "fennic/EventCodec.hpp"

template struct chip::mireldesign::Codec<fennic::Tag>;
