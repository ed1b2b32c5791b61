#pragma once
// The chip model of a corvex2 board: the configuration last written, turned into device
// words per chip (in full for a chip not configured since the model was made or since
// its last configuration reset or power cycle, else only what changed), and the board's
// read-outs with their bounds. One lock guards the model: the node's dispatcher and C++
// callers may both reach it.
#include <array>
#include <bitset>
#include <cstdint>
#include <mutex>
#include <vector>

#include "corvex2/Corvex2Chip.hpp"
#include "corvex2/Corvex2Interface.hpp"
#include "kestrum/meta/Meta.hpp"

namespace corvex2 {

// Room for the longest word list of one chip.
inline constexpr std::size_t MaxWordsPerChip = 105032;

// The words that take chip `old` to chip `next`; full ignores `old` and writes
// everything. `next` must be validated.
void appendChipWords(std::vector<std::uint64_t>& words, const Corvex2Chip& old, const Corvex2Chip& next, bool full);

class Corvex2Model {
public:
    explicit Corvex2Model(Corvex2Interface* interface);
    Corvex2Model(const Corvex2Model&) = delete;
    Corvex2Model& operator=(const Corvex2Model&) = delete;

    bool reset(ResetType type, std::uint32_t chips);
    Corvex2Configuration getConfig() const;
    bool setConfig(Corvex2Configuration config);
    std::vector<std::uint32_t> getOutputEvents();
    double setSadcSamplePeriod_ms(double period);
    double getSadcSamplePeriod_ms() const;
    std::array<std::uint32_t, SadcChannels> getSadcValues(std::uint32_t chip) const;
    std::uint32_t getSadcValue(std::uint32_t chip, std::uint32_t channel) const;
    std::array<std::uint32_t, NeuronsPerCore> getFiringRates(std::uint32_t chip, std::uint32_t core) const;
    std::uint32_t getFiringRate(std::uint32_t chip, std::uint32_t core, std::uint32_t neuron) const;
    std::vector<std::uint64_t> getErrorEvents();
    void clearErrorQueue();

    std::uint32_t getNumberOfChips() const { return numberOfChips; }

private:
    const std::uint32_t numberOfChips;
    Corvex2Configuration configuration;
    std::bitset<64> configuredChips;
    Corvex2Interface* const interface;
    mutable std::mutex mutex_;
    std::vector<std::uint64_t> words_; // reused for every chip
};

} // namespace corvex2

KESTRUM_MEMBERS(corvex2::Corvex2Model, "corvex2::Corvex2Model", (), ());
KESTRUM_FUNCTIONS(corvex2::Corvex2Model,
                  KESTRUM_WAITING_FUNCTION(reset, "type", "chips")
                      .documented("Resets the chips in the mask chips (bit n: chip n) in the way type says; True "
                                  "once done."),
                  KESTRUM_FUNCTION(getConfig)
                      .documented("The configuration last set, as the board holds it."),
                  KESTRUM_WAITING_FUNCTION(setConfig, "configuration")
                      .documented("Checks the configuration and writes it to the chip."),
                  KESTRUM_FUNCTION(getOutputEvents)
                      .documented("The chips' output words that arrived since the last call."),
                  KESTRUM_NAMED_WAITING_FUNCTION("setSadcSamplePeriodMs", setSadcSamplePeriod_ms, "period_ms")
                      .documented("Sets how often, in milliseconds, the chips' SADC channels are sampled; answers "
                                  "the period in force."),
                  KESTRUM_NAMED_FUNCTION("getSadcSamplePeriodMs", getSadcSamplePeriod_ms),
                  KESTRUM_FUNCTION(getSadcValues, "chip")
                      .documented("The last value of each SADC channel of this chip."),
                  KESTRUM_FUNCTION(getSadcValue, "chip", "channel"), KESTRUM_FUNCTION(getFiringRates, "chip", "core"),
                  KESTRUM_FUNCTION(getFiringRate, "chip", "core", "neuron"),
                  KESTRUM_FUNCTION(getErrorEvents)
                      .documented("The error events that arrived since the last call."),
                  KESTRUM_FUNCTION(clearErrorQueue));
