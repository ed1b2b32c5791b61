// Board-link types: the cluster and ATIS monitors, the I2C peripheral drivers and their records.
#include "kestrum/python/BindingUnit.hpp"
#include "tolvane/TolvaneTypes.hpp"

KESTRUM_BIND_TYPES(TOLVANE_TYPES);
