// Biases: construction from a table row, the five checks, descriptions, and the
// address plan of a whole chip.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>

#include "corvex2/Corvex2Chip.hpp"

using namespace corvex2;

namespace {
// Passes a row's id through unchanged, for biases whose branch is the id itself. The prefix
// function below supplies the text in front of each reported line.
const auto identity = [](std::uint8_t id) { return id; };
const NameFunction globalPrefix = [] { return std::string("Chip 0 global parameters"); };

// Runs validate and returns what it wrote, so an empty string means no complaint. The verdict
// itself goes to valid when the caller passes a pointer.
std::string report(const Corvex2Parameter& parameter, const std::string& name, bool* valid = nullptr)
{
    std::ostringstream text;
    const bool result = parameter.validate(globalPrefix, name, text);
    if (valid) *valid = result;
    return text.str();
}
} // namespace

TEST(Corvex2Parameter, BuiltFromTableRows)
{
    struct Case {
        ParameterInfo row;
        ParamGen generator;
        std::uint8_t mask; // XORed into the id
        char type;
        ParameterType initial;
        bool switchable;
        std::uint64_t address;
        const char* text;
    };
    // The address is generator << 19 | branch << 12. In the second row the mask turns id 3 into
    // branch 2, which on PG1 gives 0x80000 + 0x2000 = 0x82000. A type letter in the row decides
    // the type; without one the name's ending does, in either case. NCCF_CAL_REFBIAS_V has neither
    // and still builds: it starts as N and is the one switchable bias here.
    const Case cases[] = {
        {{"R2R_BUFFER_AMPB", 125, 'p'}, ParamGen::PG0, 0, 'P', ParameterType::p, false, 0x7D000, "PG0 branch 125: (0,0,P)"},
        {{"SOIF_GAIN_N", 3}, ParamGen::PG1, 1, 'N', ParameterType::n, false, 0x82000, "PG1 branch 2: (0,0,N)"},
        {{"NCCF_CAL_REFBIAS_V", 106}, ParamGen::PG0, 0, 'N', ParameterType::n, true, 106u << 12, "PG0 branch 106: (0,0,N)"},
        {{"NCCF_REF_L_V", 118, 'n'}, ParamGen::PG1, 0, 'N', ParameterType::n, false, (1u << 19) | (118u << 12), "PG1 branch 118: (0,0,N)"},
        {{"lower_p", 5}, ParamGen::PG2, 0, 'P', ParameterType::p, false, (2u << 19) | (5u << 12), "PG2 branch 5: (0,0,P)"},
    };
    for (const Case& c : cases) {
        const Corvex2Parameter p(c.row, c.generator, [&c](std::uint8_t id) { return static_cast<std::uint8_t>(id ^ c.mask); });
        EXPECT_EQ(p.type, c.type) << c.row.name;
        EXPECT_EQ(p._initialType, c.initial) << c.row.name;
        EXPECT_EQ(p.isTypeSwitchable(), c.switchable) << c.row.name;
        EXPECT_EQ(p.getAddress(), c.address) << c.row.name;
        // The cookie comes from a table indexed by slot, which is the address without its low 12
        // bits: generator * 128 + branch.
        EXPECT_EQ(p._cookie, parameterCookieMap[c.address >> 12]) << c.row.name;
        EXPECT_EQ(p.toString(), c.text);
        EXPECT_EQ(p.getInitialType(), c.type) << c.row.name;
        EXPECT_EQ(report(p, c.row.name), "") << c.row.name;
    }
    const auto pair = Corvex2Parameter({"R2R_BUFFER_AMPB", 125, 'p'}, ParamGen::PG0, identity).getPGAndBranchPair();
    EXPECT_EQ(pair, (std::pair<std::uint32_t, std::uint32_t>{0, 125}));
}

TEST(Corvex2Parameter, ConstructionRefusesBadRows)
{
    // Takes any callable and turns its exception into text, so that message and type can be
    // checked apart.
    const auto message = [](auto build) -> std::string {
        try {
            build();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no error";
    };
    // A branch has seven bits, so 127 is the last id and 128 the first one refused.
    EXPECT_EQ(message([] { Corvex2Parameter({"BIG_N", 128}, ParamGen::PG0, identity); }),
              "ID for bias name BIG_N is too large.");
    EXPECT_THROW(Corvex2Parameter({"BIG_N", 128}, ParamGen::PG0, identity), std::out_of_range);
    EXPECT_EQ(message([] { Corvex2Parameter({"G3_N", 1}, static_cast<ParamGen>(3), identity); }), "array::at");
    // The row gives no type letter and the name ends in neither N nor P, so there is nothing to
    // take the type from.
    EXPECT_EQ(message([] { Corvex2Parameter({"ODD_X", 1}, ParamGen::PG0, identity); }),
              "Cannot determine P or N type for parameter name ODD_X");
    EXPECT_THROW(Corvex2Parameter({"", 1}, ParamGen::PG0, identity), std::logic_error);
    // A null id function is not caught early; it surfaces as bad_function_call when the
    // constructor calls it.
    EXPECT_THROW(Corvex2Parameter({"A_N", 1}, ParamGen::PG0, nullptr), std::bad_function_call);
}

TEST(Corvex2Parameter, EveryCheckWritesItsLine)
{
    // A new, valid bias for each case, so the lines reported come from that case's change alone.
    const auto amp = [] { return Corvex2Parameter({"R2R_BUFFER_AMPB", 125, 'p'}, ParamGen::PG0, identity); };
    const std::string at = "Chip 0 global parameters: Parameter R2R_BUFFER_AMPB: ";
    const std::string addressLine = at + "address ";
    struct Case {
        const char* what;
        void (*change)(Corvex2Parameter&);
        std::string lines;
    };
    // Every failing check adds its own line, and validation does not stop at the first. Slot 124
    // is well formed, but the cookie belongs to slot 125, which gives one address line. Generator
    // 3 does not exist, so both the address and the cookie check fail and the same line appears
    // twice. With a stray low bit the slot is still 125 and the cookie fits, so the address check
    // alone complains. Coarse 5 and fine 255 are the upper limits and pass.
    const Case cases[] = {
        {"coarse 5, fine 255", [](Corvex2Parameter& p) { p.coarseValue = 5; p.fineValue = 255; }, ""},
        {"coarse 7", [](Corvex2Parameter& p) { p.coarseValue = 7; }, at + "coarseValue must be in [0,5]. Actual: 7\n"},
        {"coarse 6 and fine 256", [](Corvex2Parameter& p) { p.coarseValue = 6; p.fineValue = 256; },
         at + "coarseValue must be in [0,5]. Actual: 6\n" + at + "fineValue must be in [0,255]. Actual: 256\n"},
        {"type N", [](Corvex2Parameter& p) { p.type = 'N'; }, at + "type must be P. Actual: N\n"},
        {"another slot", [](Corvex2Parameter& p) { p._address = 124u << 12; },
         addressLine + std::to_string(124u << 12) + " is invalid.\n"},
        {"generator 3", [](Corvex2Parameter& p) { p._address = (3u << 19) | (125u << 12); },
         addressLine + std::to_string((3u << 19) | (125u << 12)) + " is invalid.\n" + addressLine +
             std::to_string((3u << 19) | (125u << 12)) + " is invalid.\n"},
        {"stray low bit", [](Corvex2Parameter& p) { p._address += 1; },
         addressLine + std::to_string(0x7D001) + " is invalid.\n"},
        {"foreign cookie", [](Corvex2Parameter& p) { p._cookie ^= 1; },
         addressLine + std::to_string(0x7D000) + " is invalid.\n"},
    };
    for (const Case& c : cases) {
        Corvex2Parameter p = amp();
        c.change(p);
        bool valid = true;
        EXPECT_EQ(report(p, "R2R_BUFFER_AMPB", &valid), c.lines) << c.what;
        EXPECT_EQ(valid, c.lines.empty()) << c.what;
    }
}

TEST(Corvex2Parameter, TypeLettersOfSwitchableAndFixedBiases)
{
    // A switchable bias accepts P as well as N, and the message for a bad letter names both. A
    // fixed bias such as NCCF_REF_L_V accepts just the type it was built with.
    Corvex2Parameter refbias({"NCCF_CAL_REFBIAS_V", 106}, ParamGen::PG0, identity);
    refbias.type = 'P';
    EXPECT_EQ(report(refbias, "NCCF_CAL_REFBIAS_V"), "");
    refbias.type = 'X';
    EXPECT_EQ(report(refbias, "NCCF_CAL_REFBIAS_V"),
              "Chip 0 global parameters: Parameter NCCF_CAL_REFBIAS_V: type must be in {P, N}. Actual: X\n");
    Corvex2Parameter low({"NCCF_REF_L_V", 118, 'n'}, ParamGen::PG0, identity);
    low.type = 'P';
    EXPECT_EQ(report(low, "NCCF_REF_L_V"),
              "Chip 0 global parameters: Parameter NCCF_REF_L_V: type must be N. Actual: P\n");
}

// A bias made without a row has address 0, a well-formed address, but its cookie does not match
// that slot. Its initial type reads as P while type itself is still a zero character, so the type
// check fails too.
TEST(Corvex2Parameter, DefaultParameterFailsCookieAndType)
{
    const Corvex2Parameter zero;
    EXPECT_EQ(zero.getInitialType(), 'P');
    std::string expected = "Chip 0 global parameters: Parameter X: address 0 is invalid.\n"
                           "Chip 0 global parameters: Parameter X: type must be P. Actual: ";
    // Appended as a single character, because a zero inside the literal would end the string there
    // when it is converted.
    expected += '\0';
    expected += "\n";
    EXPECT_EQ(report(zero, "X"), expected);
}

TEST(Corvex2Parameter, MapsValidateAndDescribeEveryEntry)
{
    std::ostringstream text;
    EXPECT_TRUE(validateParameters({}, globalPrefix, text));
    EXPECT_EQ(text.str(), "");
    EXPECT_EQ(parameterMapToString({}, "x"), "");

    ParameterMap map;
    initParameterMap(map, GlobalParameterInfo, ParamGen::PG0);
    map["R2R_BUFFER_CCB"].fineValue = 300;
    map["R2R_BUFFER_AMPB"].coarseValue = 9;
    // Both spoiled entries must be reported, so the map is checked to its end even after a
    // failure.
    EXPECT_FALSE(validateParameters(map, globalPrefix, text));
    // One line each, whatever the map's order.
    std::multiset<std::string> lines;
    // Lines are collected in a multiset so that their order is free but a line reported twice
    // would still show.
    std::istringstream in(text.str());
    for (std::string line; std::getline(in, line);) lines.insert(line);
    EXPECT_EQ(lines, (std::multiset<std::string>{
                         "Chip 0 global parameters: Parameter R2R_BUFFER_AMPB: coarseValue must be in [0,5]. Actual: 9",
                         "Chip 0 global parameters: Parameter R2R_BUFFER_CCB: fineValue must be in [0,255]. Actual: 300"}));
    std::istringstream described(parameterMapToString(map, "Core 0/1 "));
    std::set<std::string> descriptions;
    for (std::string line; std::getline(described, line);) descriptions.insert(line);
    EXPECT_EQ(descriptions, (std::set<std::string>{"Core 0/1 R2R_BUFFER_AMPB PG0 branch 125: (9,0,P)",
                                                   "Core 0/1 R2R_BUFFER_CCB PG0 branch 126: (0,300,N)"}));

    // A name already in the map keeps its value.
    map["R2R_BUFFER_AMPB"].coarseValue = 3;
    // The second call brings the same names for PG1. The entry keeps its coarse value 3 and stays
    // on generator 0, so the map is filled and not overwritten.
    initParameterMap(map, GlobalParameterInfo, ParamGen::PG1);
    EXPECT_EQ(map["R2R_BUFFER_AMPB"].coarseValue, 3u);
    EXPECT_EQ(map["R2R_BUFFER_AMPB"].getPGAndBranchPair().first, 0u);
}

TEST(Corvex2Parameter, DefaultChipPlacesEveryBiasInItsOwnSlot)
{
    const auto chip = std::make_unique<Corvex2Chip>();
    std::map<std::uint64_t, std::string> slots; // slot -> where
    const auto place = [&](const ParameterMap& map, const std::string& where) {
        for (const auto& [name, p] : map) {
            // Generator and branch in one number: PG0 has slots 0 to 127, PG1 128 to 255 and PG2
            // 256 to 383.
            const std::uint64_t slot = p.getAddress() >> 12;
            EXPECT_EQ(p._cookie, parameterCookieMap[slot]) << where << " " << name;
            // emplace leaves an existing entry alone and returns it, so on a clash the message can
            // name both the newcomer and the holder of the slot.
            const auto [it, inserted] = slots.emplace(slot, where + " " + name);
            EXPECT_TRUE(inserted) << where << " " << name << " shares slot " << slot << " with " << it->second;
        }
    };
    for (int c = 0; c < 4; ++c) place(chip->cores[c].parameters, "core " + std::to_string(c));
    place(chip->globalParameters, "global");
    place(chip->sharedParameters01, "shared01");
    place(chip->sharedParameters23, "shared23");
    for (int g = 0; g < 3; ++g) {
        place(chip->sadcGroupParameters01[g], "sadc01 group " + std::to_string(g));
        place(chip->sadcGroupParameters23[g], "sadc23 group " + std::to_string(g));
    }
    place(chip->bioamps.commonParameters, "bioamps common");
    // Each channel has 14 biases, one block after the other, which is why channel 3 lies 3 * 14 =
    // 42 branches above channel 0.
    for (int k = 0; k < 8; ++k) place(chip->bioamps.channelParameters[k], "bioamps channel " + std::to_string(k));

    // PG0 and PG1 share the 252 biases of cores, groups and globals, 127 and 125 of them, and the
    // bio-amplifiers fill 126 on PG2. That is 378 of 384 slots, which leaves the six listed below.
    EXPECT_EQ(slots.size(), 252u + 126u);
    // The unused branches: 127 of PG0; 125, 126, 127 of PG1; 126, 127 of PG2.
    std::set<std::uint64_t> unused;
    for (std::uint64_t slot = 0; slot < ParameterSlots; ++slot)
        if (slots.count(slot) == 0) unused.insert(slot);
    EXPECT_EQ(unused, (std::set<std::uint64_t>{127, 128 + 125, 128 + 126, 128 + 127, 256 + 126, 256 + 127}));
    // Examples of the plan.
    EXPECT_EQ(slots.at(0), "shared01 PG_BUF_N");
    EXPECT_EQ(slots.at(125), "global R2R_BUFFER_AMPB");
    EXPECT_EQ(slots.at(128), "shared23 PG_BUF_N");
    EXPECT_EQ(slots.at(256), "bioamps common PG_BUF_N");
    // Cores 0 and 1 lie on PG0, 2 and 3 on PG1. The same bias sits at branch 3 for core 0 but at
    // branch 2 for core 3, so the branch depends on the core as well as on the id.
    EXPECT_EQ(slots.at(128 + 2), "core 3 SOIF_GAIN_N");
    EXPECT_EQ(slots.at(3), "core 0 SOIF_GAIN_N");
    // Channel 3 has channel 0's names, 42 branches higher.
    for (const auto& [name, p] : chip->bioamps.channelParameters[0])
        EXPECT_EQ(chip->bioamps.channelParameters[3].at(name).getPGAndBranchPair().second,
                  p.getPGAndBranchPair().second + 42)
            << name;
    // The default chip is valid.
    std::ostringstream text;
    Corvex2Configuration config;
    // Validates the biases together with all other settings of a default configuration; nothing
    // may be written when it passes.
    EXPECT_TRUE(config.validate(text)) << text.str();
    EXPECT_EQ(text.str(), "");
}
