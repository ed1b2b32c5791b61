/*
 * Holds the table of biases and derives the rest from it: the map from name to row, the default
 * group of a core and the board address of a bias. A row's position enters the address, so rows
 * must not be reordered. An unknown name throws std::runtime_error when a record is built and
 * std::invalid_argument in a lookup.
 */
#include "corvex1/Corvex1Parameter.hpp"

#include <stdexcept>
#include <utility>

#include "corvex1/LinearBias.hpp"
#include "kestrum/base/PeerText.hpp"

namespace corvex1 {

namespace {

struct BiasRow {
    const char* name;
    std::uint8_t coarse;
    std::uint8_t fine;
};

// In row order: the row is the bias' number on the board.
constexpr BiasRow biasTable[BiasesPerCore] = {
    {"PULSE_PWLK_P", 4, 106},    {"PS_WEIGHT_INH_S_N", 0, 0}, {"PS_WEIGHT_INH_F_N", 0, 0},
    {"PS_WEIGHT_EXC_S_N", 0, 0}, {"PS_WEIGHT_EXC_F_N", 0, 0}, {"IF_RFR_N", 4, 3},
    {"IF_TAU1_N", 0, 5},         {"IF_AHTAU_N", 4, 80},       {"IF_CASC_N", 0, 0},
    {"IF_TAU2_N", 0, 100},       {"IF_BUF_P", 4, 80},         {"IF_AHTHR_N", 4, 80},
    {"IF_THR_N", 3, 120},        {"NPDPIE_THR_S_P", 0, 40},   {"NPDPIE_THR_F_P", 0, 0},
    {"NPDPII_THR_F_P", 0, 0},    {"NPDPII_THR_S_P", 0, 0},    {"IF_NMDA_N", 0, 0},
    {"IF_DC_P", 6, 30},          {"IF_AHW_P", 0, 0},          {"NPDPII_TAU_S_P", 0, 40},
    {"NPDPII_TAU_F_P", 0, 0},    {"NPDPIE_TAU_F_P", 0, 40},   {"NPDPIE_TAU_S_P", 0, 0},
    {"R2R_P", 3, 85},
};

std::map<std::string, std::uint8_t> nameToRow()
{
    std::map<std::string, std::uint8_t> map;
    for (std::size_t i = 0; i < BiasesPerCore; ++i) map.emplace(biasTable[i].name, static_cast<std::uint8_t>(i));
    return map;
}

std::string checkedName(std::string name)
{
    if (ParamNameToIdMap.count(name) == 0) throw std::runtime_error("Invalid parameter name\xEF\xBC\x81");
    return name;
}

[[noreturn]] void noSuchName(const std::string& name)
{
    throw std::invalid_argument("there is no parameter name called " + kestrum::bounded(name));
}

const Corvex1Parameter& entry(const std::map<std::string, Corvex1Parameter>& map, const std::string& name)
{
    const auto it = map.find(name);
    if (it == map.end()) noSuchName(name);
    return it->second;
}

} // namespace

// Filled while the program's globals are initialised; the record constructors and paramNameToId
// depend on it.
const std::map<std::string, std::uint8_t> ParamNameToIdMap = nameToRow();

// checkedName has refused an empty name by the time the last letter is read, because paramName is
// declared, and so initialised, before type. IF_BUF_P gives P. The coarse value is not checked
// until it is written.
Corvex1Parameter::Corvex1Parameter(std::string name, std::uint8_t coarse, std::uint8_t fine)
    : paramName(checkedName(std::move(name))), coarseValue(coarse), fineValue(fine), type(paramName.substr(paramName.size() - 1))
{
}

Corvex1Parameter::Corvex1Parameter(std::string name, std::uint8_t coarse, std::uint8_t fine, std::string type)
    : paramName(checkedName(std::move(name))), coarseValue(coarse), fineValue(fine), type(std::move(type))
{
}

Corvex1ParameterGroup::Corvex1ParameterGroup(std::uint8_t chipId, std::uint8_t coreId) : coreId(coreId), chipId(chipId)
{
    for (const auto& row : biasTable) {
        const std::string name = row.name;
        paramMap.emplace(name, Corvex1Parameter(name, row.coarse, row.fine, name.substr(name.size() - 1)));
    }
}

Corvex1Parameter Corvex1ParameterGroup::getParameterByName(const std::string& name) const
{
    return entry(paramMap, name);
}

float Corvex1ParameterGroup::getLinearParameter(const std::string& name) const
{
    const auto& bias = entry(paramMap, name);
    // Takes the fine value first, the reverse of the record's constructors.
    return LinearBias::getLinearBiasInfo(bias.fineValue, bias.coarseValue).first;
}

std::uint8_t paramNameToId(const std::string& name)
{
    const auto it = ParamNameToIdMap.find(name);
    if (it == ParamNameToIdMap.end()) noSuchName(name);
    // Even and at most 2 x 24 = 48, which leaves the odd number above it free for another core.
    return static_cast<std::uint8_t>(2 * it->second);
}

std::uint8_t biasAddress(const std::string& name, std::uint8_t coreId)
{
    // IF_RFR_N is row 5, so its number is 10 and it lies at 10, 11, 74 and 75 for cores 0 to 3.
    // The numbers end at 48, so the two ranges never meet, and the highest address is 48 + 65 =
    // 113.
    static constexpr std::uint8_t offsets[] = {0, 1, 64, 65};
    const std::uint8_t offset = coreId < 4 ? offsets[coreId] : 0;
    return static_cast<std::uint8_t>(paramNameToId(name) + offset);
}

} // namespace corvex1
