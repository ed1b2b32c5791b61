/*
 * Gathers the settings of a whole chip: its cores, parameter maps, DVS interface, bioamps and
 * monitor flags. The constructor fills the maps, giving the global and core 0/1 parameters to
 * generator PG0 and the core 2/3 ones to PG1. validate checks the parts and then the rules that
 * span them. getAercRegisterContent composes a register word from the current settings, passing
 * registers 0 to 2 to dvsIf and 3 and 4 to bioamps; it does not validate, so a caller has to do
 * that first.
 */
#include "corvex2/Corvex2Chip.hpp"

#include <ostream>
#include <sstream>

namespace corvex2 {

Corvex2Chip::Corvex2Chip()
{
    // Each core is told its index before anything else uses it.
    for (std::uint32_t id = 0; id < NumCores; ++id) cores[id].init(id);
    initParameterMap(globalParameters, GlobalParameterInfo, ParamGen::PG0);
    initParameterMap(sharedParameters01, PairSpecificParameterInfo, ParamGen::PG0);
    initParameterMap(sharedParameters23, PairSpecificParameterInfo, ParamGen::PG1);
    initSadcParameterMap(sadcGroupParameters01, ParamGen::PG0);
    initSadcParameterMap(sadcGroupParameters23, ParamGen::PG1);
}

void Corvex2Chip::initParameterMap(ParameterMap& parameters, const std::vector<ParameterInfo>& table,
                                   ParamGen generator, const std::function<std::uint8_t(std::uint8_t)>& idMapping)
{
    // The namespace has to be spelled out: this member hides the free function of the same name,
    // and an unqualified call would recurse without end.
    corvex2::initParameterMap(parameters, table, generator, idMapping);
}

void Corvex2Chip::initSadcParameterMap(std::array<ParameterMap, 3>& maps, ParamGen generator)
{
    // The table holds the ids of group 0, and each later group sits one id lower: id 10 stays 10,
    // then becomes 9 and 8. An id below the group number would wrap round in the 8-bit type, so
    // the table's ids must be at least 2.
    for (std::uint8_t g = 0; g < maps.size(); ++g)
        initParameterMap(maps[g], SadcGroupParameterInfo, generator,
                         [g](std::uint8_t id) { return static_cast<std::uint8_t>(id - g); });
}

bool Corvex2Chip::validate(std::uint32_t chipIndex, std::ostream& report) const
{
    const std::string chip = "Chip " + std::to_string(chipIndex);
    // This captures chip by reference, so it must not outlive the call.
    const NameFunction name = [&chip] { return chip; };
    // Each function made here owns its finished text, so the temporary suffix passed in may go
    // away before the name is asked for.
    const auto named = [&chip](std::string suffix) { return [text = chip + suffix] { return text; }; };
    bool valid = true;
    // As each check is joined with &=, a faulty core does not hide faults found further down.
    for (const auto& core : cores) valid &= core.validate(name, report);
    valid &= validateParameters(globalParameters, named(" global parameters"), report);
    valid &= validateParameters(sharedParameters01, named(" core 0/1 shared parameters"), report);
    valid &= validateParameters(sharedParameters23, named(" core 2/3 shared parameters"), report);
    for (std::size_t g = 0; g < 3; ++g) {
        const std::string group = " SADC group " + std::to_string(g) + " parameters";
        valid &= validateParameters(sadcGroupParameters01[g], named(" core 0/1" + group), report);
        valid &= validateParameters(sadcGroupParameters23[g], named(" core 2/3" + group), report);
    }
    valid &= dvsIf.validate(name, report);
    valid &= bioamps.validate(name, report);
    // Both flags off is valid. Register 7 has a separate bit for each, so nothing in its encoding
    // would stop both from being set.
    if (enablePg0ReferenceMonitor && enablePg1ReferenceMonitor) {
        report << chip
               << ": only one of enablePG0ReferenceMonitor and enablePG1ReferenceMonitor can be enabled at one time."
               << std::endl;
        valid = false;
    }
    // The limit is one across the chip, not one per core: monitor 1 on core 0 and monitor 2 on
    // core 3 count as two and fail, while none at all passes.
    unsigned pulseExtenders = 0;
    for (const auto& core : cores)
        pulseExtenders += unsigned{core.enablePulseExtenderMonitor1} + unsigned{core.enablePulseExtenderMonitor2};
    if (pulseExtenders >= 2) {
        report << chip
               << ": only one of enablePulseExtenderMonitor1 and enablePulseExtenderMonitor2 across all cores can be "
                  "enabled at one time."
               << std::endl;
        valid = false;
    }
    return valid;
}

std::uint32_t Corvex2Chip::getAercRegisterContent(AercRegister reg) const
{
    // The SADC enables are active low: an enabled input leaves its bit at 0 and a disabled one
    // sets it. The unsigned 1u matters, as bit 31 is used too.
    const auto disabled = [](bool enabled, unsigned bit) { return enabled ? 0u : 1u << bit; };
    using B = MonitorBufferEnableBits;
    switch (reg) {
    case AercRegister::Reg0:
    case AercRegister::Reg1:
    case AercRegister::Reg2: return dvsIf.getAercRegisterContent(reg);
    case AercRegister::Reg3:
    case AercRegister::Reg4: return bioamps.getAercRegisterContent(reg);
    case AercRegister::Reg5:
        // Cores 0 and 1 share this register with the four PG0 enables. With only the group 0 input
        // enabled, those four add bits 5, 22 and 31, or 0x80400020. The parts are ORed, so a bit
        // set by one part cannot be cleared by another.
        return cores[0].getSadcEnableBits() | cores[1].getSadcEnableBits() |
               disabled(sadcEnables.NccfExtinViGroup0Pg0, 0) | disabled(sadcEnables.NccfCalRefbiasVGroup1Pg0, 5) |
               disabled(sadcEnables.NccfCalRefbiasVGroup2Pg0, 22) | disabled(sadcEnables.NccfExtinViGroup2Pg0, 31);
    case AercRegister::Reg6:
        // Same layout as register 5, for cores 2 and 3 and the PG1 enables; a change to the bit
        // positions has to be made in both.
        return cores[2].getSadcEnableBits() | cores[3].getSadcEnableBits() |
               disabled(sadcEnables.NccfExtinViGroup0Pg1, 0) | disabled(sadcEnables.NccfCalRefbiasVGroup1Pg1, 5) |
               disabled(sadcEnables.NccfCalRefbiasVGroup2Pg1, 22) | disabled(sadcEnables.NccfExtinViGroup2Pg1, 31);
    case AercRegister::Reg7:
        // Here a set bit means on, the reverse of registers 5 and 6. Each core gets its own
        // enumerators, and mixing them up would switch another core's monitors. The PG0 reference
        // monitor and paramGen0Powerdown alone add 0x100 | 0x40000 = 0x40100.
        return cores[0].getMbeContrib(B::SyawStdbufAnCore0, B::NeuronMonitorCore0, B::PulseExtender1Core0,
                                      B::PulseExtender2Core0) |
               cores[1].getMbeContrib(B::SyawStdbufAnCore1, B::NeuronMonitorCore1, B::PulseExtender1Core1,
                                      B::PulseExtender2Core1) |
               cores[2].getMbeContrib(B::SyawStdbufAnCore2, B::NeuronMonitorCore2, B::PulseExtender1Core2,
                                      B::PulseExtender2Core2) |
               cores[3].getMbeContrib(B::SyawStdbufAnCore3, B::NeuronMonitorCore3, B::PulseExtender1Core3,
                                      B::PulseExtender2Core3) |
               std::uint32_t{enablePg0ReferenceMonitor} << 8 | std::uint32_t{enablePg1ReferenceMonitor} << 9 |
               std::uint32_t{paramGen0Powerdown} << 18 | std::uint32_t{paramGen1Powerdown} << 19;
    // Nothing is returned after this call, so it must not come back.
    default: throwBadRegister(reg);
    }
}

std::string Corvex2Chip::ConfigSadcEnables::toString() const
{
    std::ostringstream text;
    // These are the logical settings, where true means enabled, so they read as the inverse of the
    // bits in registers 5 and 6.
    text << std::boolalpha << "NCCF_EXTIN_VI_Group0_PG1 = " << NccfExtinViGroup0Pg1
         << "\nNCCF_CAL_REFBIAS_V_Group1_PG1 = " << NccfCalRefbiasVGroup1Pg1
         << "\nNCCF_CAL_REFBIAS_V_Group2_PG1 = " << NccfCalRefbiasVGroup2Pg1
         << "\nNCCF_EXTIN_VI_Group2_PG1 = " << NccfExtinViGroup2Pg1
         << "\nNCCF_EXTIN_VI_Group0_PG0 = " << NccfExtinViGroup0Pg0
         << "\nNCCF_CAL_REFBIAS_V_Group1_PG0 = " << NccfCalRefbiasVGroup1Pg0
         << "\nNCCF_CAL_REFBIAS_V_Group2_PG0 = " << NccfCalRefbiasVGroup2Pg0
         << "\nNCCF_EXTIN_VI_Group2_PG0 = " << NccfExtinViGroup2Pg0 << "\n";
    return text.str();
}

std::string Corvex2Chip::toString() const
{
    std::ostringstream text;
    // The cores, dvsIf and bioamps are not part of this text. The prefixes tell apart maps filled
    // from the same table, which would otherwise print the same names.
    text << parameterMapToString(globalParameters, "") << parameterMapToString(sharedParameters01, "Core 0/1 ")
         << parameterMapToString(sharedParameters23, "Core 2/3 ");
    for (std::size_t g = 0; g < 3; ++g)
        text << parameterMapToString(sadcGroupParameters01[g], "Core 0/1 Group " + std::to_string(g) + " ");
    for (std::size_t g = 0; g < 3; ++g)
        text << parameterMapToString(sadcGroupParameters23[g], "Core 2/3 Group " + std::to_string(g) + " ");
    // boolalpha was set on the stream inside sadcEnables.toString, not on this one, so the enables
    // print as true or false and the flags after them as 1 or 0.
    text << sadcEnables.toString() << "enablePG0ReferenceMonitor = " << enablePg0ReferenceMonitor
         << "\nenablePG1ReferenceMonitor = " << enablePg1ReferenceMonitor
         << "\nparamGen0Powerdown = " << paramGen0Powerdown << "\nparamGen1Powerdown = " << paramGen1Powerdown
         << "\n";
    return text.str();
}

} // namespace corvex2
