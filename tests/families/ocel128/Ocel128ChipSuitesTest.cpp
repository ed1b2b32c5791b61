// The chip layer's typed suites for ocel128: its cases, then one line per suite.
#include "chip/ChipSuites.hpp"
#include "ocel128/Ocel128Model.hpp"
#include "ocel128/TolvaneModule.hpp"

using namespace ocel128::event;

template <>
struct chiptest::Cases<ocel128::Family> {
    static std::vector<InputEvent> batch()
    {
        return {KillSensorPixel{1, 2}, WriteRegisterValue{3, 4}, ReadRegisterValue{5}, WriteFilterValue{6, 7, 8}};
    }
    static std::vector<InputEvent> refusedBatch() { return {KillSensorPixel{1, 2}, ReadFilterValue{128, 0}}; }
    // DVS words, the raw packets' words: every field set, a plain one, every bit set.
    static std::vector<std::uint64_t> outputWords()
    {
        return {305419896ull << 32 | 13ull << 24 | 1ull << 14 | 100ull << 7 | 50, 7ull << 32 | 3ull << 7 | 4, ~0ull};
    }
    static ocel128::configuration::Ocel128Configuration validConfiguration()
    {
        ocel128::configuration::Ocel128Configuration configuration;
        configuration.dvsLayer.destination = 4;
        return configuration;
    }
    static ocel128::configuration::Ocel128Configuration invalidConfiguration()
    {
        ocel128::configuration::Ocel128Configuration configuration;
        configuration.dvsLayer.pooling.x = 3;
        return configuration;
    }
};

namespace chiptest {
INSTANTIATE_TYPED_TEST_SUITE_P(Ocel128, ChipLinkModuleSuite, ocel128::Family);
INSTANTIATE_TYPED_TEST_SUITE_P(Ocel128, ChipModelSuite, ocel128::Family);
} // namespace chiptest
