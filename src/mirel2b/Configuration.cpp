#include "mirel2b/Configuration.hpp"

namespace mirel2b::configuration {

using chip::cnn::membersEqual;

bool operator==(const DvsFilterConfig& a, const DvsFilterConfig& b) { return membersEqual(a, b); }
bool operator==(const DvsFilterFactoryConfig& a, const DvsFilterFactoryConfig& b) { return membersEqual(a, b); }

bool operator==(const FactoryConfig& a, const FactoryConfig& b)
{
    return membersEqual(a, b) && a.dvs_filter == b.dvs_filter;
}

bool operator==(const DvsDebugConfig& a, const DvsDebugConfig& b) { return membersEqual(a, b); }
bool operator==(const DvsFilterDebugConfig& a, const DvsFilterDebugConfig& b) { return membersEqual(a, b); }
// The DVS-filter part is left out: it is not in the table.
bool operator==(const DebugConfig& a, const DebugConfig& b) { return membersEqual(a, b); }
// Every part, the DVS filter included.
bool operator==(const MirelConfiguration& a, const MirelConfiguration& b) { return membersEqual(a, b); }

} // namespace mirel2b::configuration
