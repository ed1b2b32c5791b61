/*
 * Builds the 64-bit words that program a chip, each by ORing a prefix or marker with fields
 * shifted into place. The generators check their plain numeric arguments first and throw
 * std::logic_error on a bad one, because an oversized field would spill into its neighbour.
 * Destinations go in through toBits unchecked, so callers must have validated them. writeToLatch
 * chooses between the two latch generators and appends the result to a caller's list.
 */
#include "corvex2/Corvex2DeviceWords.hpp"

#include <stdexcept>
#include <string>

namespace corvex2 {

namespace {

// Kept out of line and marked cold so that the checks cost the generators little more than a
// branch. The message joins the function name with the text of the failed condition.
[[noreturn, gnu::cold, gnu::noinline]] void failed(const char* function, const char* check)
{
    throw std::logic_error(std::string(function) + ": " + check);
}

} // namespace

// The check runs in every build: a word built past it would program another field.
#define CORVEX2_WORD_CHECK(FUNCTION, CONDITION)                                                                  \
    do {                                                                                                         \
        if (!(CONDITION)) [[unlikely]]                                                                           \
            failed(FUNCTION, #CONDITION);                                                                        \
    } while (false)

namespace EventGenerators {

std::uint64_t genProgramCamEvent(std::uint32_t core, std::uint32_t neuron, std::uint32_t synapse,
                                 std::uint32_t synapticTag, std::uint32_t synapseConfig)
{
    constexpr const char* fn = "genProgramCamEvent";
    CORVEX2_WORD_CHECK(fn, core < NumCores);
    CORVEX2_WORD_CHECK(fn, neuron < NeuronsPerCore);
    CORVEX2_WORD_CHECK(fn, synapse < SynapsesPerNeuron);
    CORVEX2_WORD_CHECK(fn, synapticTag < (1U << TagWidthBits));
    // Shifting the mask down gives the largest value the field can hold.
    CORVEX2_WORD_CHECK(fn, synapseConfig <= (CamSynapseConfMask >> CamSynapseConfShift));
    // The neuron is split around the synapse: its high four bits go to bits 10-13 and its low four
    // to bits 0-3. Core 2, neuron 0xA5 and synapse 3 give 0xA835 in the low 16 bits.
    return CamWordPrefix | std::uint64_t{synapseConfig} << CamSynapseConfShift | std::uint64_t{synapticTag} << 16 |
           std::uint64_t{core} << 14 | std::uint64_t{neuron >> 4} << 10 | std::uint64_t{synapse} << 4 | (neuron & 0xF);
}

std::uint64_t genProgramR1LutEvent(std::uint32_t core, std::uint32_t neuron, std::uint32_t fanoutTagIndex,
                                   const Corvex2Destination& destination)
{
    constexpr const char* fn = "genProgramR1LutEvent";
    CORVEX2_WORD_CHECK(fn, core < NumCores);
    CORVEX2_WORD_CHECK(fn, neuron < NeuronsPerCore);
    CORVEX2_WORD_CHECK(fn, fanoutTagIndex < TagsPerNeuron);
    // Index in bits 0-1, neuron from bit 2, core from bit 10, destination from bit 12: core 1,
    // neuron 5 and index 2 give 0x416 below the destination.
    return R1LutWordPrefix | destination.toBits() << 12 | std::uint64_t{core} << 10 | std::uint64_t{neuron} << 2 |
           fanoutTagIndex;
}

std::uint64_t genProgramDvsLutEvent(std::uint32_t row, const Corvex2Destination& destination)
{
    // The row shares the word with a destination that starts at bit 12, so it is held to its mask.
    CORVEX2_WORD_CHECK("genProgramDvsLutEvent", row <= DvsLutRowMask);
    return DvsLutWordPrefix | destination.toBits() << 12 | row;
}

std::uint64_t genProgramDvsFilterEvent(std::uint32_t row, std::uint32_t x, std::uint32_t y)
{
    constexpr const char* fn = "genProgramDvsFilterEvent";
    CORVEX2_WORD_CHECK(fn, row <= DvsFilterRowMask);
    CORVEX2_WORD_CHECK(fn, x <= (DvsFilterXAddrMask >> DvsFilterXAddrShift));
    CORVEX2_WORD_CHECK(fn, y <= (DvsFilterYAddrMask >> DvsFilterYAddrShift));
    return DvsFilterWordPrefix | std::uint64_t{y} << DvsFilterYAddrShift | std::uint64_t{x} << DvsFilterXAddrShift | row;
}

std::uint64_t genParamGenEvent(const Corvex2Parameter& param)
{
    constexpr const char* fn = "genParamGenEvent";
    // The address is ORed in unshifted, so a bit outside the generator and branch masks would
    // alter the coarse, fine or type fields.
    CORVEX2_WORD_CHECK(fn, (param.getAddress() & ~(ParamGenPGMask | ParamGenBranchMask)) == 0);
    CORVEX2_WORD_CHECK(fn, param.type == 'P' || param.type == 'N');
    CORVEX2_WORD_CHECK(fn, param.coarseValue <= MaxParamGenMasterSrcSel);
    CORVEX2_WORD_CHECK(fn, param.fineValue <= MaxParamGenIDivFine);
    // Bit 0 tells the types apart, 1 for 'N' and 0 for 'P'. Coarse 2, fine 100 and 'N' add 0x400,
    // 0xC8 and 1, which makes 0x4C9.
    return ParamGenWordPrefix | param.getAddress() | std::uint64_t{param.coarseValue} << 9 |
           std::uint64_t{param.fineValue} << 1 | std::uint64_t{param.type == 'N'};
}

std::uint64_t genInputSpikeEvent(const Corvex2Destination& destination)
{
    // Here the destination starts at bit 0, not at bit 12 as in the table words.
    return InputSpikeWordPrefix | destination.toBits();
}

std::uint64_t genAerControlEvent(AercRegister reg, std::uint32_t content)
{
    // Widened first: all 32 content bits reach bits 4-35.
    return AerControlWordPrefix | static_cast<std::uint64_t>(content) << 4 | static_cast<std::uint64_t>(reg);
}

std::uint64_t genConfigLatchEvent(std::uint32_t core, std::uint32_t neuron, Latch latch)
{
    constexpr const char* fn = "genConfigLatchEvent";
    CORVEX2_WORD_CHECK(fn, core < NumCores);
    CORVEX2_WORD_CHECK(fn, neuron < NeuronsPerCore);
    // Bit 12 marks a word for a single neuron. Core 1, neuron 2 and latch value 3 give 0x3023; the
    // reset word for the same core and latch leaves bit 12 and the neuron clear, giving 0x2003.
    return std::uint64_t{core} << 13 | std::uint64_t{1} << 12 | std::uint64_t{neuron} << 4 |
           (static_cast<std::uint64_t>(latch) & 0xF);
}

std::uint64_t genResetLatchesEvent(std::uint32_t core, Latch latch)
{
    CORVEX2_WORD_CHECK("genResetLatchesEvent", core < NumCores);
    return std::uint64_t{core} << 13 | (static_cast<std::uint64_t>(latch) & 0xF);
}

} // namespace EventGenerators

void writeToLatch(std::vector<std::uint64_t>& words, std::uint32_t core, std::uint32_t neuron, Latch latch)
{
    // AllNeurons must be caught here, as it selects the word without a neuron field. A failed
    // check throws before anything is appended, so the list stays as it was.
    const std::uint64_t word = neuron == AllNeurons ? EventGenerators::genResetLatchesEvent(core, latch)
                                                    : EventGenerators::genConfigLatchEvent(core, neuron, latch);
    // Each call adds the same word twice, so callers that size or count the list must allow two
    // entries per latch write.
    words.push_back(word);
    words.push_back(word);
}

} // namespace corvex2
