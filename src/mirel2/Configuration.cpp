/*
 * Compares mirel2's own records; two whole configurations can be equal and still differ in
 * readout, factory and debug settings, and so in register contents.
 */
#include "mirel2/Configuration.hpp"

namespace mirel2::configuration {

using chip::cnn::membersEqual;

bool operator==(const MirelConfiguration& a, const MirelConfiguration& b)
{
    return a.dvs_layer == b.dvs_layer && a.cnn_layers == b.cnn_layers;
}

bool operator==(const DvsDebugConfig& a, const DvsDebugConfig& b) { return membersEqual(a, b); }
bool operator==(const DebugConfig& a, const DebugConfig& b) { return membersEqual(a, b); }

} // namespace mirel2::configuration
