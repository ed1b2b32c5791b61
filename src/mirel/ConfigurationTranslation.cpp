#include "mirel/ConfigurationTranslation.hpp"

#include "chip/mireldesign/Translation.hpp"

namespace mirel::event {
#define MIRELDESIGN_ROOT MirelConfiguration
#define MIRELDESIGN_TO_EVENTS mirelConfigurationToEvent
#include "chip/mireldesign/TranslationDefinitions.inc"
} // namespace mirel::event
