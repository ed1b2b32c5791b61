#include "mirel/ConfigurationTranslation.hpp"

#include "mireldesign/Translation.hpp"

namespace mirel::event {
#define MIRELDESIGN_ROOT MirelConfiguration
#define MIRELDESIGN_TO_EVENTS mirelConfigurationToEvent
#include "mireldesign/TranslationDefinitions.inc"
} // namespace mirel::event
