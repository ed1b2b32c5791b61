#pragma once
// What the configuration records of the CNN chips share beyond their
// fields: equality over the member tables, the CNN layer's equality of what the network
// computes, and the tensor extents a layer's dimensions call for.
#include <array>
#include <cstdint>

#include "kestrum/Meta.hpp"

namespace chip::cnn {

// Every member of the table, nested records and arrays through their own equality.
template <class T>
bool membersEqual(const T& a, const T& b)
{
    bool same = true;
    kestrum::forEach(kestrum::MetaHolder<T>::members, [&](const auto& row) { same = same && row.ref(a) == row.ref(b); });
    return same;
}

template <class A>
bool sameShapeAndValues(const A& a, const A& b)
{
    return a.dimensions == b.dimensions && a.values == b.values;
}

// A CNN layer leaves out its monitor flag and its kill bits, and compares tensors by
// dimensions and values (not offsets).
template <class Layer>
bool cnnLayerEqual(const Layer& a, const Layer& b)
{
    return a.destinations == b.destinations && a.dimensions == b.dimensions && a.return_to_zero == b.return_to_zero &&
           a.leak_enable == b.leak_enable && a.threshold_high == b.threshold_high &&
           a.threshold_low == b.threshold_low && sameShapeAndValues(a.weights, b.weights) &&
           sameShapeAndValues(a.biases, b.biases) && sameShapeAndValues(a.neurons_initial_value, b.neurons_initial_value);
}

// Extents of a layer's weights (out, in, kernel, kernel), biases (out) and neuron states
// (out, size x, size y).
std::array<std::uint64_t, 4> weightsArrayDimensions(const auto& d)
{
    return {d.output_shape.feature_count, d.input_shape.feature_count, d.kernel_size, d.kernel_size};
}

std::array<std::uint64_t, 1> biasesArrayDimensions(const auto& d) { return {d.output_shape.feature_count}; }

std::array<std::uint64_t, 3> neuronStatesArrayDimensions(const auto& d)
{
    return {d.output_shape.feature_count, d.output_shape.size.x, d.output_shape.size.y};
}

} // namespace chip::cnn
