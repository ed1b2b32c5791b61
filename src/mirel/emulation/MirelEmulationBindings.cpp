// The output words a client scripts the emulated mirel chip with, in the private
// submodule _emulation; the handles come with the list unit.
#include "kestrum/python/BindingUnit.hpp"
#include "mirel/emulation/MirelEmulationTypes.hpp"

KESTRUM_BIND_FREE_FUNCTION(_emulation::mirelSpikeWord, &chip::mireldesign::emulated::spikeWord,
                           KESTRUM_FUNCTION_DOC("A mirel chip's output word of one spike, for an emulated chip's "
                                                "play; ValueError for a field out of range."),
                           "layer", "feature", "y", "x", "timestamp");
KESTRUM_BIND_FREE_FUNCTION(_emulation::mirelDvsWord, &chip::mireldesign::emulated::dvsWord,
                           KESTRUM_FUNCTION_DOC("A mirel chip's output word of one DVS event (polarity p), for an "
                                                "emulated chip's play; ValueError for a field out of range."),
                           "p", "y", "x", "layer", "timestamp");
