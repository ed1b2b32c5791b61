#pragma once
// A whole mirel2b configuration as the ordered list of write events that configure the
// chip: per CNN layer its kernel, bias and neuron registers, then its weights, biases and
// initial neuron states as memory writes (each with its kill bit); then the readout,
// input-interface, DVS and DVS-filter registers. The CNN layers, readout, input interface
// and DVS block are translated as on every chip of the design (chip/cnn/ConfigToEvents.hpp,
// chip/cnn/ConfigRegisters.hpp); the DVS block's added fields and the DVS-filter block are
// mirel2b's own. Nothing is validated here: the caller
// validates first. Every tensor element is read through its offsets with a range test,
// so a tensor whose values fall short raises std::out_of_range and no events are returned.
#include <deque>
#include <utility>
#include <vector>

#include "mirel2b/Configuration.hpp"
#include "mirel2b/Event.hpp"

namespace mirel2b::event {

using InputEventList = std::vector<InputEvent>;

// mirel2b's own blocks: the DVS block with the fields its debug record adds (the
// digital sensor test in register 10, the sensor pulses in register 14), and the DVS
// filter's registers (layer 10, type 0, 0-5).
void dvsLayerConfigToEvent(const configuration::DvsLayerConfig& layer, const configuration::DvsCoreFactoryConfig& factory,
                           const configuration::DvsDebugConfig& debug, InputEventList& events);
void dvsFilterConfigToEvent(const configuration::DvsFilterConfig& filter,
                            const configuration::DvsFilterFactoryConfig& factory,
                            const configuration::DvsFilterDebugConfig& debug, InputEventList& events);

// The whole list: nine layers, readout, input interface, DVS, DVS filter.
InputEventList mirelConfigurationToEvent(const configuration::MirelConfiguration& configuration);

// ---- request collection ----------------------------------------------------------------------
// While collecting, the chip answers register writes (twice), register reads and memory
// reads with reply words that carry no address; the queue records, in order, the
// request each reply will answer. The readout configuration write (layer 12, index 14)
// turns collecting on when bit 6 or 7 of its data is set, off otherwise.
using PendingRequests = std::deque<InputEvent>;

// Appends this batch's requests to `pending`; returns the collecting state after the batch.
bool assembleRequestToMatchEventsImpl(PendingRequests& pending, bool collecting, const InputEventList& events);

// The same on a new queue: (collecting state after the batch, this batch's requests).
std::pair<bool, PendingRequests> assembleRequestToMatchEvents(bool collecting, const InputEventList& events);

} // namespace mirel2b::event
