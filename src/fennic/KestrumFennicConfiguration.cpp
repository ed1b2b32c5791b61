// The fennic configuration's free functions: its validation, and its translation into the
// chip's write events (the form that returns a new list). The types come with the
// family's list units.
#include "kestrum/python/BindingUnit.hpp"
#include "fennic/Configuration.hpp"
#include "fennic/ConfigurationTranslation.hpp"

namespace {
using ReturningForm = std::vector<fennic::event::InputEvent> (*)(const fennic::configuration::FennicConfiguration&);
} // namespace

KESTRUM_BIND_QUOTED_FREE_FUNCTION("fennic::validateConfiguration",
                                  &chip::mireldesign::Validation<fennic::Tag>::validateConfiguration,
                                  KESTRUM_FUNCTION_DOC("Checks a fennic configuration without a board: (valid, the "
                                                       "validation report, a line per check that failed)."),
                                  "configuration");
KESTRUM_BIND_FREE_FUNCTION(fennic::event::fennicConfigToEvent,
                           static_cast<ReturningForm>(&fennic::event::fennicConfigurationToEvent),
                           KESTRUM_FUNCTION_DOC("The write events that a fennic configuration becomes, as "
                                                "apply_configuration writes them."),
                           "configuration");
