// The chip layer's typed suites and the design's module suite, on mirel's family.
#include "chip/mireldesign/ChipCases.hpp"
#include "chip/mireldesign/ModuleSuite.hpp"
#include "mirel/MirelModel.hpp"
#include "mirel/TolvaneModule.hpp"

namespace chiptest {
INSTANTIATE_TYPED_TEST_SUITE_P(Mirel, ChipLinkModuleSuite, mirel::Family);
INSTANTIATE_TYPED_TEST_SUITE_P(Mirel, ChipModelSuite, mirel::Family);
} // namespace chiptest

namespace designtest {
INSTANTIATE_TYPED_TEST_SUITE_P(Mirel, DesignModule, mirel::Tag);
} // namespace designtest
