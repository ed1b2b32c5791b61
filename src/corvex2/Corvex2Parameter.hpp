#pragma once
// One bias of a corvex2 chip, bound at construction to its (generator, branch) slot,
// and the tables every bias map of a chip is filled from.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "corvex2/Corvex2Enums.hpp"
#include "kestrum/meta/Meta.hpp"
#include "util/Validators.hpp"

namespace corvex2 {

inline constexpr std::uint32_t MaxParamGenMasterSrcSel = 5;
inline constexpr std::uint32_t MaxParamGenIDivFine = 255;
inline constexpr std::uint64_t ParamGenBranchMask = 0x7F000;
inline constexpr std::uint64_t ParamGenPGMask = 0x180000;
inline constexpr std::uint32_t ParameterSlots = 384;

// A report line's name, built only when a check needs it.
using NameFunction = std::function<std::string()>;

// One row of a bias table. `type` is the explicit letter, or '\0' when the last letter
// of the name decides.
struct ParameterInfo {
    std::string name;
    std::uint8_t id = 0;
    char type = '\0';
};

extern const std::vector<ParameterInfo> GlobalParameterInfo;
extern const std::vector<ParameterInfo> CoreSpecificParameterInfo;
extern const std::vector<ParameterInfo> PairSpecificParameterInfo;
extern const std::vector<ParameterInfo> SadcGroupParameterInfo;
extern const std::vector<ParameterInfo> BioampCommonParameterInfo;
extern const std::vector<ParameterInfo> BioampChannelParameterInfo;

// Drawn once per process when the library loads; a bias built elsewhere does not match.
extern const util::CookieMap<ParameterSlots> parameterCookieMap;

struct Corvex2Parameter {
    char type = '\0';
    std::uint32_t coarseValue = 0;
    std::uint32_t fineValue = 0;
    std::uint64_t _address = 0;
    std::uint64_t _cookie = 0;
    ParameterType _initialType = ParameterType::p;
    bool _switchableType = false;

    Corvex2Parameter() = default;
    // Throws std::out_of_range for a row id of 128 or more or a slot past the table,
    // std::logic_error when no letter P, N or V decides the type.
    Corvex2Parameter(const ParameterInfo& info, ParamGen generator, std::function<std::uint8_t(std::uint8_t)> idMapping);

    bool validate(const NameFunction& prefix, const std::string& name, std::ostream& report) const;
    std::string toString() const;
    std::pair<std::uint32_t, std::uint32_t> getPGAndBranchPair() const;
    char getInitialType() const;
    bool isTypeSwitchable() const { return _switchableType; }
    std::uint64_t getAddress() const { return _address; }
};

using ParameterMap = std::unordered_map<std::string, Corvex2Parameter>;

bool validateParameters(const ParameterMap& parameters, NameFunction prefix, std::ostream& report);
std::string parameterMapToString(const ParameterMap& parameters, const std::string& prefix);

// Adds one bias per row, in row order; a name already in the map keeps its value.
void initParameterMap(ParameterMap& parameters, const std::vector<ParameterInfo>& table, ParamGen generator,
                      const std::function<std::uint8_t(std::uint8_t)>& idMapping = [](std::uint8_t id) { return id; });

} // namespace corvex2

KESTRUM_MEMBERS(corvex2::Corvex2Parameter, "corvex2::Corvex2Parameter",
                (KESTRUM_MEMBER(type), KESTRUM_MEMBER(coarseValue), KESTRUM_MEMBER(fineValue),
                 KESTRUM_MEMBER(_address), KESTRUM_MEMBER(_cookie), KESTRUM_MEMBER(_initialType),
                 KESTRUM_MEMBER(_switchableType)),
                (kestrum::Constructor<>{}));
KESTRUM_FUNCTIONS(corvex2::Corvex2Parameter, KESTRUM_NAMED_FUNCTION("__str__", toString),
                  KESTRUM_NAMED_FUNCTION("getPgAndBranchPair", getPGAndBranchPair), KESTRUM_FUNCTION(getInitialType),
                  KESTRUM_FUNCTION(isTypeSwitchable));
