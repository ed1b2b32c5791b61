/*
 * Holds the codec's error paths, kept out of the inline functions: the decoders come here to
 * throw, and the encoders come here once a field is known not to fit, to encode again and name it.
 */
#include "ocel128/EventCodec.hpp"

namespace ocel128::event::detail {

void throwUnknownInputHead() { throw std::runtime_error("unknown input event head"); }

void throwNotFilterValue() { throw std::runtime_error("event is not filter value"); }

void refuseInputEvent(const InputEvent& event)
{
    std::visit(Encoder<RefuseMisfit>{}, event);
    // Reached only if the second encoding finds no misfit, which contradicts the caller's test;
    // the function must not return.
    throw std::logic_error("refuseInputEvent: every field of the event fits");
}

void refuseInputEvents(const std::vector<InputEvent>& events)
{
    for (const InputEvent& event : events) std::visit(Encoder<RefuseMisfit>{}, event);
    throw std::logic_error("refuseInputEvents: every field of the batch fits");
}

} // namespace ocel128::event::detail
