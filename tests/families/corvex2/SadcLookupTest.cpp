// The SADC channel lookups: every mapping, the misses, and the name map's one fill.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "corvex2/SadcLookup.hpp"

using namespace corvex2;

// First in this executable's run order: a bad core before any valid one leaves the map
// empty; concurrent first calls then fill it once.
TEST(SadcLookup, AFirstCallWithABadCoreLeavesTheMapEmptyAndConcurrentFirstCallsFillIt)
{
    EXPECT_EQ(sadcLookupAerAddress("SOIF_MEM", 7), NoSadcChannel);
    EXPECT_TRUE(nonNccfNameToEnBitsMap().empty());

    std::vector<std::thread> threads;
    std::vector<std::uint32_t> answers(8);
    for (std::size_t t = 0; t < answers.size(); ++t)
        threads.emplace_back([&answers, t] { answers[t] = sadcLookupAerAddress("SOHO_DEGAIN", t % 4); });
    for (auto& thread : threads) thread.join();
    for (std::size_t t = 0; t < answers.size(); ++t) {
        const std::uint32_t core = t % 4;
        EXPECT_EQ(answers[t], 29 + core % 2 + (core >= 2 ? 32 : 0)) << t;
    }
    EXPECT_EQ(nonNccfNameToEnBitsMap().size(), 14u);
}

TEST(SadcLookup, PerCoreSignals)
{
    struct Case {
        const char* name;
        std::uint32_t core;
        std::uint32_t channel;
    };
    const Case cases[] = {
        {"SOIF_MEM", 0, 1},       {"SOIF_MEM", 1, 2},     {"SOIF_MEM", 2, 33},       {"SOIF_MEM", 3, 34},
        {"SOHO_DEGAIN", 3, 62},   {"SY_W42", 0, 23},      {"DESC_IDPI", 2, 52},      {"SOIF_REFRACTORY", 1, 4},
        {"SOIF_MEM", 4, NoSadcChannel}, {"soif_mem", 0, NoSadcChannel}, {"SOIF_MEM ", 0, NoSadcChannel},
        {"NCCF_EXTIN_VI", 0, NoSadcChannel},
    };
    for (const Case& c : cases) EXPECT_EQ(sadcLookupAerAddress(c.name, c.core), c.channel) << c.name << " " << c.core;
    // The found channel is described as the opposite half's core.
    EXPECT_STREQ(getSadcDescription(sadcLookupAerAddress("SOIF_MEM", 0)), "Core2 SOIF_MEM");
}

TEST(SadcLookup, NccfSignals)
{
    struct Case {
        const char* name;
        std::uint32_t group;
        ParamGen generator;
        std::uint32_t channel;
    };
    const Case cases[] = {
        {"NCCF_EXTIN_VI", 0, ParamGen::PG1, 0},
        {"NCCF_EXTIN_VI", 0, ParamGen::PG0, 32},
        {"NCCF_EXTIN_VI", 2, ParamGen::PG0, 63},
        {"NCCF_EXTIN_VI", 2, ParamGen::PG1, 31},
        {"NCCF_EXTIN_VI", 1, ParamGen::PG1, NoSadcChannel},
        {"NCCF_EXTIN_VI", 0, ParamGen::PG2, NoSadcChannel},
        {"NCCF_CAL_REFBIAS_V", 1, ParamGen::PG1, 5},
        {"NCCF_CAL_REFBIAS_V", 2, ParamGen::PG0, 54},
        {"NCCF_CAL_REFBIAS_V", 0, ParamGen::PG0, NoSadcChannel},
        {"NCCF_CAL_REFBIAS_V", 3, ParamGen::PG0, NoSadcChannel},
        {"SOIF_MEM", 0, ParamGen::PG0, NoSadcChannel},
        {"NCCF_EXTIN_VI", 0, static_cast<ParamGen>(9), NoSadcChannel},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sadcLookupAerAddressNccf(c.name, c.group, c.generator), c.channel)
            << c.name << " " << c.group << " " << static_cast<int>(c.generator);
}

TEST(SadcLookup, Descriptions)
{
    EXPECT_STREQ(getSadcDescription(0), "NCCF_EXTIN_VI group 0 PG1");
    EXPECT_STREQ(getSadcDescription(32), "NCCF_EXTIN_VI group0 PG0");
    EXPECT_STREQ(getSadcDescription(63), "NCCF_EXTIN_VI group2 PG0");
    EXPECT_STREQ(getSadcDescription(22), "NCCF_CAL_REFBIAS_V group2 PG1");
    EXPECT_STREQ(getSadcDescription(62), "Core1 SOHO_DEGAIN");
    EXPECT_EQ(getSadcDescription(64), nullptr);
    EXPECT_EQ(getSadcDescription(0xFFFFFFFF), nullptr);
    // Every per-core signal of every core lands on a channel described with its name.
    for (const auto& name : {"SOIF_MEM", "SOAD_DPI", "DEGA_IDPI", "SY_W21", "SOHO_SOGAIN"})
        for (std::uint32_t core = 0; core < 4; ++core) {
            const std::string text = getSadcDescription(sadcLookupAerAddress(name, core));
            EXPECT_EQ(text, "Core" + std::to_string(core ^ 2) + " " + name);
        }
}
