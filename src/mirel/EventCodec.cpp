/*
 * Compiles mirel's codec here, the one instantiation behind the header's extern template.
 */
#include "mirel/EventCodec.hpp"

template struct chip::mireldesign::Codec<mirel::Tag>;
