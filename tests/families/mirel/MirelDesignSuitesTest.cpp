// The suites of the design's shared code (tests/cpp/chip/mireldesign), on mirel's tag.
#include "chip/mireldesign/RegistersSuite.hpp"
#include "mirel/Tag.hpp"

namespace designtest {
INSTANTIATE_TYPED_TEST_SUITE_P(Mirel, DesignRegisters, mirel::Tag);
} // namespace designtest
