/*
 * Packs a synapse's settings into configuration bits, checks them and prints them. getConf ORs the
 * dendrite value in unshifted, so its result is only meaningful for values that validate accepts.
 * The tag is checked and printed but is not part of those bits.
 */
#include "corvex2/Corvex2Synapse.hpp"

#include <sstream>

#include "corvex2/Corvex2Destination.hpp"

namespace corvex2 {

std::uint16_t Corvex2Synapse::getConf() const
{
    unsigned conf = unsigned{preciseDelay} | unsigned{mismatchedDelay} << 1;
    // Weights take bits 2 to 5. With weight[0], weight[2] and stp set and a dendrite value of 256,
    // the result is 4 + 16 + 64 + 256 = 340.
    for (unsigned i = 0; i < 4; ++i) conf |= unsigned{weight[i]} << (2 + i);
    conf |= unsigned{stp} << 6;
    conf |= static_cast<unsigned>(dendrite);
    return static_cast<std::uint16_t>(conf);
}

bool Corvex2Synapse::validate(const NameFunction& name, std::ostream& report) const
{
    bool valid = validateTag(tag, name, report, TagWidthBits);
    // Any other value would spill into the weight and delay bits of the CAM word.
    constexpr std::array<std::uint32_t, 5> dendrites{0, 128, 256, 512, 1024};
    // A value of 192, for example, would also set the stp bit, 64.
    valid &= util::reportIfNotInArray(static_cast<std::uint32_t>(dendrite), dendrites,
                                      [&] { return name() + ": dendrite"; }, report);
    return valid;
}

namespace {
const char* dendriteName(Dendrite dendrite)
{
    switch (dendrite) {
    case Dendrite::shunt: return "Shunt";
    case Dendrite::nmda: return "NMDA";
    case Dendrite::gaba: return "GABA";
    case Dendrite::ampa: return "AMPA";
    default: return "None";
    }
}
} // namespace

std::string Corvex2Synapse::toString() const
{
    std::ostringstream text;
    text << "dendrite = " << dendriteName(dendrite) << std::boolalpha << "\nstp = " << stp << "\nweight = ";
    // Highest index first, so weight[0] and weight[2] alone print as 0101b.
    for (int i = 3; i >= 0; --i) text << (weight[static_cast<std::size_t>(i)] ? '1' : '0');
    text << "b\npreciseDelay = " << preciseDelay << "\nmismatchedDelay = " << mismatchedDelay << "\ntag = " << tag
         << "\n";
    return text.str();
}

} // namespace corvex2
