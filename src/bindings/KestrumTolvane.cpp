// Board-link types. The reader/writer files no key: Python reaches it only as the
// child proxy a board's "get_reader_writer" hands out, whose class is made once, when
// the first board's proxy class is bound, from its tables in TolvaneReaderWriter.hpp.
#include "kestrum/python/BindingUnit.hpp"
#include "tolvane/TolvaneReaderWriter.hpp"
#include "tolvane/adc/Ads1119.hpp"
#include "tolvane/dac/Dac7678.hpp"
#include "tolvane/modules/AtisModule.hpp"
#include "tolvane/modules/Cluster.hpp"
#include "tolvane/monitor/Ina226.hpp"

// ---- The cluster and ATIS monitors, the I2C peripheral drivers and their records ----
KESTRUM_BIND_TYPE(tolvane::modules::events::ClusterEvent);
KESTRUM_BIND_REMOTE_TYPE(tolvane::modules::cluster::Cluster);
KESTRUM_BIND_REMOTE_TYPE(tolvane::modules::atismodule::AtisModule);

KESTRUM_BIND_TYPE(tolvane::adc::ads1119::ChannelPair);
KESTRUM_BIND_TYPE(tolvane::adc::ads1119::Configuration);
KESTRUM_BIND_TYPE(tolvane::adc::ads1119::OutputEvent);
KESTRUM_BIND_REMOTE_TYPE(tolvane::adc::ads1119::Ads1119);

KESTRUM_BIND_REMOTE_TYPE(tolvane::dac::dac7678::Dac7678);

KESTRUM_BIND_TYPE(tolvane::monitor::ina226::Configuration);
KESTRUM_BIND_TYPE(tolvane::monitor::ina226::OutputEvent);
KESTRUM_BIND_REMOTE_TYPE(tolvane::monitor::ina226::Ina226);

// The events of an ATIS module's read and the register values of a DAC7678's read
// have local classes of their own, so that those reads reach Python as objects.
KESTRUM_BIND_LOCAL_TYPE(tolvane::modules::events::AtisEvent);
KESTRUM_BIND_LOCAL_TYPE(tolvane::dac::dac7678::RegisterValue);

#ifdef OSTREL_TEST_FIXTURES
// The test build's link fixture board, held by kestrum-link-test-server.
#include "LinkFixtures.hpp"

KESTRUM_BIND_REMOTE_TYPE(fixtures::LinkBoard);
#endif
