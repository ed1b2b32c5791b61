#include "mirel2/emulation/ChipHandle.hpp"

template class chip::cnn::emulated::ChipHandle<mirel2::emulated::Chip>;

// The mirel2 dev kit's FX3 board: the usual I2C chips (its rail DAC at 0x48, its current
// ADCs at 0x4E and 0x4F) and the chip at module 2.
const ::emulation::ChipRegistration mirel2Chips{
    {::emulation::fx3ChipSet(mirel2::emulated::Chip::ChipSetId),
     {"Mirel2DevKit", {}, &::emulation::installChip<mirel2::emulated::Chip, mirel2::emulated::ChipHandle>}},
};
