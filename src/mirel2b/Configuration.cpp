#include "mirel2b/Configuration.hpp"

#include "chip/cnn/ConfigRecords.hpp"

namespace mirel2b::configuration {

using chip::cnn::membersEqual;

std::array<std::uint64_t, 4> CnnLayerDimensions::getWeightsArrayDimensions() const
{
    return chip::cnn::weightsArrayDimensions(*this);
}

std::array<std::uint64_t, 1> CnnLayerDimensions::getBiasesArrayDimensions() const
{
    return chip::cnn::biasesArrayDimensions(*this);
}

std::array<std::uint64_t, 3> CnnLayerDimensions::getNeuronStatesArrayDimensions() const
{
    return chip::cnn::neuronStatesArrayDimensions(*this);
}

bool operator==(const CnnLayerConfig& a, const CnnLayerConfig& b) { return chip::cnn::cnnLayerEqual(a, b); }

bool operator==(const FactoryConfig& a, const FactoryConfig& b)
{
    return membersEqual(a, b) && a.dvs_filter == b.dvs_filter;
}

// Every part, the DVS filter included.
bool operator==(const MirelConfiguration& a, const MirelConfiguration& b) { return membersEqual(a, b); }

bool operator==(const CnnLayerDestination& a, const CnnLayerDestination& b) { return membersEqual(a, b); }
bool operator==(const IOShape& a, const IOShape& b) { return membersEqual(a, b); }
bool operator==(const CnnLayerDimensions& a, const CnnLayerDimensions& b) { return membersEqual(a, b); }
bool operator==(const DvsLayerDestination& a, const DvsLayerDestination& b) { return membersEqual(a, b); }
bool operator==(const DvsLayerConfig& a, const DvsLayerConfig& b) { return membersEqual(a, b); }
bool operator==(const DvsFilterConfig& a, const DvsFilterConfig& b) { return membersEqual(a, b); }
bool operator==(const ReadoutConfig& a, const ReadoutConfig& b) { return membersEqual(a, b); }
bool operator==(const TimingControlSRAM& a, const TimingControlSRAM& b) { return membersEqual(a, b); }
bool operator==(const CnnLayerFactoryConfig& a, const CnnLayerFactoryConfig& b) { return membersEqual(a, b); }
bool operator==(const NeuronConfig& a, const NeuronConfig& b) { return membersEqual(a, b); }
bool operator==(const DvsCoreFactoryConfig& a, const DvsCoreFactoryConfig& b) { return membersEqual(a, b); }
bool operator==(const DvsFilterFactoryConfig& a, const DvsFilterFactoryConfig& b) { return membersEqual(a, b); }
bool operator==(const DvsDebugConfig& a, const DvsDebugConfig& b) { return membersEqual(a, b); }
bool operator==(const IIDebugConfig& a, const IIDebugConfig& b) { return membersEqual(a, b); }
bool operator==(const CnnLayerDebugConfig& a, const CnnLayerDebugConfig& b) { return membersEqual(a, b); }
bool operator==(const ReadoutDebugConfig& a, const ReadoutDebugConfig& b) { return membersEqual(a, b); }
bool operator==(const DvsFilterDebugConfig& a, const DvsFilterDebugConfig& b) { return membersEqual(a, b); }
// The DVS-filter part is left out: it is not in the table.
bool operator==(const DebugConfig& a, const DebugConfig& b) { return membersEqual(a, b); }

} // namespace mirel2b::configuration
