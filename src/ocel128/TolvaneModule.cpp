#include "ocel128/TolvaneModule.hpp"

#include <algorithm>
#include <exception>
#include <variant>

#include "ocel128/EventCodec.hpp"
#include "tolvane/Tolvane.hpp"

namespace ocel128Testboard {

using ocel128::event::InputEvent;
using ocel128::event::OutputEvent;

TolvaneModule::TolvaneModule(tolvane::PacketQueue& outgoing, std::uint8_t moduleId) : channel_(moduleId, outgoing)
{
    channel_.sendRoute({routeValue});
}

TolvaneModule::~TolvaneModule() { inbox_.setWaker({}); }

void TolvaneModule::write(const std::vector<InputEvent>& events)
{
    std::vector<std::uint64_t> pixels, registerWrites, registerReads;
    for (const auto& event : events) {
        const std::uint64_t word = ocel128::event::encodeInputInterfaceEvent(event);
        if (std::holds_alternative<ocel128::event::WriteRegisterValue>(event)) registerWrites.push_back(word);
        else if (std::holds_alternative<ocel128::event::ReadRegisterValue>(event)) registerReads.push_back(word);
        else pixels.push_back(word);
    }
    std::lock_guard guard(mutex_);
    channel_.sendExtendedWords(pixelExtension, pixels, pixelWordBytes);
    channel_.sendExtendedWords(registerWriteExtension, registerWrites, registerWriteBytes);
    channel_.sendExtendedWords(registerReadExtension, registerReads, registerReadBytes);
}

void TolvaneModule::writeConfig(std::uint16_t address, std::uint16_t value)
{
    channel_.sendRegisterPairs({address, value});
}

void TolvaneModule::deassertLogicReset() { channel_.sendAction(logicResetRelease); }

void TolvaneModule::deassertDvsReset() { channel_.sendAction(dvsResetRelease); }

bool TolvaneModule::wakeOnOutput(std::function<void()> wake)
{
    inbox_.setWaker(std::move(wake));
    return true;
}

std::vector<OutputEvent> TolvaneModule::read()
{
    std::vector<OutputEvent> events;
    std::lock_guard guard(mutex_);
    auto packets = inbox_.takeWaiting();
    for (const auto& packet : packets) decode(*packet, events);
    for (auto& packet : packets) tolvane::Tolvane::putPacketBuffer(std::move(packet));
    return events;
}

namespace {
// `bytes` little-endian bytes at `offset`, all within the payload.
std::uint64_t wordAt(const tolvane::PacketBuffer& packet, std::size_t offset, std::size_t bytes)
{
    std::uint64_t word = 0;
    for (std::size_t b = 0; b < bytes; ++b) word |= std::uint64_t{packet.payload[offset + b]} << (8 * b);
    return word;
}
} // namespace

void TolvaneModule::decode(const tolvane::PacketBuffer& packet, std::vector<OutputEvent>& out)
{
    // The length the header states, within the bytes the packet holds: nothing past the
    // payload is ever read.
    const std::size_t length = std::min<std::size_t>(
        (packet.header & 0xFF) + 1, std::min<std::uint64_t>(packet.count, tolvane::maxPayloadBytes));
    std::size_t wordBytes = 0;
    OutputEvent (*decodeWord)(std::uint64_t) = nullptr;
    if (packet.format() == tolvane::PktFmt::raw) {
        wordBytes = dvsWordBytes;
        decodeWord = ocel128::event::decodeDvsEvent;
    } else if (packet.format() == tolvane::PktFmt::extended &&
               static_cast<std::uint8_t>(packet.extension()) == filterExtension) {
        wordBytes = filterRecordBytes;
        decodeWord = ocel128::event::decodeFilterValueEvent;
    } else if (packet.format() == tolvane::PktFmt::extended &&
               static_cast<std::uint8_t>(packet.extension()) == registerValueExtension) {
        wordBytes = registerValueBytes;
        decodeWord = ocel128::event::decodeRegisterValueEvent;
    } else {
        otherPackets_.fetch_add(1);
        return;
    }
    if (length % wordBytes != 0) shortWords_.fetch_add(1);
    out.reserve(out.size() + length / wordBytes);
    for (std::size_t offset = 0; offset + wordBytes <= length; offset += wordBytes) {
        try {
            out.push_back(decodeWord(wordAt(packet, offset, wordBytes)));
        } catch (const std::exception&) {
            refusedRecords_.fetch_add(1); // a record that is no filter value
        }
    }
}

} // namespace ocel128Testboard
