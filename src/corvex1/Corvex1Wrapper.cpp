/*
 * Turns configuration differences into board words and passes them, along with biases and register
 * writes, to libcaer. A difference is built neuron by neuron against the stored configuration,
 * with one word for each changed synapse or destination, and entries are checked while the words
 * are built, before any is sent. The words are made without a chip number, so the chip has to be
 * selected first. That selection is state on the board, shared by the calls that name a chip and
 * those that rely on the last choice.
 */
#include "corvex1/Corvex1Wrapper.hpp"

#include <stdexcept>
#include <string>

#include "caer/CaerCorvex.hpp"
#include "util/Output.hpp"

namespace corvex1 {

// Returns the id unchanged, so that the check can stand inside an expression, as in sendChipWords;
// elsewhere it is called for its exception alone.
std::uint8_t getCmdChipId(std::uint8_t chipId)
{
    if (chipId < ChipsPerBoard) return chipId;
    throw std::invalid_argument("Bad chipId argument (" + std::to_string(chipId) + ") to " + "getCmdChipId");
}

std::uint8_t checkedCoreId(std::uint8_t coreId)
{
    if (coreId < CoresPerChip) return coreId;
    throw std::invalid_argument("Bad coreId argument (" + std::to_string(coreId) + "): a chip has cores 0 to 3");
}

// Has to run before a configuration's chips are indexed by chip id, since their number can differ
// from 4.
void checkChipCount(const Corvex1Configuration& configuration)
{
    if (configuration.chips.size() != ChipsPerBoard)
        throw std::invalid_argument("A corvex1 configuration holds 4 chips, not " +
                                    std::to_string(configuration.chips.size()));
}

namespace {

// Adds the position to the reason. The address is core x 256 + neuron, so 515 is reported as core
// 2, neuron 3.
[[noreturn]] void refuseEntry(std::uint8_t chipId, std::uint16_t address, const std::string& entry,
                              const std::invalid_argument& e)
{
    throw std::invalid_argument("chip " + std::to_string(chipId) + ", core " + std::to_string(address / 256) +
                                ", neuron " + std::to_string(address % 256) + ", " + entry + ": " + e.what());
}

bool sameSynapse(const Corvex1Synapse& a, const Corvex1Synapse& b)
{
    return a.synType == b.synType && a.listenNeuronId == b.listenNeuronId && a.listenCoreId == b.listenCoreId;
}

bool sameDestination(const Corvex1Destination& a, const Corvex1Destination& b)
{
    // targetChipId and inUse count as well, although the word is built without them: a change in
    // either alone sends the destination again.
    return a.targetChipId == b.targetChipId && a.inUse == b.inUse && a.virtualCoreId == b.virtualCoreId &&
           a.coreMask == b.coreMask && a.sx == b.sx && a.sy == b.sy && a.dx == b.dx && a.dy == b.dy;
}

} // namespace

// Appends to what the vector already holds. After an exception it may hold some of the neuron's
// words, so the caller must discard it, as chipDiffWords and coreDiffWords do by letting their
// local vector go.
void appendDiffConfigToVec(const Corvex1Neuron& stored, const Corvex1Neuron& next, std::uint16_t address,
                           std::uint8_t chipId, std::vector<std::uint32_t>& words)
{
    for (std::size_t cam = 0; cam < SynapsesPerNeuron; ++cam) {
        const auto& t = next.synapses[cam];
        // An unchanged entry gets no word and is not checked again either.
        if (sameSynapse(stored.synapses[cam], t)) continue;
        try {
            // The input address holds an 8-bit neuron and the core above it: wider ids
            // would land on another neuron.
            if (t.listenNeuronId > 255)
                throw std::invalid_argument("listenNeuronId " + std::to_string(t.listenNeuronId) + " above 255");
            if (t.listenCoreId > 3)
                throw std::invalid_argument("listenCoreId " + std::to_string(t.listenCoreId) + " above 3");
            // Core 2, neuron 5 gives 2 x 256 + 5 = 517.
            const auto input = static_cast<std::uint16_t>((t.listenCoreId << 8) | t.listenNeuronId);
            words.push_back(caerCorvexGenerateCamBits(input, address, static_cast<std::uint8_t>(cam),
                                                      static_cast<std::uint8_t>(static_cast<std::int32_t>(t.synType))));
        } catch (const std::invalid_argument& e) {
            // Catches the two range errors above as well as an std::invalid_argument from the
            // library's word builder, so each of them names the synapse. Other exceptions pass
            // through as they are.
            refuseEntry(chipId, address, "synapse " + std::to_string(cam), e);
        }
    }
    for (std::size_t sram = 0; sram < DestinationsPerNeuron; ++sram) {
        const auto& t = next.destinations[sram];
        if (sameDestination(stored.destinations[sram], t)) continue;
        try {
            // The signs go in as flags: a nonzero sx or sy counts as set.
            words.push_back(caerCorvexGenerateSramBits(address, static_cast<std::uint8_t>(sram), t.virtualCoreId,
                                                       t.sx != 0, t.dx, t.sy != 0, t.dy, t.coreMask));
        } catch (const std::invalid_argument& e) {
            refuseEntry(chipId, address, "destination " + std::to_string(sram), e);
        }
    }
}

namespace {
void appendCore(const Corvex1Configuration& stored, const Corvex1Configuration& next, std::uint8_t chipId,
                std::uint8_t coreId, std::vector<std::uint32_t>& words)
{
    const auto& a = stored.chips[chipId].cores[coreId].neurons;
    const auto& b = next.chips[chipId].cores[coreId].neurons;
    // The address counts through the whole chip: with 256 neurons per core, neuron 10 of core 3 is
    // 778.
    for (std::size_t n = 0; n < NeuronsPerCore; ++n)
        appendDiffConfigToVec(a[n], b[n], static_cast<std::uint16_t>(coreId * NeuronsPerCore + n), chipId, words);
}
} // namespace

std::vector<std::uint32_t> chipDiffWords(const Corvex1Configuration& stored, const Corvex1Configuration& next,
                                         std::uint8_t chipId)
{
    getCmdChipId(chipId);
    checkChipCount(stored);
    checkChipCount(next);
    std::vector<std::uint32_t> words;
    // Words come out ordered by core, then neuron, with a neuron's synapses before its
    // destinations.
    for (std::uint8_t k = 0; k < CoresPerChip; ++k) appendCore(stored, next, chipId, k, words);
    return words;
}

std::vector<std::uint32_t> coreDiffWords(const Corvex1Configuration& stored, const Corvex1Configuration& next,
                                         std::uint8_t chipId, std::uint8_t coreId)
{
    getCmdChipId(chipId);
    checkedCoreId(coreId);
    checkChipCount(stored);
    checkChipCount(next);
    std::vector<std::uint32_t> words;
    appendCore(stored, next, chipId, coreId, words);
    return words;
}

Corvex1Wrapper::Corvex1Wrapper(std::uint16_t deviceId) : Corvex1Wrapper(deviceId, 0, 0, std::string()) {}

Corvex1Wrapper::Corvex1Wrapper(std::uint16_t deviceId, std::uint8_t busNumber, std::uint8_t deviceAddress,
                               const std::string& serialNumber)
    : libcaer::devices::corvex(deviceId, busNumber, deviceAddress, serialNumber)
{
    util::printWhole(util::standardOutput(), static_cast<unsigned>(deviceId), " Corvex1Wrapper created! libcaer init...\n");
}

Corvex1Wrapper::~Corvex1Wrapper()
{
    libcaer::devices::corvex::close();
}

void Corvex1Wrapper::set(std::int8_t module, std::uint8_t parameter, std::uint32_t value) const
{
    // The qualified name is needed to reach the library: the wrapper's own configSet calls set,
    // which would lead back here.
    libcaer::devices::corvex::configSet(module, parameter, value);
}

// The choice lasts until another chip is selected, so it must directly precede the write it is
// meant for.
void Corvex1Wrapper::select(std::uint8_t chipId) const
{
    // Above 3 the chip selected last stays selected.
    if (chipId < ChipsPerBoard) set(config::Chip, config::ChipSelect, chipId);
}

void Corvex1Wrapper::dataStart(DataNotify dataNotifyIncrease, DataNotify dataNotifyDecrease, void* dataNotifyUserPtr,
                               DataNotify dataShutdownNotify, void* dataShutdownUserPtr) const
{
    libcaer::devices::corvex::dataStart(dataNotifyIncrease, dataNotifyDecrease, dataNotifyUserPtr, dataShutdownNotify,
                                        dataShutdownUserPtr);
}

std::unique_ptr<libcaer::events::EventPacketContainer> Corvex1Wrapper::dataGet() const
{
    // Without the class name this would call itself.
    return libcaer::devices::corvex::dataGet();
}

void Corvex1Wrapper::sendDefaultConfig() const
{
    libcaer::devices::corvex::sendDefaultConfig();
}

void Corvex1Wrapper::updateParameter(std::uint8_t chipId, std::uint8_t biasAddress, std::uint8_t fineValue,
                                     std::uint8_t coarseValue, bool nType)
{
    // Complemented, a wider coarse value would wrap onto another one.
    if (coarseValue > 7)
        throw std::invalid_argument("coarse value must be between 0 and 7: " + std::to_string(coarseValue));
    caer_bias_corvex bias;
    bias.biasAddress = biasAddress;
    // Within three bits the complement is 7 minus the value: 2 becomes 5 and 7 becomes 0.
    bias.coarseValue = static_cast<std::uint8_t>(~coarseValue & 7); // the chip counts coarse steps down
    bias.fineValue = fineValue;
    bias.enabled = true;
    bias.sexN = nType;
    bias.typeNormal = true;
    bias.biasHigh = true;
    const auto word = caerBiasCorvexGenerate(bias); // refuses an address that does not fit, before anything is sent
    // Done after the word is built, so that a refused address leaves the selected chip as it was.
    select(chipId);
    set(config::Chip, config::ChipBias, word);
}

void Corvex1Wrapper::writePoissonSpikeRate(std::uint16_t neuronAddress, float rateHz) const
{
    libcaer::devices::corvex::writePoissonSpikeRate(neuronAddress, rateHz);
}

// Chooses the chip for calls that take no chip id, such as writeSynapse and writeDestinationN. An
// id above 3 changes nothing and raises no error.
void Corvex1Wrapper::setConfigChipId(std::uint8_t chipId)
{
    select(chipId);
}

void Corvex1Wrapper::writeDestinationN(std::uint16_t neuronAddress, std::uint8_t sramId, std::uint8_t virtualCoreId,
                                       bool sx, std::uint8_t dx, bool sy, std::uint8_t dy,
                                       std::uint8_t destinationCore) const
{
    writeSramN(neuronAddress, sramId, virtualCoreId, sx, dx, sy, dy, destinationCore);
}

void Corvex1Wrapper::writeSynapse(std::uint16_t inputNeuronAddress, std::uint16_t neuronAddress, std::uint8_t camId,
                                  std::uint8_t synapseType) const
{
    writeCam(inputNeuronAddress, neuronAddress, camId, synapseType);
}

void Corvex1Wrapper::configSet(std::int8_t module, std::uint8_t parameter, std::uint32_t value)
{
    set(module, parameter, value);
}

void Corvex1Wrapper::writeDestinationWords(const std::uint16_t* words, std::uint32_t baseAddress,
                                           std::size_t count) const
{
    writeSramWords(words, baseAddress, count);
}

// The id must be 0 to 3. select passes over a larger one, and the clear would then go to the chip
// selected before.
void Corvex1Wrapper::clearSynapse(std::uint8_t chipId) const
{
    select(chipId);
    set(config::ClearCam, 0, 0);
}

// The chip is named twice, by the selection and as the parameter, where clearSynapse sends 0.
void Corvex1Wrapper::clearDestination(std::uint8_t chipId) const
{
    select(chipId);
    set(config::ClearSram, chipId, 0);
}

void Corvex1Wrapper::sendChipWords(std::uint8_t chipId, const std::vector<std::uint32_t>& words) const
{
    // With no difference the board is left alone, down to its selected chip. Otherwise the id goes
    // through getCmdChipId and not select, so a bad one throws before any word is sent to the
    // wrong chip.
    if (words.empty()) return;
    set(config::Chip, config::ChipSelect, getCmdChipId(chipId));
    sendDataToUSB(words.data(), words.size());
}

void Corvex1Wrapper::applyDiffStateByConfig(const Corvex1Configuration& stored, const Corvex1Configuration& next) const
{
    // Every chip's words are built, and so checked, before the first one is sent.
    std::array<std::vector<std::uint32_t>, ChipsPerBoard> words;
    for (std::uint8_t c = 0; c < ChipsPerBoard; ++c) words[c] = chipDiffWords(stored, next, c);
    // If a send fails, the chips before it are already updated and the later ones untouched. The
    // stored configuration is only read here; bringing it up to date is left to the caller.
    for (std::uint8_t c = 0; c < ChipsPerBoard; ++c) sendChipWords(c, words[c]);
}

void Corvex1Wrapper::applyDiffStateByChip(const Corvex1Configuration& stored, const Corvex1Configuration& next,
                                          std::uint8_t chipId) const
{
    // The words are complete, and so checked, before sendChipWords touches the board.
    sendChipWords(chipId, chipDiffWords(stored, next, chipId));
}

void Corvex1Wrapper::applyDiffStateByCore(const Corvex1Configuration& stored, const Corvex1Configuration& next,
                                          std::uint8_t chipId, std::uint8_t coreId) const
{
    // Selecting the chip is enough, as each word's neuron address already contains the core.
    sendChipWords(chipId, coreDiffWords(stored, next, chipId, coreId));
}

void Corvex1Wrapper::monitorNeuron(std::uint8_t chipId, std::uint8_t neuronId) const
{
    select(chipId);
    set(config::Monitor, 0, neuronId);
}

// A pulse: the register is set to 1 and put back to 0, ready for the next reset.
void Corvex1Wrapper::resetTimestamp() const
{
    set(config::System, config::SystemTimestampReset, 1);
    set(config::System, config::SystemTimestampReset, 0);
}

// The value travels in the parameter field and the data word stays 0; resetTau2 does the same.
void Corvex1Wrapper::resetTau1(std::uint8_t chipId, std::uint8_t value) const
{
    select(chipId);
    set(config::ResetTau1, value, 0);
}

void Corvex1Wrapper::resetTau2(std::uint8_t chipId, std::uint8_t value) const
{
    select(chipId);
    set(config::ResetTau2, value, 0);
}

// The 16 bits are split over both fields: 0x1234 goes out as parameter 0x12 with data 0x34.
void Corvex1Wrapper::setTau2(std::uint8_t chipId, std::uint16_t value) const
{
    select(chipId);
    set(config::Tau2, static_cast<std::uint8_t>(value >> 8), value & 0xFFu);
}

} // namespace corvex1
