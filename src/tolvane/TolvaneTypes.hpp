#pragma once
// Board-link types as Python sees them: the cluster and ATIS monitor modules, the I2C
// peripheral drivers and their records. The drivers live inside boards: Python
// reaches them as proxies only. The reader/writer is on no list: Python reaches it
// only as the child proxy a board's "get_reader_writer" hands out, whose class is made
// from its tables when the first board's proxy class is bound.
#include "kestrum/node/TypeList.hpp"
#include "tolvane/TolvaneReaderWriter.hpp"
#include "tolvane/adc/Ads1119.hpp"
#include "tolvane/dac/Dac7678.hpp"
#include "tolvane/modules/AtisModule.hpp"
#include "tolvane/modules/Cluster.hpp"
#include "tolvane/monitor/Ina226.hpp"

// The events of an ATIS module's read and the register values of a DAC7678's read are
// local classes, so that those reads reach Python as objects.
#define TOLVANE_TYPES(X)                                                                               \
    X(both, tolvane::modules::events::ClusterEvent)                                                    \
    X(local, tolvane::modules::events::AtisEvent)                                                      \
    X(remote, tolvane::modules::cluster::Cluster)                                                      \
    X(remote, tolvane::modules::atismodule::AtisModule)                                                \
    X(both, tolvane::adc::ads1119::ChannelPair)                                                        \
    X(both, tolvane::adc::ads1119::Configuration)                                                      \
    X(both, tolvane::adc::ads1119::OutputEvent)                                                        \
    X(local, tolvane::adc::ads1119::RegisterValue)                                                     \
    X(local, tolvane::adc::ads1119::Sample)                                                            \
    X(remote, tolvane::adc::ads1119::Ads1119)                                                          \
    X(local, tolvane::dac::dac7678::RegisterValue)                                                     \
    X(remote, tolvane::dac::dac7678::Dac7678)                                                          \
    X(both, tolvane::monitor::ina226::Configuration)                                                   \
    X(both, tolvane::monitor::ina226::OutputEvent)                                                     \
    X(local, tolvane::monitor::ina226::BusVoltageValue)                                                \
    X(local, tolvane::monitor::ina226::CurrentValue)                                                   \
    X(local, tolvane::monitor::ina226::PowerValue)                                                     \
    X(local, tolvane::monitor::ina226::RegisterValue)                                                  \
    X(local, tolvane::monitor::ina226::ShuntVoltageValue)                                              \
    X(remote, tolvane::monitor::ina226::Ina226)                                                        \
    X(both, tolvane::LinkStatistics)

KESTRUM_DECLARE_TYPES(TOLVANE_TYPES);
