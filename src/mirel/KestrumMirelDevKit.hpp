#pragma once
// The mirel boards a device server holds, as Python sees them: the Opal Kelly test
// board's driver, the dev kit and its board wrapper (the chip module comes with the
// model's list).
#include "kestrum/node/TypeList.hpp"
#include "mirel/MirelDevKit.hpp"
#include "mirel/MirelNodeTypes.hpp" // what the boards lead to
#include "mirel/TestboardDriver.hpp"
#include "tolvane/TolvaneTypes.hpp"
#include "tolvane/modules/FpgaModuleTypes.hpp"

#define MIREL_BOARD_TYPES(X)                                                                           \
    X(remote, mirelDevKit::TestboardDriver<>)                                                          \
    X(remote, mirelDevKit::MirelDevKitWrapper)                                                         \
    X(remote, mirelDevKit::MirelDevKit)

KESTRUM_DECLARE_TYPES(MIREL_BOARD_TYPES);
