#include "fennic/ConfigurationTranslation.hpp"

#include "mireldesign/Translation.hpp"

namespace fennic::event {
#define MIRELDESIGN_ROOT FennicConfiguration
#define MIRELDESIGN_TO_EVENTS fennicConfigurationToEvent
#include "mireldesign/TranslationDefinitions.inc"
} // namespace fennic::event
