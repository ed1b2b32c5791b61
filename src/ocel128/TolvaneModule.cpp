/*
 * Connects the sensor's event types to the packets of the board link, in both directions. Going
 * out, a batch is encoded into three word lists, each queued under its own extension. Coming in,
 * unitOf looks at a packet's format and extension and returns the word size together with the
 * decoder to use. The module class adds a direct register write and the two reset releases, which
 * go beside the event stream.
 */
#include "ocel128/TolvaneModule.hpp"

#include <cstring>
#include <variant>

#include "ocel128/EventCodec.hpp"

// The header declares this instantiation extern, so units that include it rely on the one made
// here.
template class chip::LinkModule<ocel128::Family>;

using ocel128::event::InputEvent;
using ocel128::event::OutputEvent;
using Protocol = ocel128::Family::Protocol;

void Protocol::send(const tolvane::ModuleChannel& channel, const std::vector<InputEvent>& events, Replies&)
{
    std::vector<std::uint64_t> pixels, registerWrites, registerReads;
    // Sorting by alternative keeps the order within each list but not between them: a batch of
    // read, pixel, write goes out as pixel, write, read, so a read is queued behind writes that
    // followed it in the batch.
    ocel128::event::detail::encodeEach(events, [&](const InputEvent& event, std::uint64_t word) {
        if (std::holds_alternative<ocel128::event::WriteRegisterValue>(event)) registerWrites.push_back(word);
        else if (std::holds_alternative<ocel128::event::ReadRegisterValue>(event)) registerReads.push_back(word);
        else pixels.push_back(word);
    });
    channel.sendExtendedWords(pixelExtension, pixels, pixelWordBytes);
    channel.sendExtendedWords(registerWriteExtension, registerWrites, registerWriteBytes);
    channel.sendExtendedWords(registerReadExtension, registerReads, registerReadBytes);
}

namespace {
void decodeDvs(std::uint64_t word, OutputEvent& out) { out = ocel128::event::decodeDvsEvent(word); }
// The sensor's stream: a packet's DVS words in one call, each over an event of the module's.
void decodeDvsWords(const std::uint8_t* in, std::size_t count, OutputEvent* out)
{
    for (std::size_t i = 0; i < count; ++i, in += Protocol::dvsWordBytes) {
        std::uint64_t word = 0;
        std::memcpy(&word, in, Protocol::dvsWordBytes); // the link is little-endian
        // Emplacing replaces whatever alternative the slot held, so a reused event carries nothing
        // over.
        out[i].emplace<ocel128::event::DvsEvent>(ocel128::event::detail::dvsRecord(word));
    }
}
void decodeFilter(std::uint64_t word, OutputEvent& out) { out = ocel128::event::decodeFilterValueEvent(word); }
void decodeRegister(std::uint64_t word, OutputEvent& out) { out = ocel128::event::decodeRegisterValueEvent(word); }
} // namespace

chip::PacketUnit<OutputEvent> Protocol::unitOf(const tolvane::PacketView& packet)
{
    // Only whole words: a trailing piece is dropped and counted, never filled in.
    if (packet.format() == tolvane::PktFmt::raw) return {dvsWordBytes, dvsWordBytes, &decodeDvs, &decodeDvsWords};
    if (packet.format() != tolvane::PktFmt::extended) return {};
    const auto extension = static_cast<std::uint8_t>(packet.extension());
    // Extension 1 is also what send puts on pixel and filter words; on arriving packets it means
    // filter records.
    if (extension == filterExtension) return {filterRecordBytes, filterRecordBytes, &decodeFilter};
    if (extension == registerValueExtension) return {registerValueBytes, registerValueBytes, &decodeRegister};
    return {};
}

namespace ocel128Testboard {

TolvaneModule::TolvaneModule(tolvane::PacketQueue& outgoing, std::uint8_t moduleId) : LinkModule(moduleId, outgoing) {}

// Sets an empty waker while the base class, and so the inbox, still exists.
TolvaneModule::~TolvaneModule() { inbox().setWaker({}); }

void TolvaneModule::writeConfig(std::uint16_t address, std::uint16_t value)
{
    answer(channel().sendRegisterPairs({address, value}), kestrum::rowOf<TolvaneModule>("writeConfig"));
}

tolvane::Tickets TolvaneModule::deassertLogicReset() const { return channel().sendAction(logicResetRelease); }

tolvane::Tickets TolvaneModule::deassertDvsReset() const { return channel().sendAction(dvsResetRelease); }

} // namespace ocel128Testboard
