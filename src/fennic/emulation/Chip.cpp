#include "fennic/emulation/Chip.hpp"

template class chip::mireldesign::emulated::Chip<fennic::Tag>;
template class chip::mireldesign::emulated::ChipHandle<fennic::Tag>;

// The fennic dev kit's FX3 board (0x04B4:0x5BC1): the usual I2C chips and the chip at module 2.
const ::emulation::ChipRegistration fennicChips{
    {::emulation::usbProduct(fennic::emulated::Chip::VendorId, fennic::emulated::Chip::ProductId),
     {"FennicDevKit", {}, &::emulation::installChip<fennic::emulated::Chip, fennic::emulated::ChipHandle>}},
};
