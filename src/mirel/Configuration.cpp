/*
 * Instantiates the configuration checks that the header declares extern for mirel.
 */
#include "mirel/Configuration.hpp"

template struct chip::mireldesign::Validation<mirel::Tag>;
