#pragma once
// fennic's fixture types that Python sees in the test build: event sources that write
// fennic batches into nodes and graphs.
#include "GraphFixtures.hpp"
#include "fennic/FennicNodeTypes.hpp"
#include "kestrum/node/TypeList.hpp"

#define FENNIC_FIXTURE_TYPES(X)                                                                        \
    X(local, fixture::EventSource<fennic::event::InputEvent>)                                          \
    X(local, fixture::EventSource<fennic::event::OutputEvent>)

KESTRUM_DECLARE_TYPES(FENNIC_FIXTURE_TYPES);
