#pragma once
// What a program (Python's private emulation submodule among them) holds of the
// emulated chip of a board it plugged in: what every chip has. Each family derives its
// own handle with its chip's records and output; board.chip() gives that handle.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emulation/ChipModule.hpp"
#include "kestrum/meta/Meta.hpp"

namespace emulation {

class ChipHandle {
public:
    explicit ChipHandle(std::shared_ptr<ChipModule> chip);
    virtual ~ChipHandle();

    int moduleId() const;
    // Packets the chip received, and a wait until they reach n (false when the
    // time-out passes first).
    std::uint64_t packetsReceived() const;
    bool awaitPackets(std::uint64_t n, int timeoutMs) const;
    std::uint64_t inputWordCount() const;
    bool awaitInputWords(std::uint64_t n, int timeoutMs) const;
    // The FPGA module's route values, register writes (address, value, ...) and
    // actions, in order.
    std::vector<std::uint16_t> routeValues() const;
    std::vector<std::uint16_t> moduleRegisterWrites() const;
    std::vector<std::uint16_t> actions() const;
    // Words and packets the chip could not take, and why the last one was.
    std::uint64_t protocolErrors() const;
    std::string lastProtocolError() const;
    // Whether the chip keeps records of what it receives (it does unless told otherwise);
    // told not to, it keeps only its counts and lets go of its records.
    void keepRecords(bool keep);

    // Sends the chip's output words at eventsPerSecond (0: as fast as the host reads),
    // repetitions times over (0: without end), replacing what still plays; with
    // stampTimes each gets the chip's running count as its time stamp.
    void play(const std::vector<std::uint64_t>& words, double eventsPerSecond, std::uint64_t repetitions,
              bool stampTimes);
    void stopOutput();
    std::uint64_t wordsEmitted() const;
    // What plays from now on goes in packets of a seeded random count of words, or again
    // in full packets.
    void packRandomly(std::uint64_t seed);
    void packFully();

    const std::shared_ptr<ChipModule>& module() const { return chip_; }

protected:
    static std::chrono::milliseconds timeout(int timeoutMs);

private:
    std::shared_ptr<ChipModule> chip_;
};

// The handle of a family's chip of type C (a ChipModule): what every chip has, and the
// chip itself for the family's own rows.
template <class C>
class ChipHandleOf : public ChipHandle {
public:
    explicit ChipHandleOf(std::shared_ptr<C> chip) : ChipHandle(chip), chip_(std::move(chip)) {}

    C& chip() const { return *chip_; }

protected:
    const std::shared_ptr<C> chip_;
};

// Installs a new chip of type C (constructible from no argument) on a link, for a
// board profile.
template <class C, class Handle>
std::shared_ptr<ChipHandle> installChip(const std::shared_ptr<GpifLink>& link)
{
    return std::make_shared<Handle>(installChipModule<C>(link));
}

} // namespace emulation

KESTRUM_MEMBERS(emulation::ChipHandle, "_emulation::Chip", (), ());
KESTRUM_FUNCTIONS(emulation::ChipHandle, KESTRUM_FUNCTION(moduleId), KESTRUM_FUNCTION(packetsReceived),
                  KESTRUM_WAITING_FUNCTION(awaitPackets, "n", "timeout_ms"), KESTRUM_FUNCTION(inputWordCount),
                  KESTRUM_WAITING_FUNCTION(awaitInputWords, "n", "timeout_ms"), KESTRUM_FUNCTION(routeValues),
                  KESTRUM_FUNCTION(moduleRegisterWrites)
                      .documented("The FPGA module's register writes (address, value), in order."),
                  KESTRUM_FUNCTION(actions)
                      .documented("The action words the FPGA module received, in order."),
                  KESTRUM_FUNCTION(protocolErrors), KESTRUM_FUNCTION(lastProtocolError),
                  KESTRUM_FUNCTION(play, "words", "events_per_second", "repetitions", "stamp_times")
                      .documented("The emulated chip sends these output words, events_per_second (0: as fast as the "
                                  "host reads), repetitions times (0: without end); with stamp_times each gets the "
                                  "chip's running count as its time stamp."),
                  KESTRUM_FUNCTION(stopOutput),
                  KESTRUM_FUNCTION(wordsEmitted)
                      .documented("The words the emulated chip has sent so far."),
                  KESTRUM_FUNCTION(packRandomly, "seed")
                      .documented("What plays from now on goes in packets of a random count of words, from this "
                                  "seed."),
                  KESTRUM_FUNCTION(packFully)
                      .documented("What plays from now on goes in full packets."),
                  KESTRUM_FUNCTION(keepRecords, "keep")
                      .documented("Whether the emulated chip keeps records of what it receives (it does unless told "
                                  "otherwise); told not to, it keeps only its counts."));
