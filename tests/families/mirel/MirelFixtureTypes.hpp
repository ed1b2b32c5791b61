#pragma once
// mirel's fixture types that Python sees in the test build: event sources that write
// mirel batches into nodes and graphs, and the kit of the mirel kit test server, so that
// its store can be mirrored.
#include "GraphFixtures.hpp"
#include "MirelKitFixtures.hpp"
#include "kestrum/node/TypeList.hpp"
#include "mirel/MirelNodeTypes.hpp"

#define MIREL_FIXTURE_TYPES(X)                                                                         \
    X(local, fixture::EventSource<mirel::event::InputEvent>)                                           \
    X(local, fixture::EventSource<mirel::event::OutputEvent>)

#define MIREL_SERVER_FIXTURE_TYPES(X) X(remote, fixtures::MirelKit)

KESTRUM_DECLARE_TYPES(MIREL_FIXTURE_TYPES);
KESTRUM_DECLARE_TYPES(MIREL_SERVER_FIXTURE_TYPES);
