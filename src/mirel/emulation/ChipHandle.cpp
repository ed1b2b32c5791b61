#include "mirel/emulation/ChipHandle.hpp"

template class chip::mireldesign::emulated::ChipHandle<mirel::Tag>;

// The mirel dev kit's FX3 board (0x04B4:0x5BC1): the usual I2C chips and the chip at
// module 2. The fennic dev kit's board has the same ids and the same design's chip.
const ::emulation::ChipRegistration mirelDesignChips{
    {::emulation::usbProduct(mirel::emulated::Chip::VendorId, mirel::emulated::Chip::ProductId),
     {"MirelDevKit", {}, &::emulation::installChip<mirel::emulated::Chip, mirel::emulated::ChipHandle>}},
};
