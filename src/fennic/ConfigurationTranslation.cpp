#include "fennic/ConfigurationTranslation.hpp"

#include "chip/mireldesign/Translation.hpp"

namespace fennic::event {
#define MIRELDESIGN_ROOT FennicConfiguration
#define MIRELDESIGN_TO_EVENTS fennicConfigurationToEvent
#include "chip/mireldesign/TranslationDefinitions.inc"
} // namespace fennic::event
