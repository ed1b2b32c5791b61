/*
 * Instantiates the conformance tests over KESTRUM_TYPES, under the prefix Kestrum.
 */
#include "ConformanceSuite.hpp"
#include "kestrum/KestrumTypes.hpp"

KESTRUM_CONFORMANCE(Kestrum, KESTRUM_TYPES);
