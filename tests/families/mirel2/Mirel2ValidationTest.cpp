// Validation of what mirel2 checks for itself: its memory tables, and the output size. The checks every CNN chip shares run as a typed suite on
// both families (tests/families/cnn/CnnValidationTest.cpp).
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "mirel2/Validation.hpp"

using namespace mirel2;
using namespace mirel2::configuration;

TEST(Mirel2Validation, MemoryTablesAndTheOutputSize)
{
    EXPECT_EQ(getMaximumWeightMemory(5), 65536u);
    EXPECT_EQ(getMaximumNeuronMemory(8), 16384u);
    try {
        getMaximumNeuronMemory(9);
        ADD_FAILURE() << "layer 9 has a neuron memory";
    } catch (const std::out_of_range& e) {
        EXPECT_EQ(std::string(e.what()).rfind("array::at", 0), 0u) << e.what();
    }
    EXPECT_EQ(getOutputSize(5, 3, 0, 2), 2);
    EXPECT_EQ(getOutputSize(128, 3, 1, 2), 64);
    EXPECT_EQ(getOutputSize(1, 4, 0, 1), 65534); // -2 cut to 16 bits
    EXPECT_THROW(getOutputSize(5, 3, 0, 0), std::invalid_argument);
    std::ostringstream report;
    EXPECT_THROW(validateInOutDim(5, 2, 3, 0, 0, "x", report), std::invalid_argument);
}
