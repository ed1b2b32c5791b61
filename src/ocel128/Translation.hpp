#pragma once
// A configuration as the register writes that program the sensor: always the same twenty
// registers in the same order (0, 1, 16 to 28, 32 to 36), each WriteRegisterValue
// carrying the register's whole word. Nothing is validated here: every value is cut to
// its field, so a valid configuration is written as given and an invalid one loses its
// high bits.
#include <vector>

#include "ocel128/Configuration.hpp"
#include "ocel128/Event.hpp"

namespace ocel128::event {

// Appends 15 writes (registers 0, 1, 16 to 28) after what `out` holds.
void dvsLayerConfigToEvent(const configuration::DvsLayerConfig& layer, const configuration::DvsCoreFactoryConfig& core,
                           const configuration::DvsDebugConfig& debug, std::vector<InputEvent>& out);
// Appends 5 writes (registers 32 to 36) after what `out` holds.
void dvsFilterConfigToEvent(const configuration::DvsFilterConfig& filter,
                            const configuration::DvsFilterFactoryConfig& factory,
                            const configuration::FilterDebugConfig& debug, std::vector<InputEvent>& out);
// The 20 writes of the whole configuration.
std::vector<InputEvent> ocel128ConfigurationToEvent(const configuration::Ocel128Configuration& configuration);

} // namespace ocel128::event
