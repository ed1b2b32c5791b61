/*
 * Sets up, checks and encodes one core. init comes first, because the cookie, the choice of
 * generator and the bit positions all follow from the id it stores. validate then holds the core
 * against that identity and passes the report on to its neurons and biases. getSadcEnableBits and
 * getMbeContrib turn the switches into partial register words, which leave the bits of other cores
 * for the caller to combine.
 */
#include "corvex2/Corvex2Core.hpp"

#include <sstream>
#include <stdexcept>

namespace corvex2 {

// The extern declaration in the header gives this const object external linkage; without it each
// unit would need its own map, and cookies would not compare across units.
const util::CookieMap<NumCores> coreCookieMap;

void Corvex2Core::init(std::uint32_t id)
{
    _id = id;
    if (id >= NumCores) throw std::out_of_range("array::at");
    _cookie = coreCookieMap[id];
    // The two cores of a pair share a generator and take neighbouring branches.
    const auto odd = static_cast<std::uint8_t>(id & 1);
    // Id 3, for example, selects generator 1 with odd = 1, so table id 6 becomes 7 and 7 becomes
    // 6; an even core keeps the table's ids.
    initParameterMap(parameters, CoreSpecificParameterInfo, static_cast<ParamGen>(id / 2),
                     [odd](std::uint8_t x) { return static_cast<std::uint8_t>(x ^ odd); });
}

bool Corvex2Core::validate(const NameFunction& name, std::ostream& report) const
{
    const std::string id = std::to_string(_id);
    bool valid = util::reportIfCookieMismatch(_cookie, coreCookieMap, _id,
                                              [&] { return name() + " core id " + id; }, report);
    const NameFunction core = [&name, &id] { return name() + " core " + id; };
    // Results are joined with &=, which does not short-circuit, so one bad neuron does not hide
    // the next. Names are passed as callables, so their text is built only when one is called.
    for (std::uint32_t i = 0; i < NeuronsPerCore; ++i)
        valid &= neurons[i].validate([&core, i] { return core() + ", neuron " + std::to_string(i); }, report);
    valid &= validateParameters(parameters, core, report);
    return valid;
}

std::uint32_t Corvex2Core::getSadcEnableBits() const
{
    // Each number is the bit of an even core. No two entries are neighbours, which leaves the next
    // bit up free for the odd core of the pair.
    const std::array<std::pair<bool, unsigned>, 14> channels{{{sadcEnables.SoifMem, 1},
                                                              {sadcEnables.SoifRefectory, 3},
                                                              {sadcEnables.SoadDpi, 6},
                                                              {sadcEnables.SocaDpi, 8},
                                                              {sadcEnables.DeamEdpi, 10},
                                                              {sadcEnables.DeamIdpi, 12},
                                                              {sadcEnables.DenmEdpi, 14},
                                                              {sadcEnables.DenmIdpi, 16},
                                                              {sadcEnables.DegaIdpi, 18},
                                                              {sadcEnables.DescIdpi, 20},
                                                              {sadcEnables.SyW42, 23},
                                                              {sadcEnables.SyW21, 25},
                                                              {sadcEnables.SohoSogain, 27},
                                                              {sadcEnables.SohoDegain, 29}}};
    std::uint32_t bits = 0;
    // The register holds disables, so a channel that is switched on adds nothing and the defaults
    // give 0.
    for (const auto& [enabled, bit] : channels)
        if (!enabled) bits |= std::uint32_t{1} << bit;
    // The odd core moves up by one: core 3 with only SoadDpi off turns bit 6 into bit 7, giving
    // 0x80. The masks of a pair can thus be ORed without overlap.
    return bits << (_id & 1);
}

std::uint32_t Corvex2Core::getMbeContrib(MonitorBufferEnableBits syawStdbufAn, MonitorBufferEnableBits neuronMonitoring,
                                         MonitorBufferEnableBits pulseExtender1,
                                         MonitorBufferEnableBits pulseExtender2) const
{
    // The enum value is used as a shift count, so it must stay below 32; a flag that is off
    // contributes 0.
    const auto at = [](bool flag, MonitorBufferEnableBits bit) {
        return std::uint32_t{flag} << static_cast<std::uint32_t>(bit);
    };
    return at(enableSyawStdbufAn, syawStdbufAn) | at(neuronMonitoringOn, neuronMonitoring) |
           at(enablePulseExtenderMonitor1, pulseExtender1) | at(enablePulseExtenderMonitor2, pulseExtender2);
}

std::string Corvex2Core::CoreSadcEnables::toString() const
{
    std::ostringstream text;
    text << std::boolalpha << "SOIF_MEM = " << SoifMem << "\nSOIF_REFRACTORY = " << SoifRefectory
         << "\nSOAD_DPI = " << SoadDpi << "\nSOCA_DPI = " << SocaDpi << "\nDEAM_EDPI = " << DeamEdpi
         << "\nDEAM_IDPI = " << DeamIdpi << "\nDENM_EDPI = " << DenmEdpi << "\nDENM_IDPI = " << DenmIdpi
         << "\nDEGA_IDPI = " << DegaIdpi << "\nDESC_IDPI = " << DescIdpi << "\nSY_W42 = " << SyW42
         << "\nSY_W21 = " << SyW21 << "\nSOHO_SOGAIN = " << SohoSogain << "\nSOHO_DEGAIN = " << SohoDegain << "\n";
    return text.str();
}

std::string Corvex2Core::toString() const
{
    std::ostringstream text;
    // monitoredNeuron is widened because a stream prints a uint8_t as a character. boolalpha stays
    // set, so the flags further down also print as true or false.
    text << "Core " << _id << ":\nneuronMonitoringOn = " << std::boolalpha << neuronMonitoringOn
         << "\nmonitoredNeuron = " << unsigned{monitoredNeuron} << "\n";
    text << parameterMapToString(parameters, "") << sadcEnables.toString();
    text << "enableSYAW_STDBUF_AN = " << enableSyawStdbufAn
         << "\nenablePulseExtenderMonitor1 = " << enablePulseExtenderMonitor1
         << "\nenablePulseExtenderMonitor2 = " << enablePulseExtenderMonitor2 << "\n";
    return text.str();
}

} // namespace corvex2
