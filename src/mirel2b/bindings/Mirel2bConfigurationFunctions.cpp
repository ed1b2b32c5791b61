// The mirel2b free functions of the configuration: its translation into write events,
// the collection of the requests the chip answers, and its validation. The types come
// with the family's list units.
#include "kestrum/python/BindingUnit.hpp"
#include "mirel2b/ConfigToEventTranslator.hpp"
#include "mirel2b/Validation.hpp"

KESTRUM_BIND_QUOTED_FREE_FUNCTION("mirel2b::event::assembleRequestToMatchEvents",
                                  &mirel2b::event::assembleRequestToMatchEvents);
KESTRUM_BIND_QUOTED_FREE_FUNCTION("mirel2b::event::mirelConfigurationToEvent",
                                  &mirel2b::event::mirelConfigurationToEvent);
KESTRUM_BIND_QUOTED_FREE_FUNCTION("mirel2b::validateConfiguration", &mirel2b::validateConfiguration);
