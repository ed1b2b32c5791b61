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
KESTRUM_FUNCTIONS(corvex1::emulated::PluggedCorvex1Board,
                  KESTRUM_FUNCTION(busNumber)
                      .documented("The emulated USB bus the device is on (256)."),
                  KESTRUM_FUNCTION(deviceAddress)
                      .documented("The device's address on the emulated bus."),
                  KESTRUM_FUNCTION(serialNumber), KESTRUM_FUNCTION(isPlugged),
                  KESTRUM_FUNCTION(unplug)
                      .documented("Pulls the device out: transfers in flight end, and opening it fails."),
                  KESTRUM_FUNCTION(plugIn)
                      .documented("Puts the device back on the bus, at the lowest free address."),
                  KESTRUM_FUNCTION(setLogicVersion, "version"), KESTRUM_FUNCTION(emitSpikes, "spikes", "overflow"),
                  KESTRUM_FUNCTION(emitWords, "words_and_timestamps", "overflow"),
                  KESTRUM_FUNCTION(startGenerator, "events_per_second", "events_per_packet")
                      .documented("Generates events_per_second spikes (0: as fast as the host takes them), "
                                  "events_per_packet per packet, until stopped."),
                  KESTRUM_FUNCTION(stopGenerator),
                  KESTRUM_FUNCTION(setPlayback, "on")
                      .documented("When on, starting the spike generator plays its preloaded stimuli back as spikes."),
                  KESTRUM_FUNCTION(setFault, "step", "skip", "count")
                      .documented("Makes a step of the device fail: the first skip calls of step pass, then count "
                                  "fail (-1: all)."),
                  KESTRUM_FUNCTION(clearFaults)
                      .documented("Clears every fault switch set on the device."),
                  KESTRUM_FUNCTION(configTriples)
                      .documented("The configuration the board received, flat: module, parameter, value, ..."),
                  KESTRUM_FUNCTION(clearConfigTriples), KESTRUM_FUNCTION(selectedChip),
                  KESTRUM_FUNCTION(bias, "chip", "address"),
                  KESTRUM_FUNCTION(camEntry, "chip", "neuron", "cam_id")
                      .documented("The CAM entry cam_id of neuron on chip: [input neuron address, synapse type], "
                                  "empty when clear."),
                  KESTRUM_FUNCTION(sramEntry, "chip", "neuron", "sram_id"),
                  KESTRUM_FUNCTION(fpgaSramWords, "base", "count"), KESTRUM_FUNCTION(poissonRate, "neuron"),
                  KESTRUM_FUNCTION(poissonRateWrites), KESTRUM_FUNCTION(moduleRegister, "module", "parameter"),
                  KESTRUM_FUNCTION(wordSends), KESTRUM_FUNCTION(wordsReceived),
                  KESTRUM_FUNCTION(isOpen)
                      .documented("Whether a host holds the device open."),
                  KESTRUM_FUNCTION(openedId)
                      .documented("The library id of the device's last open, -1 before one."),
                  KESTRUM_FUNCTION(isAcquiring),
                  KESTRUM_FUNCTION(eventsDelivered)
                      .documented("The events the device has delivered to the host."),
                  KESTRUM_WAITING_FUNCTION(awaitEventsDelivered, "n", "timeout_ms"));

KESTRUM_ENUM_VALUES(corvex1::emulated::BoardStep, "_emulation::Corvex1BoardStep", open, sendDefaultConfig, configSet,
                    dataStart, dataStop, dataGet, sendWords, writeFpgaSram, writePoissonRate);
