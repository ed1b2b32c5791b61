/*
 * Runs the conformance suite over the util type list.
 */
#include "ConformanceSuite.hpp"
#include "util/UtilTypes.hpp"

KESTRUM_CONFORMANCE(Util, UTIL_TYPES);
