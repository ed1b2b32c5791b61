#pragma once
// The corvex2 type lists as the units that bind them and check their conformance see
// them: the filter crosses to Python as its own class there, never as a Python set
// copy. Programs without Python (servers, benchmarks) declare the lists themselves from
// Corvex2TypeLists.hpp.
#include "corvex2/Corvex2TypeLists.hpp"
#include "corvex2/PyDvsFilter.hpp"

KESTRUM_DECLARE_TYPES(CORVEX2_RECORD_TYPES);
KESTRUM_DECLARE_TYPES(CORVEX2_CHIP_TYPES);
