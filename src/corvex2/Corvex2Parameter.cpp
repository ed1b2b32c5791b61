/*
 * Defines the bias tables and turns their rows into parameters tied to a chip address.
 * initParameterMap runs each row through the constructor, which packs generator and branch into
 * the address, copies the cookie of that slot and settles the N or P type. Since the fields stay
 * public, validate later tests the address, cookie, type and values again and writes what it finds
 * to a report. The address is the shared key: its bits from 12 up index the cookie map and are
 * unpacked again for the text form.
 */
#include "corvex2/Corvex2Parameter.hpp"

#include <cctype>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "kestrum/base/PeerText.hpp"

namespace corvex2 {

// Indexed by address >> 12, so each generator and branch pair has its own entry. The constructor
// and validate must use the same index.
const util::CookieMap<ParameterSlots> parameterCookieMap;

// Both names end in B, which decides no type, so the rows need their explicit letter.
const std::vector<ParameterInfo> GlobalParameterInfo{{"R2R_BUFFER_AMPB", 125, 'p'}, {"R2R_BUFFER_CCB", 126, 'n'}};

const std::vector<ParameterInfo> CoreSpecificParameterInfo{
    {"SOIF_GAIN_N", 3},    {"SOIF_LEAK_N", 5},    {"SOIF_REFR_N", 7},     {"SOIF_DC_P", 9},
    {"SOIF_SPKTHR_P", 11}, {"SOIF_CC_N", 13},     {"SOAD_PWTAU_N", 15},   {"SOAD_GAIN_P", 17},
    {"SOAD_TAU_P", 19},    {"SOAD_W_N", 21},      {"SOAD_CASC_P", 23},    {"SOCA_W_N", 25},
    {"SOCA_GAIN_P", 27},   {"SOCA_TAU_P", 29},    {"SOHO_VB_P", 31},      {"SOHO_VH_P", 33},
    {"SOHO_VREF_P", 35},   {"SOHO_VREF_L_P", 37}, {"SOHO_VREF_H_P", 39},  {"SOHO_VREF_M_P", 41},
    {"SOHO_VRST_P", 43},   {"DEAM_ETAU_P", 45},   {"DEAM_EGAIN_P", 47},   {"DEAM_ITAU_P", 49},
    {"DEAM_IGAIN_P", 51},  {"DENM_ETAU_P", 53},   {"DENM_EGAIN_P", 55},   {"DENM_ITAU_P", 57},
    {"DENM_IGAIN_P", 59},  {"DEGA_IGAIN_P", 61},  {"DEGA_ITAU_P", 63},    {"DESC_IGAIN_P", 64},
    {"DESC_ITAU_P", 66},   {"DEAM_REV_N", 68},    {"DENM_REV_N", 70},     {"DEGA_REV_P", 72},
    {"DENM_NMREV_N", 74},  {"DEAM_VRES_P", 76},   {"DEAM_HRES_P", 78},    {"DEAM_NRES_P", 80},
    {"SYSA_VRES_N", 82},   {"SYSA_VB_P", 84},     {"SYPD_EXT_N", 86},     {"SYPD_DLY0_P", 88},
    {"SYPD_DLY1_P", 90},   {"SYPD_DLY2_P", 92},   {"SYAM_W0_P", 94},      {"SYAM_W1_P", 96},
    {"SYAM_W2_P", 98},     {"SYAM_W3_P", 100},    {"SYAW_STDSTR_N", 102}, {"SYAM_STDW_N", 104}};

const std::vector<ParameterInfo> PairSpecificParameterInfo{
    {"PG_BUF_N", 0},           {"LBWR_VB_P", 1},           {"NCCF_CAL_REFBIAS_V", 106},
    {"NCCF_CAL_OFFBIAS_P", 122}, {"SYAM_STDWCCB", 123, 'n'}, {"SYAM_STDWAMPB", 124, 'p'}};

// The explicit 'n' on the last two rows overrides the V that ends their names: they are fixed N
// biases, while a row such as NCCF_CAL_REFBIAS_V, with no letter, becomes switchable.
const std::vector<ParameterInfo> SadcGroupParameterInfo{{"NCCF_PWLK_P", 109},
                                                        {"NCCF_HYS_P", 112},
                                                        {"NCCF_BIAS_P", 115},
                                                        {"NCCF_REF_L_V", 118, 'n'},
                                                        {"NCCF_REF_H_V", 121, 'n'}};

const std::vector<ParameterInfo> BioampCommonParameterInfo{
    {"PG_BUF_N", 0},        {"BF1VG", 113, 'n'},    {"BF1VF", 114, 'n'},          {"BF1VQ", 115, 'n'},
    {"BAVBSS", 116, 'p'},   {"BFVBIAS", 117, 'p'},  {"BAVBIAS", 118, 'p'},        {"BAVCAS", 119, 'n'},
    {"BAVCASC", 120, 'n'},  {"BADCVBIAS", 121, 'p'}, {"BBVBIAS", 122, 'p'},       {"BADCREFRACTORY", 123, 'p'},
    {"BCCB", 124, 'n'},     {"BAMPB", 125, 'p'}};

const std::vector<ParameterInfo> BioampChannelParameterInfo{
    {"BADCTHD", 1, 'n'},  {"BADCTHU", 2, 'p'},   {"BF2VG", 3, 'n'},     {"BF2VF", 4, 'n'},
    {"BF2VQ", 5, 'n'},    {"BADCTHDC", 6, 'n'},  {"BADCTHUC", 7, 'p'},  {"BF3VG", 8, 'n'},
    {"BADCTHDR", 9, 'n'}, {"BADCTHUR", 10, 'p'}, {"BF3VF", 11, 'n'},    {"BF3VQ", 12, 'n'},
    {"BADCTHDFR", 13, 'n'}, {"BADCTHUFR", 14, 'p'}};

Corvex2Parameter::Corvex2Parameter(const ParameterInfo& info, ParamGen generator,
                                   std::function<std::uint8_t(std::uint8_t)> idMapping)
{
    // The branch field of the address is seven bits wide, so row ids run from 0 to 127.
    if (info.id >= 128) throw std::out_of_range("ID for bias name " + info.name + " is too large.");
    const std::uint8_t branch = idMapping(info.id);
    // Generator goes to bit 19 and up, branch to bit 12 and up. Generator 1 with branch 5 gives
    // 0x85000, and the shift by 12 below gives slot 0x85, or 133. The 384 slots cover generators 0
    // to 2 with 128 branches each, so generator 3 is refused before the cookie map is read.
    _address = (static_cast<std::uint64_t>(generator) << 19) | (static_cast<std::uint64_t>(branch) << 12);
    const auto slot = static_cast<std::uint32_t>(_address >> 12);
    if (slot >= ParameterSlots) throw std::out_of_range("array::at");
    _cookie = parameterCookieMap[slot];
    char letter = info.type;
    // SOIF_GAIN_N has no explicit letter and takes N from its end. An empty name without a letter
    // stays '\0' and ends in the logic_error below.
    if (letter == '\0' && !info.name.empty()) letter = info.name.back();
    switch (std::toupper(static_cast<unsigned char>(letter))) {
    case 'N': _initialType = ParameterType::n; type = 'N'; break;
    // V starts out as N, but marks the bias so that validate accepts either letter afterwards.
    case 'V': _initialType = ParameterType::n; _switchableType = true; type = 'N'; break;
    case 'P': _initialType = ParameterType::p; type = 'P'; break;
    default: throw std::logic_error("Cannot determine P or N type for parameter name " + info.name);
    }
}

bool Corvex2Parameter::validate(const NameFunction& prefix, const std::string& name, std::ostream& report) const
{
    const auto lineStart = [&] { return prefix() + ": Parameter " + kestrum::bounded(name); };
    bool valid = true;
    // Both generator bits set means generator 3, which lies inside the mask but has no slots, so
    // the mask test alone would let it pass.
    const bool generator3 = (_address & ParamGenPGMask) == ParamGenPGMask;
    if ((_address & ~(ParamGenPGMask | ParamGenBranchMask)) != 0 || generator3) {
        report << lineStart() << ": address " << _address << " is invalid." << std::endl;
        valid = false;
    }
    valid &= util::reportIfCookieMismatch(_cookie, parameterCookieMap, static_cast<std::uint32_t>(_address >> 12),
                                          [&] { return lineStart() + ": address " + std::to_string(_address); },
                                          report);
    const auto typeName = [&] { return lineStart() + ": type"; };
    // A fixed bias must still carry the letter it was built with. A default-constructed one has
    // type '\0' and matches neither letter.
    if (_switchableType) {
        valid &= util::reportIfNotInArray(type, std::array<char, 2>{'P', 'N'}, typeName, report);
    } else {
        valid &= util::reportIfNotEqual(type, _initialType == ParameterType::p ? 'P' : 'N', typeName, report);
    }
    valid &= util::reportIfNotInRange(coarseValue, std::uint32_t{0}, MaxParamGenMasterSrcSel,
                                      [&] { return lineStart() + ": coarseValue"; }, report);
    valid &= util::reportIfNotInRange(fineValue, std::uint32_t{0}, MaxParamGenIDivFine,
                                      [&] { return lineStart() + ": fineValue"; }, report);
    return valid;
}

std::pair<std::uint32_t, std::uint32_t> Corvex2Parameter::getPGAndBranchPair() const
{
    // Reverses the packing done in the constructor: 0x85000 gives generator 1 and branch 5.
    return {static_cast<std::uint32_t>((_address >> 19) & 3), static_cast<std::uint32_t>((_address >> 12) & 0x7F)};
}

char Corvex2Parameter::getInitialType() const { return _initialType == ParameterType::n ? 'N' : 'P'; }

std::string Corvex2Parameter::toString() const
{
    const auto [generator, branch] = getPGAndBranchPair();
    std::ostringstream text;
    text << "PG" << generator << " branch " << branch << ": (" << coarseValue << "," << fineValue << "," << type
         << ")";
    return text.str();
}

bool validateParameters(const ParameterMap& parameters, NameFunction prefix, std::ostream& report)
{
    bool valid = true;
    // Every parameter is checked even after a failure. The map is unordered, so the order of the
    // report lines is not fixed.
    for (const auto& [name, parameter] : parameters) valid &= parameter.validate(prefix, name, report);
    return valid;
}

std::string parameterMapToString(const ParameterMap& parameters, const std::string& prefix)
{
    std::string text;
    // One line per bias, in the map's unspecified order; do not rely on two equal maps giving
    // equal text.
    for (const auto& [name, parameter] : parameters) text += prefix + name + " " + parameter.toString() + "\n";
    return text;
}

void initParameterMap(ParameterMap& parameters, const std::vector<ParameterInfo>& table, ParamGen generator,
                      const std::function<std::uint8_t(std::uint8_t)>& idMapping)
{
    for (const ParameterInfo& info : table) {
        // Tested before the constructor runs, so a skipped row cannot throw. If a later row
        // throws, the biases added before it stay in the map. PG_BUF_N stands in two tables:
        // filled into one map, the first table's address wins.
        if (parameters.count(info.name) != 0) continue;
        parameters.emplace(info.name, Corvex2Parameter(info, generator, idMapping));
    }
}

} // namespace corvex2
