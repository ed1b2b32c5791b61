#pragma once
// The objects of a corvex1 board that a device server holds, as Python sees them:
// proxies of the model and, reached through it, of the board interface and the two
// generators. The model's source node files no binder: its class comes with the model's.
#include "corvex1/Corvex1ConfigurationTypes.hpp" // what the model's methods pass
#include "corvex1/Corvex1Model.hpp"
#include "corvex1/Corvex1Types.hpp"
#include "kestrum/node/TypeList.hpp"

#define CORVEX1_BOARD_TYPES(X)                                                                         \
    X(remote, corvex1::Corvex1Model)                                                                   \
    X(remote, corvex1::Corvex1Interface)                                                               \
    X(remote, corvex1::Corvex1PoissonGen)                                                              \
    X(remote, corvex1::Corvex1FpgaSpikeGen)

KESTRUM_DECLARE_TYPES(CORVEX1_BOARD_TYPES);
