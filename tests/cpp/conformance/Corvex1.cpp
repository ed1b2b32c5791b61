/*
 * Runs codec, local class, proxy and serving checks over CORVEX1_TYPES.
 */
#include "ConformanceSuite.hpp"
#include "corvex1/Corvex1Types.hpp"

KESTRUM_CONFORMANCE(Corvex1, CORVEX1_TYPES);
