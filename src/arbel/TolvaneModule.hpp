#pragma once
// The host's side of the board FPGA's arbel module (module 2 of the dev kit's link).
// Going out, event batches become spike words, SPI commands in link packets (merged
// over consecutive addresses, each recorded until its reply comes) and module commands;
// coming in, the module's packets become events: spikes, replies paired with the
// commands that asked for them, readout frames, memory readout words walked range by
// range, and versions. It also programs the module's registers (readout slots,
// operation mode, timestamp, power) and resets, and checks that the chip answers.
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "arbel/ArbelFamily.hpp"
#include "arbel/DeviceInterface.hpp"
#include "arbel/LinkDecoding.hpp"
#include "arbel/Spi.hpp"
#include "chip/LinkModule.hpp"
#include "kestrum/meta/Meta.hpp"
#include "tolvane/ModuleChannel.hpp"
#include "tolvane/PacketBuffer.hpp"
#include "tolvane/PacketQueue.hpp"

struct arbel::Family::Protocol {
    // Replies pair with the commands pending.
    using Replies = detail::LinkState;
    // A memory readout packet carries the most events: (256 - 6) / 4 words.
    static constexpr std::size_t maxUnitsPerPacket = (tolvane::maxPayloadBytes - spi::shortFormHeaderBytes) / 4;
    static constexpr std::size_t spikeWordBytes = 8;

    // Checks the whole batch (a neuron state read past its memory is refused with
    // std::invalid_argument and nothing is sent), then queues its packets in the order
    // of the events that cause them: runs of one kind are merged, and a version read
    // or a readout trigger sends everything before it first. Commands are recorded in
    // `state` before their packets are queued.
    static void send(const tolvane::ModuleChannel& channel, const std::vector<event::InputEvent>& events,
                     detail::LinkState& state);
    // The same without the checks, for the benchmarks to show what they cost: a read past
    // its memory would read another one.
    static void sendUnchecked(const tolvane::ModuleChannel& channel, const std::vector<event::InputEvent>& events,
                              detail::LinkState& state);
    // SPI link packets (extended, extension 14) are decoded whole, by the state they
    // pair with; everything else is left to unitOf.
    static bool decodesWhole(const tolvane::PacketView& packet)
    {
        return packet.format() == tolvane::PktFmt::extended &&
               static_cast<std::uint8_t>(packet.extension()) == spi::linkExtension;
    }
    static void decodePacket(const tolvane::PacketView& packet, std::size_t length, detail::LinkState& state,
                             std::vector<event::OutputEvent>& out)
    {
        state.decodeLinkPacket(packet, length, out);
    }
    // Raw packets carry spike words; a trailing piece shorter than a word is dropped and counted.
    static chip::PacketUnit<event::OutputEvent> unitOf(const tolvane::PacketView& packet);

    static std::uint64_t spikeWord(const event::Spike& spike)
    {
        return std::uint64_t{spike.timestamp} << 32 | spike.neuronId;
    }
    static void decodeSpike(std::uint64_t word, event::OutputEvent& out)
    {
        out = event::Spike{static_cast<std::uint8_t>(word), static_cast<std::uint32_t>(word >> 32)};
    }
};

extern template class chip::LinkModule<arbel::Family, arbel::ArbelDeviceAPIInterface>;

namespace arbel {

class TolvaneModule : public chip::LinkModule<Family, ArbelDeviceAPIInterface> {
public:
    // The kind of the events a write is collecting.
    enum class EventType : std::uint32_t { None = 0, SpikeWord = 1, SpiAccess = 2, NeuronStateRead = 3 };

    // The module's registers.
    static constexpr std::uint16_t OPERATION_MODE = 64;
    static constexpr std::uint16_t POWER = 82;
    static constexpr std::size_t readoutSlots = 5;
    static constexpr std::array<std::uint16_t, readoutSlots> MEM_READOUT_ADDR_LSB{112, 116, 120, 124, 128};
    static constexpr std::array<std::uint16_t, readoutSlots> MEM_READOUT_ADDR_MSB{113, 117, 121, 125, 129};
    static constexpr std::array<std::uint16_t, readoutSlots> MEM_READOUT_BLEN_LSB{114, 118, 122, 126, 130};
    static constexpr std::array<std::uint16_t, readoutSlots> MEM_READOUT_BLEN_MSB{115, 119, 123, 127, 131};
    static constexpr std::uint16_t MEM_READOUT_ENABLE = 132;
    static constexpr std::uint16_t TIMESTAMP_LSB = 144, TIMESTAMP_MSB = 145, TIMESTAMP_LOAD = 146;
    // The module's actions.
    static constexpr std::uint16_t RELEASE_RESET = 0, ASSERT_RESET = 1, TRIGGER_READOUT = 2;

    static constexpr std::chrono::milliseconds defaultCheckDeadline{1000};
    // Events a communication check decoded and keeps for the next read, at most.
    static constexpr std::size_t maxKeptEvents = 1 << 20;

    // Queues the start-up word, the module's set-up registers and the chip's reset (it
    // stays in reset until deassertReset). std::out_of_range "Bad target ID" for a
    // module id above 63.
    TolvaneModule(std::uint8_t moduleId, tolvane::PacketQueue& txQueue);
    ~TolvaneModule() override;

    // Events a communication check decoded come first, then what waits in the receive queue.
    std::vector<event::OutputEvent> read() override;
    bool readInto(std::vector<event::OutputEvent>& out, std::size_t maxEvents) override;

    // These queue their packets and return: a configuration's apply writes through them
    // behind its events.
    void powerOn() override;
    void setOperationMode(OperationMode mode) override;
    void setTimestamp(std::uint32_t timestamp) override;
    // Programs one readout slot per range and enables them; restarts the range walk.
    // std::invalid_argument for more ranges than the module has slots, with nothing sent.
    void setReadoutMemories(const std::vector<MemoryRange>& ranges) override;
    // Asks the chip for its version and waits for the answer up to the deadline; true for
    // version 1.0. Events it decodes while it waits are kept for the next read.
    bool checkCommunication() override;

    // These return once their packets reached the board, and raise when the link lost
    // any ("... did not reach the board: ..."); queued before the link starts, they wait
    // for the link and return at once.
    void assertReset() override;
    void deassertReset() override;
    // One register-write packet to the module.
    void writeConfig(std::uint16_t address, std::uint16_t value);
    // The bytes as they are, 252 to a packet; no reply is awaited.
    void writeSpiRaw(const std::vector<std::uint8_t>& bytes);
    // Where the board's dispatcher puts the module's packets.
    tolvane::ReceivedQueue& getRxQueue() { return inbox(); }

    void setCheckDeadline(std::chrono::milliseconds deadline);
    std::chrono::milliseconds checkDeadline() const;
    detail::LinkStatistics linkStatistics() const;
    // Events a communication check decoded that no read took before their bound: let go.
    std::uint64_t keptEventsDropped() const { return linkStatistics().keptEventsDropped; }
    std::size_t pendingCommands() const;

private:
    // Decodes what waits into the kept events (the check's own reads).
    void keepWaiting();

    mutable std::mutex checkMutex_;
    // Orders the kept events before anything read later.
    std::mutex readMutex_;
    std::vector<event::OutputEvent> kept_;
    std::atomic<std::int64_t> checkDeadlineMs_{defaultCheckDeadline.count()};
};

} // namespace arbel

KESTRUM_METHODS(arbel::TolvaneModule, "arbel::TolvaneModule", (),
                KESTRUM_FUNCTION(read)
                    .documented("The chip's events that arrived since the last read, in order."),
                KESTRUM_FUNCTION(write, "events")
                    .documented("Writes these input events to the chip."),
                KESTRUM_WAITING_FUNCTION(writeSpiRaw, "bytes"), KESTRUM_WAITING_FUNCTION(assertReset),
                KESTRUM_WAITING_FUNCTION(deassertReset),
                KESTRUM_WAITING_FUNCTION(writeConfig, "address", "value")
                    .documented("Writes value to the chip module's register address; returns once it reached the "
                                "board."),
                KESTRUM_WAITING_FUNCTION(checkCommunication)
                    .documented("Asks the chip for its version; True when it answers as expected."),
                KESTRUM_FUNCTION(droppedPackets)
                    .documented("Packets the chip module let go because its inbox was full."),
                KESTRUM_FUNCTION(shortWords)
                    .documented("Trailing pieces of packets too short for a word, dropped."),
                KESTRUM_FUNCTION(refusedWords)
                    .documented("Words the decoder could not read as an event, skipped."),
                KESTRUM_FUNCTION(unreadPackets)
                    .documented("Packets of a kind the chip module does not decode, let go unread."),
                KESTRUM_FUNCTION(keptEventsDropped),
                KESTRUM_FUNCTION(droppedWords)
                    .documented("The chip's words that the dropped packets carried."),
                KESTRUM_FUNCTION(unreadWords)
                    .documented("The words the unread packets carried."));
