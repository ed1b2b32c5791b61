// The mirel2 layer records: the CNN and DVS layers, their destinations and shapes, and
// the readout.
#include "kestrum/python/BindingUnit.hpp"
#include "mirel2/Mirel2ConfigurationTypes.hpp"

KESTRUM_BIND_TYPES(MIREL2_LAYER_TYPES);
