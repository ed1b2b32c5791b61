// The chip layer's typed suites for mirel: its cases, then one line per suite.
#include "chip/ChipSuites.hpp"
#include "mirel/MirelModel.hpp"
#include "mirel/TolvaneModule.hpp"

using namespace mirel::event;

template <>
struct chiptest::Cases<mirel::Family> {
    static std::vector<InputEvent> batch()
    {
        return {RouterEvent{2, 5, 3, 4}, Spike{1, 2, 3, 4, 5}, WriteNeuronValue{3, 0x1234, true, -2},
                WriteRegisterValue{12, 0, 14}, ReadMemoryValue{1, 7}};
    }
    static std::vector<InputEvent> refusedBatch() { return {RouterEvent{2, 5, 3, 4}, WriteMemoryValue{0, 0, 512}}; }
    // A spike of layer 2 with its time stamp, a DVS event, an input-interface value.
    static std::vector<std::uint64_t> outputWords()
    {
        return {10ull << 32 | 0x20050C4, 7ull << 32 | 1ull << 27 | 1ull << 24 | 1ull << 14 | 3ull << 7 | 4,
                1ull << 27 | 3ull << 24 | 0x54321};
    }
    static mirel::configuration::MirelConfiguration validConfiguration() { return {}; }
    static mirel::configuration::MirelConfiguration invalidConfiguration()
    {
        mirel::configuration::MirelConfiguration configuration;
        // Two layers feed layer 2 at feature 0: they overlap.
        for (const int source : {0, 1}) {
            auto& destination = configuration.cnn_layers[source].destinations[0];
            destination.enable = true;
            destination.layer = 2;
        }
        return configuration;
    }
};

namespace chiptest {
INSTANTIATE_TYPED_TEST_SUITE_P(Mirel, ChipLinkModuleSuite, mirel::Family);
INSTANTIATE_TYPED_TEST_SUITE_P(Mirel, ChipModelSuite, mirel::Family);
} // namespace chiptest
