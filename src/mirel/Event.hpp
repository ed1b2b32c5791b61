#pragma once
// Everything that passes between the host and a mirel chip: the event records of the
// mirel design in this family's namespace, and the two variants they travel in.
#include "chip/mireldesign/EventRecords.hpp"

namespace mirel::event {
MIRELDESIGN_EVENT_RECORDS();
MIRELDESIGN_EVENT_VARIANTS();
} // namespace mirel::event

MIRELDESIGN_EVENT_TABLES(mirel::event, "mirel::event::");
