#include "fennic/EventCodec.hpp"

namespace fennic::event {

OutputEvent decodeOutputEvent(std::uint64_t word) { return mireldesign::decodeOutputEvent<EventTraits>(word); }

OutputEvent decodeRegisterValueEvent(std::uint64_t word)
{
    return mireldesign::decodeRegisterValueEvent<EventTraits>(word);
}

OutputEvent decodeMemoryValueEvent(std::uint64_t word) { return mireldesign::decodeMemoryValueEvent<EventTraits>(word); }

OutputEvent decodeBistValueEvent(std::uint64_t word) { return mireldesign::decodeBistValueEvent<EventTraits>(word); }

OutputEvent decodeProbeValueEvent(std::uint64_t word) { return mireldesign::decodeProbeValueEvent<EventTraits>(word); }

OutputEvent decodeReadoutValueEvent(std::uint64_t word)
{
    return mireldesign::decodeReadoutValueEvent<EventTraits>(word);
}

InputEvent decodeInputEvent(std::uint64_t word, bool asSpike)
{
    return mireldesign::decodeInputEvent<EventTraits>(word, asSpike);
}

void decodeOutputEvents(std::span<const std::uint64_t> words, std::vector<OutputEvent>& events)
{
    mireldesign::decodeOutputEvents<EventTraits>(words, events);
}

void appendOutputEvents(std::span<const std::uint64_t> words, std::vector<OutputEvent>& events)
{
    mireldesign::appendOutputEvents<EventTraits>(words, events);
}

void checkEncodable(const InputEvent& event) { mireldesign::checkEncodable<EventTraits>(event); }

std::uint64_t encodeInputInterfaceEvent(InputEvent event)
{
    return mireldesign::encodeInputInterfaceEvent<EventTraits>(event);
}

void encodeInputInterfaceEvents(std::span<const InputEvent> events, std::vector<std::uint64_t>& words)
{
    mireldesign::encodeInputInterfaceEvents<EventTraits>(events, words);
}

} // namespace fennic::event
