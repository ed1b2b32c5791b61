#pragma once
// corvex1's fixture types that Python sees in the test build: an event source that
// writes corvex1 batches into nodes and graphs, and a counter of them that a device
// server's program serves for its clients to wire a board's spikes into.
#include "GraphFixtures.hpp"
#include "corvex1/Corvex1Types.hpp"
#include "graph/EventCounterSink.hpp"
#include "kestrum/node/TypeList.hpp"

#define CORVEX1_FIXTURE_TYPES(X)                                                                       \
    X(local, fixture::EventSource<corvex1::Corvex1Event>)                                              \
    X(served, graph::nodes::EventCounterSink<corvex1::Corvex1Event>)

KESTRUM_DECLARE_TYPES(CORVEX1_FIXTURE_TYPES);
