// The arbel configuration records: defaults, equality, the nested-row accessors, the
// second synapse's padding and the matrix resize, the binary form, and matrices whose
// values do not fit their dimensions refused where they enter.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestBytes.hpp"
#include "ArbelSizedConfiguration.hpp"
#include "arbel/ArbelConfigurationTypes.hpp"
#include "kestrum/wire/JsonState.hpp"
#include "kestrum/wire/Serialization.hpp"

using namespace arbel::configuration;
using Rows = std::vector<std::vector<std::int8_t>>;

namespace {

// Builds a matrix from nested rows, so that a test can write its expected layout as it reads.
Matrix matrix(const Rows& rows)
{
    Matrix m;
    util::tensor::assignFromList(m, rows);
    return m;
}

} // namespace

TEST(ArbelConfiguration, DefaultsAreOneNeuronPerLayerAndNoMonitors)
{
    const ArbelConfiguration c;
    EXPECT_EQ(getInputNeuronCount(c.input), 1u);
    EXPECT_EQ(getInputExpansionNeuronCount(c.input), 1u);
    EXPECT_EQ(getReservoirNeuronCount(c.reservoir), 1u);
    EXPECT_EQ(getOutputNeuronCount(c.readout), 1u);
    EXPECT_EQ(c.reservoir.neurons.size(), 1u);
    EXPECT_EQ(c.readout.neurons.size(), 1u);
    // One neuron on either side makes a 1 x 1 matrix, whose single weight is 0.
    EXPECT_EQ(c.input.syn2_weights.values, std::vector<std::int8_t>{0});
    EXPECT_EQ(c.reservoir.weights.offsets, (std::array<std::uint64_t, 2>{1, 1}));
    EXPECT_FALSE(c.debug.monitor_neuron_v_mem || c.debug.monitor_neuron_spike);
    // A range is a first neuron and a count, so the default covers neuron 0 alone.
    EXPECT_EQ(NeuronRange{}, NeuronRange(0, 1));
}

TEST(ArbelConfiguration, EqualityReachesEveryPartAndTheMonitorRanges)
{
    const ArbelConfiguration base = sized(3, 2);
    ArbelConfiguration other = base;
    EXPECT_EQ(base, other);
    // In the 3 x 3 matrix index 4 is row 1, column 1 (1 * 3 + 1).
    other.reservoir.syn2_weights.values[4] = 1;
    EXPECT_NE(base, other);

    // Starting again from base keeps the earlier change from hiding a field that the comparison
    // leaves out.
    other = base;
    other.debug.monitor_neuron_i_syn2 = NeuronRange(0, 2);
    EXPECT_NE(base, other);
    other.debug.monitor_neuron_i_syn2 = std::nullopt;
    EXPECT_EQ(base, other);
    // Equality was just restored, so this alias alone must make the two differ.
    other.reservoir.neurons[2].alias_target = 0;
    EXPECT_TRUE(base != other);

    // The same values in another shape are another matrix.
    other = base;
    // Both shapes hold six elements, 3 x 2 before and 2 x 3 now, so comparing element counts would
    // not tell them apart.
    other.readout.weights = Matrix{2u, 3u};
    EXPECT_NE(base, other);
}

TEST(ArbelConfiguration, MatrixAccessorsTakeAndGiveNestedRows)
{
    InputConfig input;
    // The reflected member table; entry 1 is the weights, reached through the setter and getter
    // that bindings would use.
    const auto& row = kestrum::MetaHolder<InputConfig>::members;
    std::get<1>(row).setter(input, Rows{{1, 2, 3}, {4, 5, 6}});
    EXPECT_EQ(input.weights.dimensions, (std::array<std::uint64_t, 2>{2, 3}));
    // Offsets are strides: element (r, c) lies at 3 * r + c, so the 4 at (1, 0) is values[3].
    EXPECT_EQ(input.weights.offsets, (std::array<std::uint64_t, 2>{3, 1}));
    EXPECT_EQ(input.weights.values, (std::vector<std::int8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(std::get<1>(row).getter(input), (Rows{{1, 2, 3}, {4, 5, 6}}));

    try {
        std::get<1>(row).setter(input, Rows{{1, 2, 3}, {4, 5}});
        FAIL() << "ragged rows taken";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Input vector dimensions are not consistent.");
    }
    EXPECT_EQ(input.weights.values.size(), 6u); // unchanged
}

// The padding neurons go between the reservoir and the outputs, and the call returns how many it
// added: 1 for four neurons, 2 for five. Output neurons are numbered after the reservoir, so
// monitor ranges that reach them have to move or grow by that count.
TEST(ArbelConfiguration, Isyn2PaddingForEvenAndOddReservoirs)
{
    {
        ArbelConfiguration c = sized(4, 2);
        c.reservoir.weights.values.assign(16, 1);
        c.readout.weights.values.assign(8, 2);
        c.debug.monitor_neuron_v_mem = NeuronRange(3, 2);   // runs on into the outputs
        c.debug.monitor_neuron_i_syn = NeuronRange(4, 2);   // starts in the outputs
        c.debug.monitor_neuron_i_syn2 = NeuronRange(3, 2);  // reservoir only: stays
        const ArbelConfiguration before = c;
        c.synapse2_enable = false;
        // With the second synapse off nothing is padded and the record stays as it was.
        EXPECT_EQ(detail::applyIsyn2Workaround(c), 0u);
        EXPECT_EQ(c, before);

        c.synapse2_enable = true;
        EXPECT_EQ(detail::applyIsyn2Workaround(c), 1u);
        EXPECT_EQ(c.reservoir.neurons.size(), 5u);
        EXPECT_EQ(c.reservoir.weights.dimensions, (std::array<std::uint64_t, 2>{5, 5}));
        EXPECT_EQ(c.reservoir.syn2_weights.dimensions, (std::array<std::uint64_t, 2>{5, 5}));
        EXPECT_EQ(c.readout.weights.dimensions, (std::array<std::uint64_t, 2>{5, 2}));
        // Row 4 and column 4 belong to the padding neuron and are zero; the diagonal shows that
        // the old ones stayed in place although the row stride grew from 4 to 5.
        for (std::uint64_t k = 0; k < 5; ++k) {
            EXPECT_EQ(c.reservoir.weights.at({4, k}), 0);
            EXPECT_EQ(c.reservoir.weights.at({k, 4}), 0);
            EXPECT_EQ(c.reservoir.weights.at({k, k}), k < 4 ? 1 : 0);
        }
        // The readout gains a row, not a column: the last old row keeps its 2 and the padding row
        // is zero.
        EXPECT_EQ(c.readout.weights.at({3, 1}), 2);
        EXPECT_EQ(c.readout.weights.at({4, 1}), 0);
        // It covered neuron 3 and output 4; that output is now 5, so the range needs three
        // neurons, 3 to 5, with the padding in the middle.
        EXPECT_EQ(*c.debug.monitor_neuron_v_mem, NeuronRange(3, 3));
        // It began at the first output, so its start moves from 4 to 5 and its length stays.
        EXPECT_EQ(*c.debug.monitor_neuron_i_syn, NeuronRange(5, 2));
        EXPECT_EQ(*c.debug.monitor_neuron_i_syn2, NeuronRange(3, 2));
    }
    {
        ArbelConfiguration c = sized(5, 1);
        c.synapse2_enable = true;
        c.debug.monitor_neuron_v_mem = NeuronRange(0, 4); // ends before the outputs: stays
        c.debug.monitor_neuron_i_syn = NeuronRange(2, 4); // reaches the output
        EXPECT_EQ(detail::applyIsyn2Workaround(c), 2u);
        EXPECT_EQ(c.reservoir.neurons.size(), 7u);
        EXPECT_EQ(c.readout.weights.dimensions, (std::array<std::uint64_t, 2>{7, 1}));
        // It covers neurons 0 to 3, all in front of the padding.
        EXPECT_EQ(*c.debug.monitor_neuron_v_mem, NeuronRange(0, 4));
        // It covered 2 to 5, where 5 was the output; two padding neurons move that output to 7, so
        // the length grows from 4 to 6.
        EXPECT_EQ(*c.debug.monitor_neuron_i_syn, NeuronRange(2, 6));
    }
}

TEST(ArbelConfiguration, ResizeKeepsEveryElementAtItsRowAndColumn)
{
    Matrix m = matrix({{1, 2, 3}, {4, 5, 6}});
    // A new column changes the stride, so rows must be moved and not just the vector lengthened:
    // the 4 at (1, 0) goes from index 3 to index 4, and the new places are filled with 0.
    detail::resizeWeights(m, {3, 4});
    EXPECT_EQ(m.offsets, (std::array<std::uint64_t, 2>{4, 1}));
    EXPECT_EQ(m.values, (std::vector<std::int8_t>{1, 2, 3, 0, 4, 5, 6, 0, 0, 0, 0, 0}));

    // A shrink would move elements: refused, the matrix unchanged.
    Matrix small = matrix({{1, 2}, {3, 4}});
    EXPECT_THROW(detail::resizeWeights(small, {2, 1}), std::out_of_range);
    EXPECT_EQ(small, matrix({{1, 2}, {3, 4}}));
}

TEST(ArbelConfiguration, BinaryForms)
{
    // Two little-endian 16-bit words: first neuron 0, count 1.
    EXPECT_EQ(kestrum::serializeToBuffer(NeuronRange{}), hexBytes("00 00 01 00"));
    // The flag byte of an optional is 1 when it is empty and 0 when a value follows.
    EXPECT_EQ(kestrum::serializeToBuffer(std::optional<NeuronRange>{}), hexBytes("01"));
    EXPECT_EQ(kestrum::serializeToBuffer(ReservoirNeuron{-1, 1, 2, 3, std::nullopt}), hexBytes("FF FF 01 02 03 01"));
    // The flag 00 announces the alias, whose 0x0102 is written low byte first as 02 01.
    EXPECT_EQ(kestrum::serializeToBuffer(ReservoirNeuron{-1, 1, 2, 3, 0x0102}),
              hexBytes("FF FF 01 02 03 00 02 01"));
    // A 1 x 1 matrix: five u64 words of 1 and its one value.
    EXPECT_EQ(kestrum::serializeToBuffer(Matrix{1u, 1u}),
              hexBytes("01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 "
                       "01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00"));
    DebugConfig debug;
    Bytes bytes = kestrum::serializeToBuffer(debug);
    ASSERT_EQ(bytes.size(), 17u);
    // The record ends with its four monitor ranges, all empty, one flag byte apiece.
    EXPECT_EQ(Bytes(bytes.end() - 4, bytes.end()), hexBytes("01 01 01 01"));
    debug.monitor_neuron_spike = NeuronRange(5, 2);
    bytes = kestrum::serializeToBuffer(debug);
    // A set range adds its two 16-bit words to the flag: 17 + 4 = 21 bytes.
    ASSERT_EQ(bytes.size(), 21u);
    EXPECT_EQ(Bytes(bytes.end() - 5, bytes.end()), hexBytes("00 05 00 02 00"));
    EXPECT_EQ(kestrum::deserializeExact<DebugConfig>(bytes), debug);

    ReservoirConfig empty;
    // A list of length zero must survive the round trip and not come back as the default single
    // neuron.
    empty.neurons.clear();
    EXPECT_TRUE(kestrum::deserializeExact<ReservoirConfig>(kestrum::serializeToBuffer(empty)).neurons.empty());

    // The round trip takes in an enum, a negative weight, a set alias and the monitor list
    // together.
    ArbelConfiguration c = sized(3, 2);
    c.operation_mode = arbel::OperationMode::RealTime;
    c.reservoir.weights.values[1] = -7;
    c.reservoir.neurons[1].alias_target = 2;
    c.debug.monitors = {1, 2, 3, 4};
    EXPECT_EQ(kestrum::deserializeExact<ArbelConfiguration>(kestrum::serializeToBuffer(c)), c);
}

TEST(ArbelConfiguration, AMatrixWhoseValuesMissTheirDimensionsIsRefusedWhereItEnters)
{
    // The dimensions promise six values and only four are there.
    Matrix lying{2u, 3u};
    lying.values.resize(4);
    EXPECT_ANY_THROW(kestrum::deserializeExact<Matrix>(kestrum::serializeToBuffer(lying)));

    InputConfig input;
    // The same matrix inside a record: the check must also hold when the matrix is read as a
    // member.
    input.weights = lying;
    EXPECT_ANY_THROW(kestrum::deserializeExact<InputConfig>(kestrum::serializeToBuffer(input)));

    ReservoirConfig reservoir;
    const std::string good = kestrum::saveStateToJSON(reservoir);
    std::string text = good;
    const auto at = text.find("\"values\": [");
    ASSERT_NE(at, std::string::npos);
    // The 11 characters replaced are the search text itself, so the effect is to put 1 and 2 in
    // front of the existing value: three values for a 1 x 1 matrix.
    text.replace(at, 11, "\"values\": [1, 2, ");
    const ReservoirConfig before = reservoir;
    EXPECT_ANY_THROW(kestrum::loadStateFromJSON(reservoir, text));
    // A refused load leaves the target as it was, with no fields taken over from the bad text.
    EXPECT_EQ(reservoir, before);
    // An optional's flag byte is 0 or 1.
    EXPECT_ANY_THROW(kestrum::deserializeExact<std::optional<NeuronRange>>(hexBytes("02")));
}
