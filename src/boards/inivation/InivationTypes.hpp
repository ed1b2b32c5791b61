#pragma once
// The iniVation cameras as Python sees them: proxies of the cameras a device server holds.
#include "boards/inivation/InivationCameras.hpp"
#include "kestrum/node/TypeList.hpp"

#define INIVATION_TYPES(X)                                                                             \
    X(remote, camera::inivation::Davis)                                                                \
    X(remote, camera::inivation::DvXplorer)

KESTRUM_DECLARE_TYPES(INIVATION_TYPES);
