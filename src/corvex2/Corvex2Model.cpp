/*
 * Turns a wanted configuration into the device words that bring each chip there from its recorded
 * state, and passes the board's read-outs on. setConfig validates first, then compares each chip
 * with the stored one through appendChipWords, hands the words to the board and records the chip
 * as written. One bit per chip tells whether the stored state may serve as the base of a
 * comparison; a configuration reset or power cycle clears it, so the next setConfig writes that
 * chip in full. The model's methods here hold one mutex for their whole length, board calls
 * included.
 */
#include "corvex2/Corvex2Model.hpp"

#include <iostream>
#include <stdexcept>
#include <string>

#include "corvex2/Corvex2DeviceWords.hpp"
#include "util/Output.hpp"

namespace corvex2 {

namespace gen = EventGenerators;

namespace {

// The filter's rows hold its pixels in set order; rows past the last pixel point nowhere.
constexpr std::uint32_t NoPixel = 511;

// Walks the names of next in map order, so a name found only in old produces no word. Unless full
// is set, a parameter is skipped when its type, coarse value and fine value are all unchanged.
void appendParameters(std::vector<std::uint64_t>& words, const ParameterMap& old, const ParameterMap& next, bool full)
{
    for (const auto& [name, parameter] : next) {
        if (!full) {
            // A name the old map lacks counts as changed: its word is written.
            const auto before = old.find(name);
            if (before != old.end() && before->second.type == parameter.type &&
                before->second.coarseValue == parameter.coarseValue && before->second.fineValue == parameter.fineValue)
                continue;
        }
        words.push_back(gen::genParamGenEvent(parameter));
    }
}

// Latches can be set per neuron but cleared only for a whole core, so the order is fixed: any
// core-wide reset must come before the sets, or it would wipe them out.
void appendLatches(std::vector<std::uint64_t>& words, const Corvex2Core& old, const Corvex2Core& next,
                   std::uint32_t core, bool full)
{
    // The chip's latch state is not known here, so every latch is first cleared core-wide and then
    // only the wanted ones are set. Type 0 is skipped in the neuron loop because the monitor latch
    // follows from neuronMonitoringOn instead.
    if (full) {
        for (const Latch latch : LatchTypes) writeToLatch(words, core, AllNeurons, latch);
        for (std::uint32_t n = 0; n < NeuronsPerCore; ++n)
            for (std::uint32_t type = 1; type < LatchTypes.size(); ++type)
                if (next.neurons[n].getLatch(static_cast<Latch>(type)))
                    writeToLatch(words, core, n, static_cast<Latch>(type));
        if (next.neuronMonitoringOn) writeToLatch(words, core, next.monitoredNeuron, Latch::Monitor);
        return;
    }
    for (const Latch latch : LatchTypes) {
        // At most one neuron per core is monitored. Moving from neuron 5 to 9 clears the latch for
        // the core and then sets 9; the same neuron as before writes nothing, and neither does a
        // new monitoredNeuron while monitoring stays off.
        if (latch == Latch::Monitor) {
            if (old.neuronMonitoringOn && !next.neuronMonitoringOn) {
                writeToLatch(words, core, AllNeurons, Latch::Monitor);
            } else if (old.neuronMonitoringOn && next.neuronMonitoringOn) {
                if (old.monitoredNeuron != next.monitoredNeuron) {
                    writeToLatch(words, core, AllNeurons, Latch::Monitor);
                    writeToLatch(words, core, next.monitoredNeuron, Latch::Monitor);
                }
            } else if (next.neuronMonitoringOn) {
                writeToLatch(words, core, next.monitoredNeuron, Latch::Monitor);
            }
            continue;
        }
        // A latch goes off only core-wide: then every neuron that keeps it is set again.
        bool turnedOff = false;
        // The loop stops at the first neuron that loses the latch. If neurons 3 and 7 had it and
        // only 7 keeps it, the core is cleared and 7 is set again, though 7 itself did not change.
        // If no neuron loses it, only the newly added ones are set.
        for (std::uint32_t n = 0; n < NeuronsPerCore && !turnedOff; ++n)
            turnedOff = old.neurons[n].getLatch(latch) && !next.neurons[n].getLatch(latch);
        if (turnedOff) writeToLatch(words, core, AllNeurons, latch);
        for (std::uint32_t n = 0; n < NeuronsPerCore; ++n)
            if (next.neurons[n].getLatch(latch) && (turnedOff || !old.neurons[n].getLatch(latch)))
                writeToLatch(words, core, n, latch);
    }
}

} // namespace

// Appends without clearing, so the caller empties the list between chips. Synapses come first,
// then destinations, the DVS tables, parameters, registers and finally latches.
void appendChipWords(std::vector<std::uint64_t>& words, const Corvex2Chip& old, const Corvex2Chip& next, bool full)
{
    for (std::uint32_t c = 0; c < NumCores; ++c)
        for (std::uint32_t n = 0; n < NeuronsPerCore; ++n) {
            const auto& synapses = next.cores[c].neurons[n].synapses;
            const auto& before = old.cores[c].neurons[n].synapses;
            for (std::uint32_t s = 0; s < SynapsesPerNeuron; ++s)
                if (full || !(synapses[s] == before[s]))
                    words.push_back(gen::genProgramCamEvent(c, n, s, synapses[s].tag, synapses[s].getConf()));
        }
    for (std::uint32_t c = 0; c < NumCores; ++c)
        for (std::uint32_t n = 0; n < NeuronsPerCore; ++n) {
            const auto& destinations = next.cores[c].neurons[n].destinations;
            const auto& before = old.cores[c].neurons[n].destinations;
            for (std::uint32_t d = 0; d < TagsPerNeuron; ++d)
                if (full || !(destinations[d] == before[d]))
                    words.push_back(gen::genProgramR1LutEvent(c, n, d, destinations[d]));
        }
    const auto& pixels = next.dvsIf.pixelDestinations;
    for (std::uint32_t p = 0; p < DvsLutSize; ++p)
        if (full || !(pixels[p] == old.dvsIf.pixelDestinations[p]))
            words.push_back(gen::genProgramDvsLutEvent(p, pixels[p]));

    const auto& filter = next.dvsIf.filter;
    const auto& oldFilter = old.dvsIf.filter;
    // Both sets are sorted by the same key, so comparing them element by element tells whether
    // they hold the same pixels. The sizes are compared first because std::equal is given no end
    // for the old set.
    const bool filterSame = !full && filter.size() == oldFilter.size() &&
                            std::equal(filter.begin(), filter.end(), oldFilter.begin(), [](const auto& a, const auto& b) {
                                return a.x == b.x && a.y == b.y;
                            });
    // One new pixel can shift all later rows, so any difference rewrites all 64 rows. With 3
    // pixels, rows 0 to 2 carry them and rows 3 to 63 get the filler, which also erases pixels of
    // a longer earlier filter.
    if (!filterSame) {
        std::uint32_t row = 0;
        for (auto it = filter.begin(); it != filter.end() && row < DvsFilterSize; ++it, ++row)
            words.push_back(gen::genProgramDvsFilterEvent(row, it->x, it->y));
        for (; row < DvsFilterSize; ++row) words.push_back(gen::genProgramDvsFilterEvent(row, NoPixel, NoPixel));
    }

    appendParameters(words, old.globalParameters, next.globalParameters, full);
    appendParameters(words, old.sharedParameters01, next.sharedParameters01, full);
    appendParameters(words, old.sharedParameters23, next.sharedParameters23, full);
    for (std::size_t g = 0; g < 3; ++g) {
        appendParameters(words, old.sadcGroupParameters01[g], next.sadcGroupParameters01[g], full);
        appendParameters(words, old.sadcGroupParameters23[g], next.sadcGroupParameters23[g], full);
    }
    for (std::uint32_t c = 0; c < NumCores; ++c)
        appendParameters(words, old.cores[c].parameters, next.cores[c].parameters, full);
    appendParameters(words, old.bioamps.commonParameters, next.bioamps.commonParameters, full);
    for (std::size_t ch = 0; ch < next.bioamps.channelParameters.size(); ++ch)
        appendParameters(words, old.bioamps.channelParameters[ch], next.bioamps.channelParameters[ch], full);

    // Registers are compared as packed values, since one register holds many fields and is written
    // whole. Register 0 includes the delay bits stored by validation, which is why next must have
    // been validated.
    for (const AercRegister reg : AercRegisters) {
        const std::uint32_t content = next.getAercRegisterContent(reg);
        if (full || content != old.getAercRegisterContent(reg)) words.push_back(gen::genAerControlEvent(reg, content));
    }

    for (std::uint32_t c = 0; c < NumCores; ++c) appendLatches(words, old.cores[c], next.cores[c], c, full);
}

// A null board throws before any member is set up, since numberOfChips is declared first. No chip
// is marked as configured yet, so the first setConfig writes each of them in full.
Corvex2Model::Corvex2Model(Corvex2Interface* board)
    : numberOfChips(board != nullptr ? board->getNumberOfChips()
                                     : throw std::invalid_argument("a corvex2 model needs its board")),
      interface(board)
{
    configuration.setNumberOfChips(numberOfChips);
    // Reserving once keeps the list from growing while words are appended. Latches alone can take
    // 7200 words per core: 15 resets, 256 * 14 neuron sets and one monitor set, each appended
    // twice.
    words_.reserve(MaxWordsPerChip);
}

// Returns false, with nothing sent and the stored configuration untouched, when validation fails
// or chips are missing. The argument is a copy, so validation may update it and its chips can be
// moved from at the end.
bool Corvex2Model::setConfig(Corvex2Configuration config)
{
    std::lock_guard lock(mutex_);
    // Validation also fills the derived delay bits of this copy.
    std::ostringstream report;
    const bool valid = config.validate(report);
    util::writeWhole(util::standardError(), report.str());
    if (!valid) return false;
    if (config.chips.size() < numberOfChips) {
        util::printWhole(util::standardError(), "The configuration holds ", config.chips.size(),
                         " chips; the board has ", numberOfChips, ".\n");
        return false;
    }
    // Chips are written and recorded one at a time. If the board throws at chip 2, chips 0 and 1
    // are already recorded as written, while chip 2 keeps its earlier record and mark.
    for (std::uint32_t i = 0; i < numberOfChips; ++i) {
        words_.clear();
        appendChipWords(words_, configuration.chips[i], config.chips[i], !configuredChips.test(i));
        interface->writeChipWords(i, words_, kestrum::rowOf<Corvex2Model>("setConfig"));
        // What was handed to the board is what the model now holds for the chip.
        configuration.chips[i] = config.chips[i];
        configuredChips.set(i);
    }
    // Also takes over entries beyond the board's chips, which are stored and returned by getConfig
    // but never written.
    configuration.chips = std::move(config.chips);
    return true;
}

bool Corvex2Model::reset(ResetType type, std::uint32_t chips)
{
    std::lock_guard lock(mutex_);
    // Refuses a mask naming a chip the board lacks before anything is sent: with 2 chips, mask 4
    // leaves 4 >> 2 = 1.
    if ((chips >> numberOfChips) != 0) return false;
    if (!interface->sendReset(type, static_cast<std::uint8_t>(chips & 0xF))) return false;
    // Runs only after the board reports success. A logic reset keeps the marks, so later writes
    // still send differences only. The stored configuration stays as it is in either case, and
    // getConfig goes on returning it.
    if (type == ResetType::ConfigReset || type == ResetType::PowerCycle)
        for (std::uint32_t i = 0; i < numberOfChips; ++i)
            if ((chips >> i) & 1U) configuredChips.reset(i);
    return true;
}

Corvex2Configuration Corvex2Model::getConfig() const
{
    std::lock_guard lock(mutex_);
    return configuration;
}

std::vector<std::uint32_t> Corvex2Model::getOutputEvents()
{
    std::lock_guard lock(mutex_);
    return interface->outputRead();
}

double Corvex2Model::setSadcSamplePeriod_ms(double period)
{
    std::lock_guard lock(mutex_);
    return interface->setSadcSamplePeriod_ms(period);
}

double Corvex2Model::getSadcSamplePeriod_ms() const
{
    std::lock_guard lock(mutex_);
    return interface->getSadcSamplePeriod_ms();
}

std::array<std::uint32_t, SadcChannels> Corvex2Model::getSadcValues(std::uint32_t chip) const
{
    std::lock_guard lock(mutex_);
    // An unknown chip gives an array of zeros without asking the board.
    if (chip >= numberOfChips) return {};
    return interface->getSadcValues(chip);
}

std::uint32_t Corvex2Model::getSadcValue(std::uint32_t chip, std::uint32_t channel) const
{
    std::lock_guard lock(mutex_);
    // The 0 for an unknown chip looks the same as a reading of 0. The channel is passed to the
    // board as given.
    if (chip >= numberOfChips) return 0;
    return interface->getSadcValue(chip, channel);
}

std::array<std::uint32_t, NeuronsPerCore> Corvex2Model::getFiringRates(std::uint32_t chip, std::uint32_t core) const
{
    std::lock_guard lock(mutex_);
    // A core or chip out of range answers with all zeros, and the board is not called.
    if (core >= NumCores || chip >= numberOfChips) return {};
    return interface->getFiringRates(chip, core);
}

std::uint32_t Corvex2Model::getFiringRate(std::uint32_t chip, std::uint32_t core, std::uint32_t neuron) const
{
    std::lock_guard lock(mutex_);
    // All three indexes are checked before the board is asked; a bad one gives 0, which a caller
    // cannot tell from a silent neuron.
    if (neuron >= NeuronsPerCore || core >= NumCores || chip >= numberOfChips) return 0;
    return interface->getFiringRate(chip, core, neuron);
}

std::vector<std::uint64_t> Corvex2Model::getErrorEvents()
{
    std::lock_guard lock(mutex_);
    return interface->getErrorEvents();
}

void Corvex2Model::clearErrorQueue()
{
    std::lock_guard lock(mutex_);
    interface->clearErrorQueue();
}

} // namespace corvex2
