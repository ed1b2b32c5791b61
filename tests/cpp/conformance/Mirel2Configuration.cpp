// The configuration records in a unit of their own: the suite is heavy per record.
#include "ConformanceSuite.hpp"
#include "mirel2/Mirel2ConfigurationTypes.hpp"

KESTRUM_CONFORMANCE(Mirel2Layers, MIREL2_LAYER_TYPES);
KESTRUM_CONFORMANCE(Mirel2Configuration, MIREL2_CONFIGURATION_TYPES);
