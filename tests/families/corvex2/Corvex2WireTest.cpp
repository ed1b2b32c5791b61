// The binary form of the configuration records: byte examples and sizes, and input
// whose counts lie.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "corvex2/Corvex2TypeLists.hpp"
#include "kestrum/wire/ByteStream.hpp"
#include "kestrum/wire/LargeValue.hpp"
#include "kestrum/wire/Serialization.hpp"

KESTRUM_DECLARE_TYPES(CORVEX2_RECORD_TYPES);
KESTRUM_DECLARE_TYPES(CORVEX2_CHIP_TYPES);

using namespace corvex2;
using Bytes = std::vector<std::uint8_t>;

namespace {
template <class T>
Bytes bytesOf(const T& value)
{
    return kestrum::serializeToBuffer(value);
}

Bytes le64(std::uint64_t value)
{
    Bytes out;
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return out;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
} // namespace

TEST(Corvex2Wire, ByteExamples)
{
    Corvex2Synapse synapse;
    synapse.dendrite = Dendrite::ampa;
    synapse.stp = true;
    synapse.weight = {true, false, true, false};
    synapse.mismatchedDelay = true;
    synapse.tag = 5;
    EXPECT_EQ(bytesOf(synapse), (Bytes{0x00, 0x04, 1, 1, 0, 1, 0, 0, 1, 5, 0, 0, 0}));

    const Corvex2Destination destination{{true, true, false, false}, -1, 2, 7};
    EXPECT_EQ(bytesOf(destination), (Bytes{1, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 7, 0, 0, 0}));

    EXPECT_EQ(bytesOf(DvsMode::Davis346), (Bytes{4, 0, 0, 0}));
    EXPECT_EQ(bytesOf(ParameterType::n), (Bytes{1, 0, 0, 0}));
    EXPECT_EQ(bytesOf(BusId::sADC), (Bytes{7}));
    EXPECT_EQ(bytesOf(Corvex2ModuleConfigName::UP_TO_DOWN_CYCLES), (Bytes{3, 0}));

    ParameterMap map{{"ab", Corvex2Parameter{}}};
    EXPECT_EQ(bytesOf(map), (le64(1) + le64(2) + Bytes{0x61, 0x62} + Bytes(30, 0)));

    Corvex2Configuration empty;
    empty.chips.clear();
    EXPECT_EQ(bytesOf(empty), le64(0));

    Corvex2DvsInterface dvs;
    dvs.filter.insert({3, 1});
    dvs.filter.insert({5, 0});
    const Bytes dvsBytes = bytesOf(dvs);
    ASSERT_EQ(dvsBytes.size(), 65588u + 16);
    EXPECT_EQ(Bytes(dvsBytes.end() - 24, dvsBytes.end()),
              (le64(2) + Bytes{5, 0, 0, 0, 0, 0, 0, 0} + Bytes{3, 0, 0, 0, 1, 0, 0, 0}));
}

TEST(Corvex2Wire, Sizes)
{
    auto chip = std::make_unique<Corvex2Chip>();
    const auto mapBytes = [](const ParameterMap& map) {
        std::size_t size = 8;
        for (const auto& [name, parameter] : map) size += 8 + name.size() + 30;
        return size;
    };
    struct Case {
        const char* what;
        std::size_t size;
        std::size_t expected;
    };
    Corvex2Core emptyCore = chip->cores[0];
    emptyCore.parameters.clear();
    std::size_t maps = 0;
    for (const auto& core : chip->cores) maps += mapBytes(core.parameters) - 8;
    for (const auto* map : {&chip->globalParameters, &chip->sharedParameters01, &chip->sharedParameters23,
                            &chip->bioamps.commonParameters})
        maps += mapBytes(*map) - 8;
    for (int g = 0; g < 3; ++g) maps += mapBytes(chip->sadcGroupParameters01[g]) + mapBytes(chip->sadcGroupParameters23[g]) - 16;
    for (const auto& map : chip->bioamps.channelParameters) maps += mapBytes(map) - 8;
    Corvex2Configuration two;
    two.setNumberOfChips(2);
    const Case cases[] = {
        {"parameter", bytesOf(Corvex2Parameter{}).size(), 30},
        {"map of SOIF_GAIN_N", bytesOf(ParameterMap{{"SOIF_GAIN_N", {}}}).size(), 57},
        {"neuron", bytesOf(chip->cores[1].neurons[7]).size(), 910},
        {"neurons of a core", bytesOf(chip->cores[1].neurons).size(), 232960},
        {"core with an empty map", bytesOf(emptyCore).size(), 232999},
        {"4096 destinations", bytesOf(chip->dvsIf.pixelDestinations).size(), 65536},
        {"DVS interface", bytesOf(chip->dvsIf).size(), 65588},
        {"bio-amplifiers", bytesOf(chip->bioamps).size(), 44 + 9 * 8 + mapBytes(chip->bioamps.commonParameters) - 8 +
                                                              8 * (mapBytes(chip->bioamps.channelParameters[0]) - 8)},
        {"chip", bytesOf(*chip).size(), 997784 + maps},
        {"two chips", bytesOf(two).size(), 8 + 2 * (997784 + maps)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.size, c.expected) << c.what;
}

TEST(Corvex2Wire, ReadingKeepsTheChipsWrittenAndTheFirstOfTwoNames)
{
    Corvex2Configuration two;
    two.setNumberOfChips(2);
    two.chips[1].cores[3].neurons[200].synapses[9].tag = 1234;
    two.chips[1].dvsIf.filter.insert({9, 9});
    kestrum::Scratch<Corvex2Configuration> read;
    read->setNumberOfChips(4);
    kestrum::deserializeExactInto(bytesOf(two), *read);
    ASSERT_EQ(read->chips.size(), 2u);
    EXPECT_EQ(read->chips[1].cores[3].neurons[200].synapses[9].tag, 1234u);
    EXPECT_EQ(read->chips[1].dvsIf.filter.size(), 1u);
    std::ostringstream report;
    EXPECT_TRUE(read->validate(report)) << report.str();

    Corvex2Parameter first;
    first.coarseValue = 1;
    Corvex2Parameter second;
    second.coarseValue = 2;
    const Bytes twice = le64(2) + le64(1) + Bytes{'x'} + bytesOf(first) + le64(1) + Bytes{'x'} + bytesOf(second);
    ParameterMap map{{"old", {}}};
    kestrum::deserializeExactInto(twice, map);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at("x").coarseValue, 1u);
}

TEST(Corvex2Wire, LyingCountsAreRefusedBeforeAnythingIsBuilt)
{
    // A chip count the payload cannot hold, a map count and a filter count past the end.
    const Bytes cases[] = {
        le64(1'000'000) + Bytes(100, 0),
        le64(0xFFFFFFFFFFFFFFFF),
        le64(3) + Bytes(16, 0),
    };
    for (const Bytes& bytes : cases) {
        kestrum::Scratch<Corvex2Configuration> read;
        EXPECT_THROW(kestrum::deserializeExactInto(bytes, *read), std::exception);
    }
    ParameterMap map;
    EXPECT_THROW(kestrum::deserializeExactInto(le64(1u << 30) + le64(1) + Bytes{'x'}, map), std::exception);
    Corvex2DvsFilter filter;
    EXPECT_THROW(kestrum::deserializeExactInto(le64(1u << 30) + Bytes(8, 0), filter), std::exception);
    // A record cut short.
    Corvex2Synapse synapse;
    EXPECT_THROW(kestrum::deserializeExactInto(Bytes{0, 4, 1}, synapse), std::exception);
}
