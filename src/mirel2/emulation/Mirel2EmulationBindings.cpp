// The spike words a client scripts the emulated chip with, in the private submodule
// _emulation; the chip's handle comes with the list unit.
#include "kestrum/python/BindingUnit.hpp"
#include "mirel2/emulation/Mirel2EmulationTypes.hpp"

KESTRUM_BIND_FREE_FUNCTION(_emulation::mirel2SpikeWord, &chip::cnn::emulated::spikeWord,
                           KESTRUM_FUNCTION_DOC("A mirel2 chip's output word of one spike, for an emulated chip's "
                                                "play; ValueError for a field out of range."),
                           "layer", "feature", "y", "x", "timestamp");
