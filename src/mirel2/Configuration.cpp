#include "mirel2/Configuration.hpp"

namespace mirel2::configuration {

namespace {
// Every member of the table, nested records and arrays through their own equality.
template <class T>
bool allMembersEqual(const T& a, const T& b)
{
    bool same = true;
    kestrum::forEach(kestrum::MetaHolder<T>::members,
                     [&](const auto& row) { same = same && row.ref(a) == row.ref(b); });
    return same;
}

template <class A>
bool sameShapeAndValues(const A& a, const A& b)
{
    return a.dimensions == b.dimensions && a.values == b.values;
}
} // namespace

std::array<std::uint64_t, 4> CnnLayerDimensions::getWeightsArrayDimensions() const
{
    return {output_shape.feature_count, input_shape.feature_count, kernel_size, kernel_size};
}

std::array<std::uint64_t, 1> CnnLayerDimensions::getBiasesArrayDimensions() const
{
    return {output_shape.feature_count};
}

std::array<std::uint64_t, 3> CnnLayerDimensions::getNeuronStatesArrayDimensions() const
{
    return {output_shape.feature_count, output_shape.size.x, output_shape.size.y};
}

bool operator==(const CnnLayerConfig& a, const CnnLayerConfig& b)
{
    return a.destinations == b.destinations && a.dimensions == b.dimensions && a.return_to_zero == b.return_to_zero &&
           a.leak_enable == b.leak_enable && a.threshold_high == b.threshold_high &&
           a.threshold_low == b.threshold_low && sameShapeAndValues(a.weights, b.weights) &&
           sameShapeAndValues(a.biases, b.biases) && sameShapeAndValues(a.neurons_initial_value, b.neurons_initial_value);
}

bool operator==(const MirelConfiguration& a, const MirelConfiguration& b)
{
    return a.dvs_layer == b.dvs_layer && a.cnn_layers == b.cnn_layers;
}

bool operator==(const CnnLayerDestination& a, const CnnLayerDestination& b) { return allMembersEqual(a, b); }
bool operator==(const IOShape& a, const IOShape& b) { return allMembersEqual(a, b); }
bool operator==(const CnnLayerDimensions& a, const CnnLayerDimensions& b) { return allMembersEqual(a, b); }
bool operator==(const DvsLayerDestination& a, const DvsLayerDestination& b) { return allMembersEqual(a, b); }
bool operator==(const DvsLayerConfig& a, const DvsLayerConfig& b) { return allMembersEqual(a, b); }
bool operator==(const DvsDebugConfig& a, const DvsDebugConfig& b) { return allMembersEqual(a, b); }
bool operator==(const IIDebugConfig& a, const IIDebugConfig& b) { return allMembersEqual(a, b); }
bool operator==(const CnnLayerDebugConfig& a, const CnnLayerDebugConfig& b) { return allMembersEqual(a, b); }
bool operator==(const ReadoutDebugConfig& a, const ReadoutDebugConfig& b) { return allMembersEqual(a, b); }
bool operator==(const DebugConfig& a, const DebugConfig& b) { return allMembersEqual(a, b); }

} // namespace mirel2::configuration
