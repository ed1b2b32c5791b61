// The chip layer's typed link-module suite for arbel, and the module's reflected table.
#include "arbel/TolvaneModule.hpp"
#include "chip/ChipSuites.hpp"
#include "kestrum/meta/Meta.hpp"

#include <string>
#include <tuple>
#include <vector>

using namespace arbel::event;

template <>
struct chiptest::Cases<arbel::Family> {
    static std::vector<InputEvent> batch()
    {
        return {Spike{1, 2}, WriteRegisterValue{3, 4}, ReadMemoryValue{0x100}, ReadReservoirSpike{5}, TriggerReadout{}};
    }
    static std::vector<InputEvent> refusedBatch() { return {Spike{1, 2}, ReadSynapticCurrent{1008}}; }
    // Spike words, the raw packets' words: a plain one, one with the ignored middle bits
    // set, every bit set.
    static std::vector<std::uint64_t> outputWords() { return {7ull << 32 | 3, 0x12345678FFFFFF01ull, ~0ull}; }
};

namespace chiptest {
INSTANTIATE_TYPED_TEST_SUITE_P(Arbel, ChipLinkModuleSuite, arbel::Family);
// The model's suite runs where the arbel model is built.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ChipModelSuite);
} // namespace chiptest

TEST(ArbelModuleTable, ReflectedRowsInTheirOrder)
{
    std::vector<std::string> names;
    std::apply([&](const auto&... f) { (names.emplace_back(f.name), ...); },
               kestrum::MetaFunctionHolder<arbel::TolvaneModule>::memberFuncs);
    EXPECT_EQ(names, (std::vector<std::string>{"read", "write", "writeSpiRaw", "assertReset", "deassertReset",
                                               "writeConfig", "checkCommunication", "droppedPackets", "shortWords",
                                               "refusedWords", "unreadPackets", "keptEventsDropped", "droppedWords",
                                               "unreadWords"}));
    EXPECT_EQ(kestrum::registeredName<arbel::TolvaneModule>(), "arbel::TolvaneModule");
}
