#pragma once
// What the private submodule _emulation shows of the emulated corvex2 FPGA.
#include "corvex2/emulation/Corvex2FpgaHandle.hpp"
#include "kestrum/node/TypeList.hpp"

#define CORVEX2_EMULATION_TYPES(X) X(local, corvex2::emulated::Corvex2FpgaHandle)

KESTRUM_DECLARE_TYPES(CORVEX2_EMULATION_TYPES);
