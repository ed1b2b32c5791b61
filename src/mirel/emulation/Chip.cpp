#include "mirel/emulation/Chip.hpp"

template class chip::mireldesign::emulated::Chip<mirel::Tag>;
