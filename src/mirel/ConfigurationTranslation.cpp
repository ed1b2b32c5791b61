/*
 * Instantiates the design's translation for mirel and offers it as two overloads that forward to
 * it unchanged, one filling the caller's vector, the other returning its own.
 */
#include "mirel/ConfigurationTranslation.hpp"

template struct chip::mireldesign::Translation<mirel::Tag>;

namespace mirel::event {

void mirelConfigurationToEvent(const configuration::MirelConfiguration& configuration,
                               std::vector<InputEvent>& events)
{
    Translation::configurationToEvents(configuration, events);
}

std::vector<InputEvent> mirelConfigurationToEvent(const configuration::MirelConfiguration& configuration)
{
    return Translation::configurationToEvents(configuration);
}

} // namespace mirel::event
