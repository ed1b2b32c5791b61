#pragma once
// What a program (Python's private emulation submodule among them) holds of an emulated
// corvex1 board it plugged in: the spikes it sends, its failure switches, and what the
// host set up on it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "corvex1/Corvex1Event.hpp"
#include "corvex1/emulation/EmulatedCorvex1Board.hpp"
#include "emulation/PluggedUsbDevice.hpp"
#include "kestrum/meta/Meta.hpp"

namespace corvex1::emulated {

class PluggedCorvex1Board : public emulation::PluggedUsbDevice {
public:
    explicit PluggedCorvex1Board(std::shared_ptr<Board> board);

    // Back on the bus at the lowest free address (nothing when it is plugged in).
    void plugIn();
    void setLogicVersion(int version);

    // One spike packet of these spikes (their timestamps as given), with that
    // timestamp-overflow counter.
    void emitSpikes(const std::vector<corvex1::Spike>& spikes, int overflow);
    // One spike packet of raw events: data word and timestamp alternating.
    void emitWords(const std::vector<std::uint32_t>& wordsAndTimestamps, int overflow);
    void startGenerator(double eventsPerSecond, int eventsPerPacket);
    void stopGenerator();
    void setPlayback(bool on);

    void setFault(BoardStep step, int skip, int count);
    void clearFaults();

    // The configuration triples in order, flat: module, parameter, value, ...
    std::vector<std::int64_t> configTriples() const;
    void clearConfigTriples();
    int selectedChip() const;
    // [coarse as the chip takes it, fine, N type, enabled, normal type, high level], or
    // empty when never written.
    std::vector<int> bias(int chip, int address) const;
    // [input neuron address, synapse type], or empty when clear.
    std::vector<int> camEntry(int chip, int neuronAddress, int camId) const;
    // [virtual core, sx, dx, sy, dy, destination cores], or empty when clear.
    std::vector<int> sramEntry(int chip, int neuronAddress, int sramId) const;
    std::vector<int> fpgaSramWords(std::int64_t base, int count) const;
    // The rate written for the neuron, -1 when none was.
    double poissonRate(int neuron) const;
    std::uint64_t poissonRateWrites() const;
    // What a register of a module holds, -1 when never set.
    std::int64_t moduleRegister(int module, int parameter) const;
    std::uint64_t wordSends() const;
    std::uint64_t wordsReceived() const;
    bool isOpen() const;
    // The library id of the last open, -1 before one.
    int openedId() const;
    bool isAcquiring() const;
    std::uint64_t eventsDelivered() const;
    bool awaitEventsDelivered(std::uint64_t n, int timeoutMs) const;

    const std::shared_ptr<Board>& board() const { return board_; }

private:
    std::shared_ptr<Board> board_;
};

// Plugs a new emulated corvex1 board in at the next free address of the emulated bus,
// behind the camera library's emulated back end.
PluggedCorvex1Board plugCorvex1Board(const std::string& serialNumber);

} // namespace corvex1::emulated

KESTRUM_MEMBERS(corvex1::emulated::PluggedCorvex1Board, "_emulation::Corvex1Board", (), ());
KESTRUM_FUNCTIONS(corvex1::emulated::PluggedCorvex1Board, KESTRUM_FUNCTION(busNumber), KESTRUM_FUNCTION(deviceAddress),
                  KESTRUM_FUNCTION(serialNumber), KESTRUM_FUNCTION(isPlugged), KESTRUM_FUNCTION(unplug),
                  KESTRUM_FUNCTION(plugIn), KESTRUM_FUNCTION(setLogicVersion), KESTRUM_FUNCTION(emitSpikes),
                  KESTRUM_FUNCTION(emitWords), KESTRUM_FUNCTION(startGenerator), KESTRUM_FUNCTION(stopGenerator),
                  KESTRUM_FUNCTION(setPlayback), KESTRUM_FUNCTION(setFault), KESTRUM_FUNCTION(clearFaults),
                  KESTRUM_FUNCTION(configTriples), KESTRUM_FUNCTION(clearConfigTriples),
                  KESTRUM_FUNCTION(selectedChip), KESTRUM_FUNCTION(bias), KESTRUM_FUNCTION(camEntry),
                  KESTRUM_FUNCTION(sramEntry), KESTRUM_FUNCTION(fpgaSramWords), KESTRUM_FUNCTION(poissonRate),
                  KESTRUM_FUNCTION(poissonRateWrites), KESTRUM_FUNCTION(moduleRegister), KESTRUM_FUNCTION(wordSends),
                  KESTRUM_FUNCTION(wordsReceived), KESTRUM_FUNCTION(isOpen), KESTRUM_FUNCTION(openedId),
                  KESTRUM_FUNCTION(isAcquiring), KESTRUM_FUNCTION(eventsDelivered),
                  KESTRUM_WAITING_FUNCTION(awaitEventsDelivered));

KESTRUM_ENUM_VALUES(corvex1::emulated::BoardStep, "_emulation::Corvex1BoardStep", open, sendDefaultConfig, configSet,
                    dataStart, dataStop, dataGet, sendWords, writeFpgaSram, writePoissonRate);
