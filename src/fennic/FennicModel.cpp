/*
 * Instantiates the chip model for fennic, to which the header's extern template refers.
 */
#include "fennic/FennicModel.hpp"

template class chip::Model<fennic::Family>;
