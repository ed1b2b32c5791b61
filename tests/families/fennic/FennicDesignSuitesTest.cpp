// The suites of the design's shared code (tests/cpp/chip/mireldesign), on fennic's tag.
#include "chip/mireldesign/RegistersSuite.hpp"
#include "fennic/Tag.hpp"

namespace designtest {
INSTANTIATE_TYPED_TEST_SUITE_P(Fennic, DesignRegisters, fennic::Tag);
} // namespace designtest
