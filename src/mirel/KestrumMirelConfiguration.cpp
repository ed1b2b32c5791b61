// The mirel configuration's free functions: its validation, and its translation into the
// chip's write events (the form that returns a new list). The types come with the
// family's list units.
#include "kestrum/python/BindingUnit.hpp"
#include "mirel/Configuration.hpp"
#include "mirel/ConfigurationTranslation.hpp"

namespace {
using ReturningForm = std::vector<mirel::event::InputEvent> (*)(const mirel::configuration::MirelConfiguration&);
} // namespace

KESTRUM_BIND_QUOTED_FREE_FUNCTION("mirel::validateConfiguration",
                                  &chip::mireldesign::Validation<mirel::Tag>::validateConfiguration,
                                  KESTRUM_FUNCTION_DOC("Checks a mirel configuration without a board: (valid, the "
                                                       "validation report, a line per check that failed)."),
                                  "configuration");
KESTRUM_BIND_FREE_FUNCTION(mirel::event::mirelConfigToEvent,
                           static_cast<ReturningForm>(&mirel::event::mirelConfigurationToEvent),
                           KESTRUM_FUNCTION_DOC("The write events that a mirel configuration becomes, as "
                                                "apply_configuration writes them."),
                           "configuration");
