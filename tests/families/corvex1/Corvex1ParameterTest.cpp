/*
 * Pins the rules for corvex1's bias parameters, from a single named value up to its address on the
 * board. A parameter checks its name on construction, a group holds one parameter for each of 25
 * names, and the group turns a stored coarse and fine pair into a linear value on request. The
 * free functions map the same names to ids and, with a core, to addresses. Error texts are
 * compared exactly, so rewording one breaks these tests.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ErrorText.hpp"
#include "corvex1/Corvex1Parameter.hpp"
#include "corvex1/LinearBias.hpp"

using namespace corvex1;
using testsupport::errorText;

namespace {

// The text ends in one three-byte UTF-8 character, so its size is 22 + 3 = 25 bytes although it
// reads as 23 characters.
const std::string invalidName = "Invalid parameter name\xEF\xBC\x81";

} // namespace

TEST(Corvex1Parameter, ConstructorsCheckTheNameAndTakeTheType)
{
    const Corvex1Parameter dc("IF_DC_P", 6, 30);
    EXPECT_EQ(dc.type, "P");
    EXPECT_EQ(dc.coarseValue, 6);
    EXPECT_EQ(dc.fineValue, 30);
    EXPECT_EQ(Corvex1Parameter("IF_THR_N", 3, 120).type, "N");
    // Without a type argument the type is the last letter of the name. An explicit type wins even
    // where it disagrees with that letter.
    EXPECT_EQ(Corvex1Parameter("IF_THR_N", 3, 120, "P").type, "P");
    const Corvex1Parameter byDefault;
    EXPECT_EQ(byDefault.paramName, "PULSE_PWLK_P");
    EXPECT_EQ(byDefault.type, "P");
    EXPECT_EQ(byDefault.coarseValue + byDefault.fineValue, 0);

    EXPECT_EQ(invalidName.size(), 25u);
    // Wrong case, an empty name, a known name with the wrong suffix, and one with no suffix. An
    // explicit type does not get round the name check.
    for (const std::string name : {"if_thr_n", "", "IF_DC_N", "IF_THR"}) {
        EXPECT_EQ(errorText([&] { Corvex1Parameter(name, 0, 0); }), invalidName) << name;
        EXPECT_EQ(errorText([&] { Corvex1Parameter(name, 0, 0, "P"); }), invalidName) << name;
    }
    // Construction throws std::runtime_error while the lookups below throw std::invalid_argument.
    // Neither derives from the other, so a handler for one does not catch the other.
    EXPECT_THROW(Corvex1Parameter("if_thr_n", 0, 0), std::runtime_error);
}

TEST(Corvex1ParameterGroup, ContentsKeyOrderAndLookups)
{
    const Corvex1ParameterGroup group(2, 1);
    EXPECT_EQ(group.getChipId(), 2);
    EXPECT_EQ(group.getCoreId(), 1);
    ASSERT_EQ(group.paramMap.size(), 25u);
    std::vector<std::string> keys;
    // Each map key must equal the name stored in its own value, and the type must be the last
    // letter of that name. The walk also collects the keys in map order, which is sorted by name.
    for (const auto& [name, bias] : group.paramMap) {
        keys.push_back(name);
        EXPECT_EQ(bias.paramName, name);
        EXPECT_EQ(bias.type, name.substr(name.size() - 1)) << name;
    }
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "IF_AHTAU_N",        "IF_AHTHR_N",        "IF_AHW_P",          "IF_BUF_P",
                        "IF_CASC_N",         "IF_DC_P",           "IF_NMDA_N",         "IF_RFR_N",
                        "IF_TAU1_N",         "IF_TAU2_N",         "IF_THR_N",          "NPDPIE_TAU_F_P",
                        "NPDPIE_TAU_S_P",    "NPDPIE_THR_F_P",    "NPDPIE_THR_S_P",    "NPDPII_TAU_F_P",
                        "NPDPII_TAU_S_P",    "NPDPII_THR_F_P",    "NPDPII_THR_S_P",    "PS_WEIGHT_EXC_F_N",
                        "PS_WEIGHT_EXC_S_N", "PS_WEIGHT_INH_F_N", "PS_WEIGHT_INH_S_N", "PULSE_PWLK_P",
                        "R2R_P"}));
    // Defaults of a few rows: (coarse, fine).
    const std::vector<std::tuple<std::string, int, int>> defaults{
        {"PULSE_PWLK_P", 4, 106}, {"IF_RFR_N", 4, 3},   {"IF_TAU2_N", 0, 100},     {"IF_THR_N", 3, 120},
        {"IF_DC_P", 6, 30},       {"R2R_P", 3, 85},     {"NPDPIE_TAU_F_P", 0, 40}, {"IF_NMDA_N", 0, 0}};
    for (const auto& [name, coarse, fine] : defaults) {
        const auto bias = group.getParameterByName(name);
        EXPECT_EQ(bias.coarseValue, coarse) << name;
        EXPECT_EQ(bias.fineValue, fine) << name;
    }
    const auto thr = group.getParameterByName("IF_THR_N");
    EXPECT_EQ(thr.type, "N");

    const std::string missing = "there is no parameter name called IF_THR";
    // The three lookups share one message that quotes the requested name, so a caller can't tell
    // from the text which of them failed.
    EXPECT_EQ(errorText([&] { group.getParameterByName("IF_THR"); }), missing);
    EXPECT_EQ(errorText([&] { group.getLinearParameter("IF_THR"); }), missing);
    EXPECT_EQ(errorText([&] { paramNameToId("IF_THR"); }), missing);
    EXPECT_THROW(group.getParameterByName("IF_THR"), std::invalid_argument);
    const Corvex1ParameterGroup byDefault;
    EXPECT_EQ(byDefault.getChipId() + byDefault.getCoreId(), 0);
}

TEST(Corvex1ParameterGroup, LinearParameterAndItsRefusals)
{
    Corvex1ParameterGroup group;
    // IF_DC_P: fine 30 of coarse 6 is 30 x 3.2 uA / 255 = 37647058.8 x 0.01 pA, a row of its own.
    EXPECT_EQ(group.getLinearParameter("IF_DC_P"), LinearBias::getLinearBiasInfo(30, 6).first);
    EXPECT_EQ(group.getLinearParameter("IF_NMDA_N"), 0.0f);
    group.paramMap.at("IF_DC_P").coarseValue = 8; // a stored bias may hold any coarse value
    // The range is checked when the value is converted, not when it is stored, so a bad coarse
    // value stays unnoticed in the map until this call.
    EXPECT_THROW(group.getLinearParameter("IF_DC_P"), std::invalid_argument);
}

TEST(Corvex1Biases, NameToIdAndAddresses)
{
    ASSERT_EQ(ParamNameToIdMap.size(), 25u);
    EXPECT_EQ(paramNameToId("PULSE_PWLK_P"), 0);
    EXPECT_EQ(paramNameToId("IF_BUF_P"), 20);
    EXPECT_EQ(paramNameToId("R2R_P"), 48);
    // (name, core) -> address, from the board's address plan.
    const std::vector<std::tuple<std::string, int, int>> addresses{
        {"PULSE_PWLK_P", 0, 0}, {"PULSE_PWLK_P", 1, 1}, {"PULSE_PWLK_P", 2, 64}, {"PULSE_PWLK_P", 3, 65},
        {"IF_BUF_P", 3, 85},    {"IF_THR_N", 2, 88},    {"R2R_P", 1, 49},        {"R2R_P", 3, 113},
        {"IF_DC_P", 0, 36},     {"IF_DC_P", 4, 36},     {"IF_DC_P", 255, 36}};
    // The address is the bias id, plus 1 for an odd core, plus 64 for cores 2 and 3: IF_BUF_P has
    // id 20, so core 3 gives 20 + 1 + 64 = 85. A core above 3 is not masked to its low bits but
    // adds nothing, so cores 4 and 255 both give IF_DC_P's 36.
    for (const auto& [name, core, address] : addresses)
        EXPECT_EQ(biasAddress(name, static_cast<std::uint8_t>(core)), address) << name << " core " << core;
    EXPECT_THROW(biasAddress("IF_THR", 0), std::invalid_argument);
}
