#include "fennic/EventCodec.hpp"

namespace fennic::event {

OutputEvent decodeOutputEvent(std::uint64_t word) { return chip::mireldesign::decodeOutputEvent<EventTraits>(word); }

OutputEvent decodeRegisterValueEvent(std::uint64_t word)
{
    return chip::mireldesign::decodeRegisterValueEvent<EventTraits>(word);
}

OutputEvent decodeMemoryValueEvent(std::uint64_t word) { return chip::mireldesign::decodeMemoryValueEvent<EventTraits>(word); }

OutputEvent decodeBistValueEvent(std::uint64_t word) { return chip::mireldesign::decodeBistValueEvent<EventTraits>(word); }

OutputEvent decodeProbeValueEvent(std::uint64_t word) { return chip::mireldesign::decodeProbeValueEvent<EventTraits>(word); }

OutputEvent decodeReadoutValueEvent(std::uint64_t word)
{
    return chip::mireldesign::decodeReadoutValueEvent<EventTraits>(word);
}

InputEvent decodeInputEvent(std::uint64_t word, bool asSpike)
{
    return chip::mireldesign::decodeInputEvent<EventTraits>(word, asSpike);
}

void decodeOutputEvents(std::span<const std::uint64_t> words, std::vector<OutputEvent>& events)
{
    chip::mireldesign::decodeOutputEvents<EventTraits>(words, events);
}

void appendOutputEvents(std::span<const std::uint64_t> words, std::vector<OutputEvent>& events)
{
    chip::mireldesign::appendOutputEvents<EventTraits>(words, events);
}

void checkEncodable(const InputEvent& event) { chip::mireldesign::checkEncodable<EventTraits>(event); }

std::uint64_t encodeInputInterfaceEvent(InputEvent event)
{
    return chip::mireldesign::encodeInputInterfaceEvent<EventTraits>(event);
}

void encodeInputInterfaceEvents(std::span<const InputEvent> events, std::vector<std::uint64_t>& words)
{
    chip::mireldesign::encodeInputInterfaceEvents<EventTraits>(events, words);
}

} // namespace fennic::event
