#pragma once
// The ocel128 sensor's module on the test board's link (module 2). The board takes its
// words in three packet kinds, chosen by the word's alternative: pixel and filter words
// (6 bytes, extension 1), register writes (4 bytes, extension 3) and register reads
// (2 bytes, extension 4); it answers with DVS words in raw packets (8 bytes), filter
// records (6 bytes, extension 1) and register values (4 bytes, extension 8).
#include <cstdint>
#include <vector>

#include "chip/LinkModule.hpp"
#include "kestrum/meta/Meta.hpp"
#include "ocel128/Ocel128Family.hpp"
#include "tolvane/ModuleChannel.hpp"
#include "tolvane/PacketBuffer.hpp"
#include "tolvane/PacketQueue.hpp"

struct ocel128::Family::Protocol : chip::ProtocolBase {
    static constexpr std::uint8_t pixelExtension = 1, registerWriteExtension = 3, registerReadExtension = 4;
    static constexpr std::size_t pixelWordBytes = 6, registerWriteBytes = 4, registerReadBytes = 2;
    static constexpr std::uint8_t filterExtension = 1, registerValueExtension = 8;
    static constexpr std::size_t dvsWordBytes = 8, filterRecordBytes = 6, registerValueBytes = 4;
    // Register values are the smallest words that arrive.
    static constexpr std::size_t maxUnitsPerPacket = tolvane::maxPayloadBytes / registerValueBytes;

    // Encodes the whole batch first (a refused event sends nothing), then queues the
    // pixel and filter words, the register writes and the register reads, in that order.
    // The sensor's answers carry what they answer: nothing is noted.
    static void send(const tolvane::ModuleChannel& channel, const std::vector<InputEvent>& events, Replies&);
    // DVS words, filter records and register values by packet kind; only whole words
    // decode, and a filter record that is no filter value is refused.
    static chip::PacketUnit<OutputEvent> unitOf(const tolvane::PacketView& packet);
};

extern template class chip::LinkModule<ocel128::Family>;

namespace ocel128Testboard {

class TolvaneModule : public chip::LinkModule<ocel128::Family> {
public:
    using Protocol = ocel128::Family::Protocol;
    static constexpr std::uint8_t defaultModuleId = 2;
    static constexpr std::uint16_t routeValue = ocel128::Family::routeValues[0];
    static constexpr std::uint16_t logicResetRelease = 1;
    static constexpr std::uint16_t dvsResetRelease = 3;

    // Queues the route packet, ahead of everything the module sends later.
    explicit TolvaneModule(tolvane::PacketQueue& outgoing, std::uint8_t moduleId = defaultModuleId);
    ~TolvaneModule() override;

    // read: decodes the packets waiting, in arrival order; packets of other kinds are let
    // go (unreadPackets). A trailing piece shorter than a word or record is dropped and
    // counted (shortWords), a filter record that is no filter value is skipped and counted
    // (refusedRecords): the rest still decodes.
    // write: encodes the whole batch first (a refused event sends nothing), then queues
    // the pixel and filter words, the register writes and the register reads, in that order.

    // One register-pair packet; returns once it reached the board, and raises when the
    // link lost it ("... did not reach the board: ..."). Queued before the link starts,
    // it waits for the link and returns at once.
    void writeConfig(std::uint16_t address, std::uint16_t value);
    // The bring-up's releases, queued: the board's Setup answers for them with the rest
    // of its packets.
    tolvane::Tickets deassertLogicReset() const;
    tolvane::Tickets deassertDvsReset() const;

    std::uint64_t refusedRecords() const { return refusedWords(); }
    std::uint64_t otherPackets() const { return unreadPackets(); }
};

} // namespace ocel128Testboard

KESTRUM_METHODS(ocel128Testboard::TolvaneModule, "ocel128Testboard::TolvaneModule", (),
                KESTRUM_FUNCTION(read)
                    .documented("The chip's events that arrived since the last read, in order."),
                KESTRUM_FUNCTION(write, "events")
                    .documented("Writes these input events to the chip."),
                KESTRUM_WAITING_FUNCTION(writeConfig, "address", "value")
                    .documented("Writes value to the chip module's register address; returns once it reached the "
                                "board."),
                KESTRUM_FUNCTION(droppedPackets)
                    .documented("Packets the chip module let go because its inbox was full."),
                KESTRUM_FUNCTION(shortWords)
                    .documented("Trailing pieces of packets too short for a word, dropped."),
                KESTRUM_FUNCTION(refusedWords)
                    .documented("Words the decoder could not read as an event, skipped."),
                KESTRUM_FUNCTION(unreadPackets)
                    .documented("Packets of a kind the chip module does not decode, let go unread."),
                KESTRUM_FUNCTION(droppedWords)
                    .documented("The chip's words that the dropped packets carried."),
                KESTRUM_FUNCTION(unreadWords)
                    .documented("The words the unread packets carried."));
