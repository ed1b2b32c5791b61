// The FPGA ADC and DAC modules of the board link: their records as local classes and
// proxies, the modules themselves as proxies only (they live inside boards).
#include "kestrum/python/BindingUnit.hpp"
#include "tolvane/modules/adc/Adc.hpp"
#include "tolvane/modules/dac/Dac.hpp"

KESTRUM_BIND_TYPE(tolvane::modules::adc::AdcSample);
KESTRUM_BIND_TYPE(tolvane::modules::dac::DacLinearChannelSpec);
KESTRUM_BIND_REMOTE_TYPE(tolvane::modules::adc::Adc);
KESTRUM_BIND_REMOTE_TYPE(tolvane::modules::dac::Dac);

#ifdef OSTREL_TEST_FIXTURES
// The test build's board on an emulated Opal Kelly module, held by
// kestrum-opalkelly-test-server.
#include "OpalKellyFixtures.hpp"

KESTRUM_BIND_REMOTE_TYPE(fixtures::OpalKellyBoard);
#endif
