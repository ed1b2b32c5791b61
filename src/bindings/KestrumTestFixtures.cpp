// Fixture records of the test build. Types are filed before the functions here,
// yet the functions are bound first. The node fixtures are the objects of the test
// server, so its store can be mirrored.
#include "GraphFixtures.hpp"
#include "Mirel2Fixtures.hpp"
#include "Mirel2KitFixtures.hpp"
#include "PythonFixtures.hpp"
#include "TestFixtures.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_TYPE(fixture::Chip);
KESTRUM_BIND_TYPE(fixture::Layer);
KESTRUM_BIND_TYPE(fixture::ConvLayer);
KESTRUM_BIND_TYPE(fixture::Network);
KESTRUM_BIND_LOCAL_TYPE(fixture::EventSource<camera::event::DvsEvent>);
KESTRUM_BIND_LOCAL_TYPE(fixture::EventSource<corvex1::Corvex1Event>);
KESTRUM_BIND_LOCAL_TYPE(fixture::EventSource<mirel2::event::InputEvent>);
KESTRUM_BIND_LOCAL_TYPE(fixture::EventSource<mirel2::event::OutputEvent>);
KESTRUM_BIND_TYPE(fixtures::Sensor);
KESTRUM_BIND_TYPE(fixtures::Widget);
KESTRUM_BIND_TYPE(fixtures::Registry);
KESTRUM_BIND_REMOTE_TYPE(fixtures::Mirel2Echo);
KESTRUM_BIND_REMOTE_TYPE(fixtures::Mirel2Kit);
KESTRUM_BIND_FREE_FUNCTION(fixture::rescale, &fixture::rescale);
KESTRUM_BIND_FREE_FUNCTION(fixture::channelName, &fixture::channelName);
KESTRUM_BIND_FREE_FUNCTION(fixture::openedDevice, &fixture::openedDevice);
KESTRUM_BIND_FREE_FUNCTION(fixture::boxedChip, &fixture::boxedChip);
KESTRUM_BIND_FREE_FUNCTION(fixture::applyNode, &fixture::applyNode);
