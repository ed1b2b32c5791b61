/*
 * Turns the bioamp settings into parameter maps, a validity verdict, register words and text. The
 * constructor fills the maps from the parameter tables, and validate reports settings that break
 * their ranges. getAercRegisterContent packs the flags, gain and routes into registers 3 and 4; it
 * masks values instead of refusing them, so validate has to come first.
 */
#include <sstream>

#include "corvex2/Corvex2DvsInterface.hpp"

namespace corvex2 {

Corvex2Bioamps::Corvex2Bioamps()
{
    initParameterMap(commonParameters, BioampCommonParameterInfo, ParamGen::PG2);
    const auto rows = static_cast<std::uint8_t>(BioampChannelParameterInfo.size());
    // Channels share one table, so ids are moved up by the table's length per channel to keep them
    // apart: with a table of 10 rows, id 4 becomes 24 for channel 2.
    for (std::uint8_t c = 0; c < channelParameters.size(); ++c)
        initParameterMap(channelParameters[c], BioampChannelParameterInfo, ParamGen::PG2,
                         [c, rows](std::uint8_t id) { return static_cast<std::uint8_t>(id + rows * c); });
}

bool Corvex2Bioamps::validate(const NameFunction& prefix, std::ostream& report) const
{
    // Results are joined with &=, which does not short-circuit, so the later checks still run and
    // report after a failure.
    bool valid = validateParameters(commonParameters, [&prefix] { return prefix() + " bioamps common parameters"; },
                                    report);
    for (std::size_t c = 0; c < channelParameters.size(); ++c)
        valid &= validateParameters(
            channelParameters[c], [&prefix, c] { return prefix() + " bioamps channel [" + std::to_string(c) + "]"; },
            report);
    valid &= util::reportIfNotInRange(gain, 0u, MaxBacAmpCoreGain, [&prefix] { return prefix() + " Bioamps: gain"; },
                                      report);
    valid &= route[0].validate([&prefix] { return prefix() + " Bioamps route[0]"; }, report, 3);
    valid &= route[1].validate([&prefix] { return prefix() + " Bioamps route[1]"; }, report, 3);
    return valid;
}

std::uint32_t Corvex2Bioamps::getAercRegisterContent(AercRegister reg) const
{
    switch (reg) {
    case AercRegister::Reg3:
        // The gain is cut to two bits and bits 4 to 9 stay zero. Powerdown on, gain 2 and separate
        // parameters on, with the monitors off, give 1 | 4 | 8 = 13.
        return std::uint32_t{paramGen2Powerdown} | (gain & 3) << 1 | std::uint32_t{separateParameters} << 3 |
               std::uint32_t{monitorChannelThuc} << 10 | std::uint32_t{monitorChannelThdc} << 11 |
               std::uint32_t{monitorChannelQfruc} << 12 | std::uint32_t{monitorChannelOruc} << 13 |
               std::uint32_t{monitorChannelOsuc} << 14 | std::uint32_t{monitorChannelOauc} << 15;
    case AercRegister::Reg4:
        // Each route fills 15 bits, the second from bit 15 up: route bits of 1 and 1 give 0x8001.
        // The mask keeps route[0] out of the field of route[1].
        return static_cast<std::uint32_t>(route[0].toBits() & 0x7FFF) |
               static_cast<std::uint32_t>(route[1].toBits() & 0x7FFF) << 15;
    default: throwBadRegister(reg);
    }
}

std::string Corvex2Bioamps::toString() const
{
    std::ostringstream text;
    text << parameterMapToString(commonParameters, "");
    for (std::size_t c = 0; c < channelParameters.size(); ++c)
        text << parameterMapToString(channelParameters[c], "Channel " + std::to_string(c) + " ");
    text << std::boolalpha << "paramGen2Powerdown = " << paramGen2Powerdown << "\ngain = " << gain
         << "\nseparateParameters = " << separateParameters << "\nmonitorChannelTHUC = " << monitorChannelThuc
         << "\nmonitorChannelTHDC = " << monitorChannelThdc << "\nmonitorChannelQFRUC = " << monitorChannelQfruc
         << "\nmonitorChannelORUC = " << monitorChannelOruc << "\nmonitorChannelOSUC = " << monitorChannelOsuc
         << "\nmonitorChannelOAUC = " << monitorChannelOauc << "\nroute[0] = ";
    route[0].toStream(text) << "\nroute[1] = ";
    route[1].toStream(text) << "\n";
    return text.str();
}

} // namespace corvex2
