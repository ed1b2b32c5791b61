#include "mirel2b/emulation/ChipHandle.hpp"

template class chip::cnn::emulated::ChipHandle<mirel2b::emulated::Chip>;

// The mirel2b test board's FX3 board: the usual I2C chips (its rail DAC at 0x48) and the
// chip at module 2.
const ::emulation::ChipRegistration mirel2bChips{
    {::emulation::fx3ChipSet(mirel2b::emulated::Chip::ChipSetId),
     {"Mirel2bTestboard", {}, &::emulation::installChip<mirel2b::emulated::Chip, mirel2b::emulated::ChipHandle>}},
};
