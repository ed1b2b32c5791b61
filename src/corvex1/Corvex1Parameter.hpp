#pragma once
// The biases of a corvex1 core: one bias record, the group of a core's 25 biases, and
// the table that turns a bias name into the number its board address is formed from.
#include <cstdint>
#include <map>
#include <string>

#include "kestrum/meta/Meta.hpp"

namespace corvex1 {

inline constexpr std::size_t BiasesPerCore = 25;

struct Corvex1Parameter {
    std::string paramName = "PULSE_PWLK_P";
    std::uint8_t coarseValue = 0;
    std::uint8_t fineValue = 0;
    std::string type = "P";

    Corvex1Parameter() = default;
    // The name must be one of the 25 bias names (std::runtime_error otherwise); the
    // type is the name's last letter.
    Corvex1Parameter(std::string paramName, std::uint8_t coarseValue, std::uint8_t fineValue);
    // The same check; the type is stored as given.
    Corvex1Parameter(std::string paramName, std::uint8_t coarseValue, std::uint8_t fineValue, std::string type);
};

struct Corvex1ParameterGroup {
    std::map<std::string, Corvex1Parameter> paramMap;
    std::uint8_t coreId = 0;
    std::uint8_t chipId = 0;

    Corvex1ParameterGroup() : Corvex1ParameterGroup(0, 0) {}
    // The 25 biases at their defaults.
    Corvex1ParameterGroup(std::uint8_t chipId, std::uint8_t coreId);

    // Lookups of a name the map does not hold throw std::invalid_argument.
    Corvex1Parameter getParameterByName(const std::string& name) const;
    std::uint8_t getCoreId() const { return coreId; }
    std::uint8_t getChipId() const { return chipId; }
    // The bias current of the named entry, in units of 0.01 pA.
    float getLinearParameter(const std::string& name) const;
};

// Bias name -> its row in the bias table (0 to 24).
extern const std::map<std::string, std::uint8_t> ParamNameToIdMap;

// Twice the row of the name; std::invalid_argument for a name outside the table.
std::uint8_t paramNameToId(const std::string& name);

// The board's address of a bias of core 0 to 3 (other cores count as core 0).
std::uint8_t biasAddress(const std::string& name, std::uint8_t coreId);

} // namespace corvex1

KESTRUM_MEMBERS(corvex1::Corvex1Parameter, "corvex1::Corvex1Parameter",
                (KESTRUM_MEMBER(paramName), KESTRUM_MEMBER(coarseValue), KESTRUM_MEMBER(fineValue),
                 KESTRUM_MEMBER(type)),
                (kestrum::Constructor<>{},
                 kestrum::Constructor<std::string, std::uint8_t, std::uint8_t>{"param_name", "coarse_value",
                                                                               "fine_value"}));

KESTRUM_MEMBERS(corvex1::Corvex1ParameterGroup, "corvex1::Corvex1ParameterGroup",
                (KESTRUM_MEMBER(paramMap), KESTRUM_MEMBER(coreId), KESTRUM_MEMBER(chipId)),
                (kestrum::Constructor<>{}));
KESTRUM_FUNCTIONS(corvex1::Corvex1ParameterGroup, KESTRUM_FUNCTION(getParameterByName, "name"),
                  KESTRUM_FUNCTION(getCoreId), KESTRUM_FUNCTION(getChipId),
                  KESTRUM_FUNCTION(getLinearParameter, "name"));
