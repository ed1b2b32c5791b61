/*
 * Instantiates the design's translation for fennic's tag and forwards both overloads to it: one
 * passes on the caller's vector, the other returns a vector of events.
 */
#include "fennic/ConfigurationTranslation.hpp"

template struct chip::mireldesign::Translation<fennic::Tag>;

namespace fennic::event {

void fennicConfigurationToEvent(const configuration::FennicConfiguration& configuration,
                                std::vector<InputEvent>& events)
{
    Translation::configurationToEvents(configuration, events);
}

std::vector<InputEvent> fennicConfigurationToEvent(const configuration::FennicConfiguration& configuration)
{
    return Translation::configurationToEvents(configuration);
}

} // namespace fennic::event
