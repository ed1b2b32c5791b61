/*
 * Compiles the chip layer's model for mirel's family, once for all units.
 */
#include "mirel/MirelModel.hpp"

template class chip::Model<mirel::Family>;
