/*
 * Turns calls on the spike and Poisson generators into register writes, stimulus words and rate
 * writes on one Corvex1Interface. Arguments are checked first, then the board is written, then the
 * host's copy is updated, so a refused argument leaves both sides as they were. For the spike
 * generator, set the base address and variable ISI mode before preloadStimulus, which uses both to
 * place and lay out the words. The destructors switch off a generator that is still running, so
 * the device, held by reference, must outlive its generators.
 */
#include "corvex1/FpgaGenerators.hpp"

#include <cmath>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "kestrum/base/Log.hpp"
#include "util/Output.hpp"

namespace corvex1 {

namespace {

// The cast proves the interface and the type check proves the board, since another board type
// could implement the same interface. The constructors call this while initialising their
// reference, so no generator exists for a refused device.
Corvex1Interface& corvexDevice(DeviceInterface& device, const char* who)
{
    auto& board = dynamic_cast<Corvex1Interface&>(device); // std::bad_cast for another interface
    if (board.getDeviceType() != DeviceType::Corvex)
        throw std::invalid_argument(std::string(who) + " expects DeviceType::Corvex");
    return board;
}

void checkNotNegative(int value, const char* what)
{
    if (value < 0) throw std::invalid_argument(std::string(what) + " cannot be negative: " + std::to_string(value));
}

void checkRate(double rateHz, std::size_t neuronId)
{
    // NaN compares false with 0, so the sign test alone would let it through; isfinite stops it
    // along with the infinities. A rate of 0 is accepted.
    if (!std::isfinite(rateHz) || rateHz < 0)
        throw std::invalid_argument("Poisson rate of neuron " + std::to_string(neuronId) +
                                    " must be finite and not negative: " + std::to_string(rateHz));
}

// Takes the full 64-bit id so that the check comes before narrowing to 16 bits: 65536 would
// otherwise become neuron 0.
void checkNeuron(std::uint64_t neuronId)
{
    if (neuronId >= PoissonNeurons) throw std::invalid_argument(std::string("neuronId cannot be larger than") + "1023");
}

// A destructor's stop must not throw: it is logged.
template <class Generator>
void stopQuietly(Generator& generator, const char* who) noexcept
{
    try {
        // Asking isRunning first keeps an idle generator from printing its "already off" line on
        // destruction. The catch clauses matter because an exception leaving this noexcept
        // function would end the program.
        if (generator.isRunning()) generator.stop();
    } catch (const std::exception& e) {
        kestrum::classLogger(who).error("stopping the generator failed: %s", e.what());
    } catch (...) {
        kestrum::classLogger(who).error("stopping the generator failed");
    }
}

// Callers pass values already known not to be negative; -1 would turn into 4294967295.
std::uint32_t asWord(int value)
{
    return static_cast<std::uint32_t>(value);
}

} // namespace

std::uint16_t fpgaSpikeEventToBitwise(const FpgaSpikeEvent& event)
{
    if (event.coreMask > 15)
        throw std::invalid_argument("coreMask " + std::to_string(event.coreMask) + " does not fit 4 bits");
    if (event.neuronId > 1023)
        throw std::invalid_argument("neuronId " + std::to_string(event.neuronId) + " does not fit 10 bits");
    if (event.targetChip > 3)
        throw std::invalid_argument("targetChip " + std::to_string(event.targetChip) + " does not fit 2 bits");
    // Bits 8-9 of neuronId, the core, move down to bits 4-5, and its low 8 bits move up to 6-13.
    // For core mask 5, neuronId 675 (core 2, neuron 163) and chip 1, the parts 0x0005, 0x0020,
    // 0x28C0 and 0x4000 give 0x68E5. The range checks above keep the fields from running into each
    // other.
    return static_cast<std::uint16_t>(event.coreMask | ((event.neuronId >> 4) & 0x30) | ((event.neuronId & 0xFF) << 6) |
                                      (event.targetChip << 14));
}

Corvex1FpgaSpikeGen::Corvex1FpgaSpikeGen(DeviceInterface& device)
    : device(corvexDevice(device, "Corvex1FpgaSpikeGen"))
{
}

Corvex1FpgaSpikeGen::~Corvex1FpgaSpikeGen()
{
    stopQuietly(*this, "corvex1::Corvex1FpgaSpikeGen");
}

void Corvex1FpgaSpikeGen::preloadStimulus(std::vector<FpgaSpikeEvent>& events)
{
    if (events.empty()) throw std::invalid_argument("preloadStimulus needs at least one stimulus event");
    // Keeps the event count within a 31-bit int, so the conversion to count below cannot overflow.
    if (events.size() > 0x7FFFFFFFu) throw std::invalid_argument("too many stimulus events");
    std::vector<std::uint16_t> words;
    words.reserve(events.size() * (variableIsiMode ? 2 : 1));
    // All words are built before the first board write, so a bad event in the middle of the list
    // leaves the earlier stimulus in place. The inner exception is rethrown with the event's index
    // added.
    for (std::size_t i = 0; i < events.size(); ++i) {
        try {
            words.push_back(fpgaSpikeEventToBitwise(events[i]));
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument("stimulus event " + std::to_string(i) + ": " + e.what());
        }
        // In variable ISI mode each stimulus word is followed by its interval, so three events
        // become six words. Switching the mode later does not rebuild words already sent.
        if (variableIsiMode) words.push_back(events[i].isi);
    }
    // The register takes the number of events less one, whatever the mode: three events give 2,
    // even when six words are sent. An empty list was refused above, so this never falls below 0.
    const auto count = static_cast<int>(events.size()) - 1;
    device.configSet(config::SpikeGenerator, 3, asWord(count));
    stimCount = count;
    device.writeDestinationWords(words.data(), asWord(baseAddr), words.size());
}

void Corvex1FpgaSpikeGen::start()
{
    if (running) {
        util::writeWhole(util::standardOutput(), "FpgaSpikeGen already on!\n");
        return;
    }
    // If this write throws, running stays false and a later start tries again.
    device.configSet(config::SpikeGenerator, 0, 1);
    running = true;
}

void Corvex1FpgaSpikeGen::stop()
{
    if (!running) {
        util::writeWhole(util::standardOutput(), "FpgaSpikeGen already off!\n");
        return;
    }
    device.configSet(config::SpikeGenerator, 0, 0);
    // Reached after the write returned; when it throws, running stays true and the destructor
    // makes another attempt.
    running = false;
}

void Corvex1FpgaSpikeGen::setRepeatMode(bool repeat)
{
    // A new object counts as not repeating, so a first call with false sends nothing.
    if (repeat == repeatMode) {
        util::printWhole(util::standardOutput(), "RepeatMode already ", repeat ? 1 : 0, "\n");
        return;
    }
    device.configSet(config::SpikeGenerator, 6, repeat ? 1 : 0);
    repeatMode = repeat;
}

void Corvex1FpgaSpikeGen::setVariableIsiMode(bool variable)
{
    if (variable == variableIsiMode) {
        util::printWhole(util::standardOutput(), "VariableIsiMode already ", variable ? 1 : 0, "\n");
        return;
    }
    device.configSet(config::SpikeGenerator, 1, variable ? 1 : 0);
    variableIsiMode = variable;
}

void Corvex1FpgaSpikeGen::setIsi(int value)
{
    checkNotNegative(value, "ISI");
    device.configSet(config::SpikeGenerator, 4, asWord(value));
    isi = value;
}

void Corvex1FpgaSpikeGen::setIsiMultiplier(int value)
{
    checkNotNegative(value, "ISI multiplier");
    device.configSet(config::SpikeGenerator, 5, asWord(value));
    isiMultiplier = value;
}

void Corvex1FpgaSpikeGen::setBaseAddr(int value)
{
    checkNotNegative(value, "base address");
    // Affects later preloads; words already loaded are not moved to the new address.
    device.configSet(config::SpikeGenerator, 2, asWord(value));
    baseAddr = value;
}

void Corvex1FpgaSpikeGen::setStimCount(int value)
{
    checkNotNegative(value, "stimulus count");
    // Written as given, without the subtraction preloadStimulus makes: 2 here matches a preloaded
    // list of three events. The next preload overwrites it.
    device.configSet(config::SpikeGenerator, 3, asWord(value));
    stimCount = value;
}

Corvex1PoissonGen::Corvex1PoissonGen(DeviceInterface& device)
    : device(corvexDevice(device, "Corvex1PoissonGen")), rates(PoissonNeurons, 0.0)
{
}

Corvex1PoissonGen::~Corvex1PoissonGen()
{
    stopQuietly(*this, "corvex1::Corvex1PoissonGen");
}

void Corvex1PoissonGen::writePoissonRateHz(std::uint64_t neuronId, double rateHz)
{
    checkNeuron(neuronId);
    checkRate(rateHz, neuronId);
    // The board receives the rate in single precision while the table keeps the double, so
    // getPoissonRateHz returns exactly what the caller passed.
    device.writePoissonSpikeRate(static_cast<std::uint16_t>(neuronId), static_cast<float>(rateHz));
    rates[neuronId] = rateHz;
}

void Corvex1PoissonGen::writePoissonRatesHz(std::vector<double>& newRates)
{
    if (newRates.size() != PoissonNeurons) throw std::invalid_argument(std::string("Rate vector should be ") + "1024");
    // The whole vector is checked before the first write, so one bad rate leaves both board and
    // table unchanged.
    for (std::size_t i = 0; i < PoissonNeurons; ++i) checkRate(newRates[i], i);
    // Every rate is written, changed or not: a table stored after a failed write may
    // not hold what the board has.
    for (std::size_t i = 0; i < PoissonNeurons; ++i) {
        device.writePoissonSpikeRate(static_cast<std::uint16_t>(i), static_cast<float>(newRates[i]));
        // Stored one by one: if the write for neuron 500 throws, entries 0 to 499 hold the new
        // rates and the rest keep their old ones.
        rates[i] = newRates[i];
    }
}

double Corvex1PoissonGen::getPoissonRateHz(std::uint64_t neuronId) const
{
    checkNeuron(neuronId);
    return rates[neuronId];
}

void Corvex1PoissonGen::replacePoissonRatesHz(std::vector<double> newRates)
{
    if (newRates.size() != PoissonNeurons)
        throw std::invalid_argument("the rate table holds 1024 rates, not " + std::to_string(newRates.size()));
    for (std::size_t i = 0; i < PoissonNeurons; ++i) checkRate(newRates[i], i);
    // Reached once size and rates have passed, so a refused table leaves the current one whole and
    // indexing up to 1023 stays valid.
    rates = std::move(newRates);
}

void Corvex1PoissonGen::start()
{
    if (running) {
        util::writeWhole(util::standardOutput(), "PoissonGen already on!\n");
        return;
    }
    device.configSet(config::PoissonGenerator, 0, 1);
    running = true;
}

void Corvex1PoissonGen::stop()
{
    if (!running) {
        util::writeWhole(util::standardOutput(), "PoissonGen already off!\n");
        return;
    }
    device.configSet(config::PoissonGenerator, 0, 0);
    // As in the spike generator, a failed write leaves running true, so stop can be called again.
    running = false;
}

void Corvex1PoissonGen::setChipId(std::uint8_t id)
{
    device.configSet(config::PoissonGenerator, 3, id);
    chipId = id;
}

} // namespace corvex1
