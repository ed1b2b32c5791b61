#pragma once
// mirel2's fixture types that Python sees in the test build: event sources that write
// mirel2 batches into nodes and graphs, and the objects of the mirel2 test servers, so
// that their stores can be mirrored.
#include "GraphFixtures.hpp"
#include "Mirel2Fixtures.hpp"
#include "Mirel2KitFixtures.hpp"
#include "kestrum/node/TypeList.hpp"
#include "mirel2/Mirel2NodeTypes.hpp"

#define MIREL2_FIXTURE_TYPES(X)                                                                        \
    X(local, fixture::EventSource<mirel2::event::InputEvent>)                                          \
    X(local, fixture::EventSource<mirel2::event::OutputEvent>)

#define MIREL2_SERVER_FIXTURE_TYPES(X)                                                                 \
    X(remote, fixtures::Mirel2Echo)                                                                    \
    X(remote, fixtures::Mirel2Kit)

KESTRUM_DECLARE_TYPES(MIREL2_FIXTURE_TYPES);
KESTRUM_DECLARE_TYPES(MIREL2_SERVER_FIXTURE_TYPES);
