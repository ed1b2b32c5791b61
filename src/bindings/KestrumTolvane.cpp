// Board-link types: the cluster and ATIS monitors, the I2C peripheral drivers and their records.
#include "kestrum/python/BindingUnit.hpp"
#include "tolvane/TolvaneTypes.hpp"

// The types to bind come as one list, TOLVANE_TYPES, so this unit names none itself. The submodule
// texts below are written by hand and name some of those types, so they have to be kept in step
// when the list changes.
KESTRUM_BIND_TYPES(TOLVANE_TYPES);

// The first argument is a path with C++ separators, while the texts spell submodules as Python
// does: tolvane::adc::ads1119 here is tolvane.adc.ads1119 there. Adjacent literals join into one
// string, so a piece that continues on the next line has to end in a space.
KESTRUM_SUBMODULE_DOC("tolvane",
                      "The boards' link and their peripherals: the link's statistics (LinkStatistics) and the records "
                      "of the boards' ADCs, DACs, power monitors and monitor modules.");
KESTRUM_SUBMODULE_DOC("tolvane::adc",
                      "The boards' ADS1119 ADC (tolvane.adc.ads1119).");
KESTRUM_SUBMODULE_DOC("tolvane::adc::ads1119",
                      "Records of the ADS1119 ADC: its configuration, input pairs, samples and register values.");
KESTRUM_SUBMODULE_DOC("tolvane::dac",
                      "The boards' DAC7678 DAC (tolvane.dac.dac7678).");
KESTRUM_SUBMODULE_DOC("tolvane::dac::dac7678",
                      "Records of the DAC7678 DAC: its register values.");
KESTRUM_SUBMODULE_DOC("tolvane::modules",
                      "Records of the boards' FPGA modules: ADC and DAC modules and the monitor modules' events.");
KESTRUM_SUBMODULE_DOC("tolvane::modules::adc",
                      "AdcSample, one sample of a board's ADC module.");
KESTRUM_SUBMODULE_DOC("tolvane::modules::dac",
                      "DacLinearChannelSpec, how a DAC module's channel maps values to codes.");
KESTRUM_SUBMODULE_DOC("tolvane::modules::events",
                      "The events of the cluster (ClusterEvent) and ATIS (AtisEvent) monitor modules.");
KESTRUM_SUBMODULE_DOC("tolvane::monitor",
                      "The boards' INA226 power monitor (tolvane.monitor.ina226).");
KESTRUM_SUBMODULE_DOC("tolvane::monitor::ina226",
                      "Records of the INA226 power monitor: its configuration and its readings (bus voltage, shunt "
                      "voltage, current, power).");
