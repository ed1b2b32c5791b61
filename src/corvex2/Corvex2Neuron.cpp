/*
 * Looks up, checks and prints the state of one neuron. Two parallel tables, one of pointers to the
 * latch flags and one of their labels, let the lookup and the printout reach the flags by
 * position, so both must keep the same order and length. Checking is handed down to the synapses
 * and destinations, which write to one shared report.
 */
#include "corvex2/Corvex2Neuron.hpp"

#include <sstream>

namespace corvex2 {

namespace {
using LatchMember = bool Corvex2Neuron::*;
constexpr std::array<LatchMember, 14> latchMembers{
    &Corvex2Neuron::latchSoDc,          &Corvex2Neuron::latchSoAdaptation, &Corvex2Neuron::latchSoifKill,
    &Corvex2Neuron::latchCohoCaMem,     &Corvex2Neuron::latchHoEnable,     &Corvex2Neuron::latchHoSoDe,
    &Corvex2Neuron::latchDeamAmpa,      &Corvex2Neuron::latchDenmNmda,     &Corvex2Neuron::latchDeConductance,
    &Corvex2Neuron::latchDeamAlpha,     &Corvex2Neuron::latchDenmAlpha,    &Corvex2Neuron::latchDeMux,
    &Corvex2Neuron::latchSoifType,      &Corvex2Neuron::latchHoActive};
constexpr std::array<const char*, 14> latchLabels{
    "SO_DC",     "SO_ADAPTATION", "SOIF_KILL",  "COHO_CA_MEM", "HO_ENABLE", "HO_SO_DE",  "DEAM_AMPA",
    "DENM_NMDA", "DE_CONDUCTANCE", "DEAM_ALPHA", "DENM_ALPHA", "DE_MUX",    "SOIF_TYPE", "HO_ACTIVE"};
} // namespace

bool Corvex2Neuron::getLatch(Latch latch) const
{
    // The table starts at latch 1, hence the shift by one: latch 3 reads entry 2, latchSoifKill.
    // Without the lower bound, latch 0 would wrap to a huge index.
    const auto index = static_cast<std::uint32_t>(latch);
    if (index < 1 || index > 14) return false;
    return this->*latchMembers[index - 1];
}

bool Corvex2Neuron::validate(const NameFunction& name, std::ostream& report) const
{
    bool valid = true;
    // &= does not short-circuit, so a bad synapse does not keep later synapses or the destinations
    // from being checked and reported.
    for (std::uint32_t s = 0; s < SynapsesPerNeuron; ++s)
        valid &= synapses[s].validate([&name, s] { return name() + ", synapse " + std::to_string(s); }, report);
    for (std::uint32_t d = 0; d < TagsPerNeuron; ++d)
        valid &= destinations[d].validate([&name, d] { return name() + ", destination " + std::to_string(d); },
                                          report, TagWidthBits);
    return valid;
}

// Synapses are left out of this text.
std::string Corvex2Neuron::toString() const
{
    std::ostringstream text;
    text << "destinations = [";
    for (const auto& destination : destinations) destination.toStream(text);
    text << std::boolalpha << "]\n";
    for (std::size_t i = 0; i < latchMembers.size(); ++i)
        text << (i ? "\n" : "") << latchLabels[i] << " = " << this->*latchMembers[i];
    text << "\n";
    return text.str();
}

} // namespace corvex2
