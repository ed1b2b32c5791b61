#pragma once
// One corvex2 chip's whole configuration, and a board's configuration of up to four.
#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "corvex2/Corvex2Core.hpp"
#include "corvex2/Corvex2DvsInterface.hpp"

namespace corvex2 {

struct Corvex2Chip {
    // Enables of the chip-level SADC channels (the NCCF signals of both generators).
    struct ConfigSadcEnables {
        bool NccfExtinViGroup0Pg1 = true;
        bool NccfCalRefbiasVGroup1Pg1 = true;
        bool NccfCalRefbiasVGroup2Pg1 = true;
        bool NccfExtinViGroup2Pg1 = true;
        bool NccfExtinViGroup0Pg0 = true;
        bool NccfCalRefbiasVGroup1Pg0 = true;
        bool NccfCalRefbiasVGroup2Pg0 = true;
        bool NccfExtinViGroup2Pg0 = true;

        std::string toString() const;
    };

    std::array<Corvex2Core, NumCores> cores{};
    ParameterMap globalParameters;
    ParameterMap sharedParameters01;
    ParameterMap sharedParameters23;
    std::array<ParameterMap, 3> sadcGroupParameters01;
    std::array<ParameterMap, 3> sadcGroupParameters23;
    ConfigSadcEnables sadcEnables;
    Corvex2DvsInterface dvsIf;
    Corvex2Bioamps bioamps;
    bool enablePg0ReferenceMonitor = false;
    bool enablePg1ReferenceMonitor = false;
    bool paramGen0Powerdown = false;
    bool paramGen1Powerdown = false;

    // A complete chip: cores with their identities and biases, every bias map filled.
    Corvex2Chip();

    static void initParameterMap(ParameterMap& parameters, const std::vector<ParameterInfo>& table, ParamGen generator,
                                 const std::function<std::uint8_t(std::uint8_t)>& idMapping =
                                     [](std::uint8_t id) { return id; });
    // Group g of a core pair takes the table's ids moved down by g.
    static void initSadcParameterMap(std::array<ParameterMap, 3>& maps, ParamGen generator);

    bool validate(std::uint32_t chipIndex, std::ostream& report) const;
    // Any register past 7 throws std::invalid_argument.
    std::uint32_t getAercRegisterContent(AercRegister reg) const;
    std::string toString() const;
};

struct Corvex2Configuration {
    std::vector<Corvex2Chip> chips = std::vector<Corvex2Chip>(1);

    // Appends default chips up to count (at most 4); never removes or changes a chip.
    void setNumberOfChips(std::uint32_t count);
    bool validate(std::ostream& report) const;
};

} // namespace corvex2

KESTRUM_MEMBERS(corvex2::Corvex2Chip::ConfigSadcEnables, "corvex2::Corvex2Chip_ConfigSadcEnables",
                (KESTRUM_MEMBER(NccfExtinViGroup0Pg1), KESTRUM_MEMBER(NccfCalRefbiasVGroup1Pg1),
                 KESTRUM_MEMBER(NccfCalRefbiasVGroup2Pg1), KESTRUM_MEMBER(NccfExtinViGroup2Pg1),
                 KESTRUM_MEMBER(NccfExtinViGroup0Pg0), KESTRUM_MEMBER(NccfCalRefbiasVGroup1Pg0),
                 KESTRUM_MEMBER(NccfCalRefbiasVGroup2Pg0), KESTRUM_MEMBER(NccfExtinViGroup2Pg0)),
                (kestrum::Constructor<>{}));
KESTRUM_FUNCTIONS(corvex2::Corvex2Chip::ConfigSadcEnables, KESTRUM_NAMED_FUNCTION("__str__", toString));

KESTRUM_MEMBERS(corvex2::Corvex2Chip, "corvex2::Corvex2Chip",
                (KESTRUM_MEMBER(cores), KESTRUM_MEMBER(globalParameters), KESTRUM_MEMBER(sharedParameters01),
                 KESTRUM_MEMBER(sharedParameters23), KESTRUM_MEMBER(sadcGroupParameters01),
                 KESTRUM_MEMBER(sadcGroupParameters23), KESTRUM_MEMBER(sadcEnables), KESTRUM_MEMBER(dvsIf),
                 KESTRUM_MEMBER(bioamps), KESTRUM_MEMBER(enablePg0ReferenceMonitor),
                 KESTRUM_MEMBER(enablePg1ReferenceMonitor), KESTRUM_MEMBER(paramGen0Powerdown),
                 KESTRUM_MEMBER(paramGen1Powerdown)),
                (kestrum::Constructor<>{}));
KESTRUM_FUNCTIONS(corvex2::Corvex2Chip, KESTRUM_NAMED_FUNCTION("__str__", toString));

KESTRUM_MEMBERS(corvex2::Corvex2Configuration, "corvex2::Corvex2Configuration", (KESTRUM_MEMBER(chips)),
                (kestrum::Constructor<>{}));
