#pragma once
// An emulated mirel2 chip behind its FPGA module (module 2) on an emulated FX3 board.
// Like the link under it, it is written from the word formats alone, so that it checks
// the host's side instead of sharing its code: it parses the input-interface words
// that reach it into the events they carry, keeps a register file and the layer
// memories those events write, answers read requests and (while the readout
// configuration asks for them) register and memory replies, and sends scripted output
// words (spikes, DVS events, monitor events, readout values) at a chosen rate.
//
// Everything the host sends is recorded in order: packets, route packets, the FPGA
// module's register writes, actions, input-interface words and the events parsed from
// them.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "emulation/GpifLink.hpp"
#include "mirel2/Event.hpp"

namespace emulation {

class Fx3Board;

// The chip's 64-bit output words, built from their bit fields (bits 22-25 the kind,
// bits 32-63 the time stamp of spikes and DVS events). Fields are cut to their widths.
namespace mirel2words {
std::uint64_t spike(std::uint8_t layer, std::uint16_t feature, std::uint8_t y, std::uint8_t x, std::uint32_t timestamp);
std::uint64_t dvs(bool p, std::uint8_t y, std::uint8_t x, std::uint32_t timestamp);
std::uint64_t inputInterface(std::uint32_t value, bool msp);
std::uint64_t monitor(std::uint32_t value);
// A reply word; with no request pending the host reads it as a readout value.
std::uint64_t reply(std::uint32_t value);
std::uint64_t neuronValue(std::uint8_t tag, bool kill, std::int16_t state);
std::uint64_t biasValue(std::uint8_t tag, bool kill, std::int16_t bias);
std::uint64_t weightValue(std::uint8_t tag, bool kill, std::int8_t weight);
} // namespace mirel2words

class Mirel2Chip : public FpgaModule {
public:
    static constexpr unsigned ModuleId = 2;
    // The daughter-board chip-set id of a mirel2 dev kit.
    static constexpr std::uint8_t ChipSetId = 4;
    static constexpr std::uint8_t InputWordsExtension = 15;
    // Output words per packet to the host: 256 payload bytes.
    static constexpr std::size_t WordsPerPacket = 32;

    struct Packet {
        std::uint32_t header = 0;
        std::vector<std::uint8_t> payload;
    };

    // A memory cell of a CNN layer: its kill bit and its value (a neuron state, a
    // weight or a bias).
    struct Cell {
        bool kill = false;
        std::int32_t value = 0;
        bool operator==(const Cell&) const = default;
    };

    struct Statistics {
        std::uint64_t packets = 0;
        std::uint64_t routePackets = 0;
        std::uint64_t inputWords = 0;
        std::uint64_t inputEvents = 0;
        std::uint64_t repliesSent = 0;     // reply and read-answer words sent to the host
        std::uint64_t wordsEmitted = 0;    // scripted output words sent to the host
        std::uint64_t protocolErrors = 0;  // words or packets the chip could not take
        std::string lastProtocolError;
    };

    // Puts a new chip at module 2 of the board's link; it reaches the link only while
    // the board lives.
    static std::shared_ptr<Mirel2Chip> install(const std::shared_ptr<Fx3Board>& board);

    explicit Mirel2Chip(std::weak_ptr<Fx3Board> board);

    void receive(std::uint32_t header, std::span<const std::uint8_t> payload, GpifLink& link) override;

    // ---- What arrived, in order ----
    std::vector<Packet> packets() const;
    // The FPGA module's register writes (address, value), from register-pair packets.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> moduleRegisterWrites() const;
    std::vector<std::uint16_t> actions() const;
    // Input-interface words: the 24 bits each that the host sent.
    std::vector<std::uint32_t> inputWords() const;
    // The events the chip parsed from those words.
    std::vector<mirel2::event::InputEvent> inputEvents() const;
    Statistics statistics() const;
    // Waits until the chip has parsed n input events (or handled n packets); false when
    // the time-out passes first.
    bool awaitInputEvents(std::uint64_t n, std::chrono::milliseconds timeout) const;
    bool awaitPackets(std::uint64_t n, std::chrono::milliseconds timeout) const;
    // Forgets the records (not the chip's state).
    void clearRecords();

    // ---- The chip's state ----
    std::optional<std::uint8_t> chipRegister(std::uint8_t layer, std::uint8_t type, std::uint8_t index) const;
    std::optional<std::uint16_t> moduleRegister(std::uint16_t address) const;
    std::optional<Cell> neuron(std::uint8_t layer, std::uint32_t address) const;
    std::optional<Cell> weight(std::uint8_t layer, std::uint32_t address) const;
    std::optional<Cell> bias(std::uint8_t layer, std::uint32_t address) const;
    std::optional<std::uint16_t> memory(std::uint8_t dataSel, std::uint8_t id, std::uint8_t layer, std::uint8_t type,
                                        std::uint16_t address) const;
    // Whether register writes and reads and memory reads are answered with reply words:
    // bit 6 or 7 of the readout configuration register (layer 12, index 14).
    bool answersRequests() const;
    bool dvsEnabled() const;

    // ---- Output ----
    // Sends the words to the host at `eventsPerSecond` (0: as fast as the host reads),
    // `repetitions` times over (0: without end), replacing any script still playing.
    // With stampTimes the spikes and DVS events get the chip's running event count as
    // their time stamps instead of their own.
    void play(std::vector<std::uint64_t> words, double eventsPerSecond = 0, std::uint64_t repetitions = 1,
              bool stampTimes = false);
    void stopOutput();
    // Words of the scripts sent so far.
    std::uint64_t wordsEmitted() const;

private:
    struct Script;
    // Input-interface parsing, word by word across packets.
    enum class Run { none, routerOrDvs, sensor, neuron, weight, bias, sync };
    enum class Step { command, pointer, data, lastData, closing, afterRegister, address, memoryData, next };
    using RegisterKey = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t>;
    using CellKey = std::pair<std::uint8_t, std::uint32_t>;
    using MemoryKey = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint16_t>;

    void takeInputWords(std::span<const std::uint8_t> payload, std::vector<std::uint64_t>& replies);
    void takeWord(std::uint32_t word, std::vector<std::uint64_t>& replies);
    void takeCommand(std::uint32_t word);
    void takeSyncCommand(std::uint32_t word);
    void takeRunData(std::uint32_t word, std::vector<std::uint64_t>& replies);
    void writeRegister(std::uint8_t layer, std::uint8_t type, std::uint8_t index, std::uint8_t data,
                       std::vector<std::uint64_t>& replies);
    void protocolError(const std::string& what, std::uint32_t word);
    void takeAction(std::uint16_t action);
    void record(mirel2::event::InputEvent event);
    static void sendReplies(GpifLink& link, const std::vector<std::uint64_t>& replies);

    const std::weak_ptr<Fx3Board> board_;
    mutable std::mutex mutex_;
    mutable std::condition_variable received_; // after every packet
    // Records.
    std::vector<Packet> packets_;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> moduleWrites_;
    std::vector<std::uint16_t> actions_;
    std::vector<std::uint32_t> words_;
    std::vector<mirel2::event::InputEvent> events_;
    Statistics statistics_;
    // State.
    std::map<RegisterKey, std::uint8_t> registers_;
    std::map<std::uint16_t, std::uint16_t> moduleRegisters_;
    std::map<CellKey, Cell> neurons_, weights_, biases_;
    std::map<MemoryKey, std::uint16_t> memories_;
    bool answering_ = false;
    bool dvsEnabled_ = true;
    // Parser.
    Run run_ = Run::none;
    Step step_ = Step::command;
    bool read_ = false; // the run reads instead of writing
    bool dvsRun_ = false;
    std::uint8_t layer_ = 0;
    std::uint16_t feature_ = 0;
    std::uint32_t address_ = 0;
    bool lastOfRun_ = false;
    RegisterKey register_{};
    MemoryKey memoryCommand_{};
    // Output.
    std::shared_ptr<Script> script_;
    // Shared with the scripts' sources, which run on the link's side.
    const std::shared_ptr<std::atomic<std::uint64_t>> emitted_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

} // namespace emulation
