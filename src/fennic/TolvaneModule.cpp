/*
 * Instantiates the two module templates that the header declares extern for the fennic family.
 */
#include "fennic/TolvaneModule.hpp"

template class chip::LinkModule<fennic::Family>;
template class chip::mireldesign::ChipModule<fennic::Family>;
