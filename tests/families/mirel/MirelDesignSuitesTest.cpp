// The suites of the design's shared code (tests/cpp/chip/mireldesign), on mirel's tag.
#include "chip/mireldesign/CodecSuite.hpp"
#include "chip/mireldesign/RegistersSuite.hpp"
#include "chip/mireldesign/TranslationSuite.hpp"
#include "chip/mireldesign/ValidationSuite.hpp"
#include "mirel/Configuration.hpp"
#include "mirel/ConfigurationTranslation.hpp"
#include "mirel/EventCodec.hpp"

namespace designtest {
INSTANTIATE_TYPED_TEST_SUITE_P(Mirel, DesignCodec, mirel::Tag);
INSTANTIATE_TYPED_TEST_SUITE_P(Mirel, DesignRegisters, mirel::Tag);
INSTANTIATE_TYPED_TEST_SUITE_P(Mirel, DesignTranslation, mirel::Tag);
INSTANTIATE_TYPED_TEST_SUITE_P(Mirel, DesignValidation, mirel::Tag);
} // namespace designtest
