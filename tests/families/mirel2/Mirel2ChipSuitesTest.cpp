// The chip layer's typed suites for mirel2: its cases, then one line per suite.
#include "chip/ChipSuites.hpp"
#include "mirel2/Mirel2Model.hpp"
#include "mirel2/TolvaneModule.hpp"

using namespace mirel2::event;

template <>
struct chiptest::Cases<mirel2::Family> {
    static std::vector<InputEvent> batch()
    {
        return {RouterEvent{2, 5, 3, 4}, RouterEvent{2, 5, 3, 5}, WriteNeuronValue{3, 0x1234, true, -2},
                WriteRegisterValue{12, 0, 14, 0x40}};
    }
    static std::vector<InputEvent> refusedBatch() { return {RouterEvent{2, 5, 3, 4}, WriteMemoryValue{0, 0, 17, 0, 0, 0}}; }
    // A spike of layer 2 with its time stamp, a DVS event, an input-interface value.
    static std::vector<std::uint64_t> outputWords()
    {
        return {10ull << 32 | 0x8050C4, 7ull << 32 | 10ull << 22 | 1ull << 14 | 3ull << 7 | 4, 11ull << 22 | 0x54321};
    }
    static mirel2::configuration::MirelConfiguration validConfiguration() { return {}; }
    static mirel2::configuration::MirelConfiguration invalidConfiguration()
    {
        mirel2::configuration::MirelConfiguration configuration;
        configuration.cnn_layers[2].destinations[1].pooling = 3;
        return configuration;
    }
};

namespace chiptest {
INSTANTIATE_TYPED_TEST_SUITE_P(Mirel2, ChipLinkModuleSuite, mirel2::Family);
INSTANTIATE_TYPED_TEST_SUITE_P(Mirel2, ChipModelSuite, mirel2::Family);
} // namespace chiptest
