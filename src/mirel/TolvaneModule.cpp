#include "mirel/TolvaneModule.hpp"

template class chip::LinkModule<mirel::Family>;
template class chip::mireldesign::ChipModule<mirel::Family>;
