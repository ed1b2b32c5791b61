// The suites of the design's shared code (tests/cpp/chip/mireldesign), on fennic's tag.
#include "chip/mireldesign/CodecSuite.hpp"
#include "chip/mireldesign/RegistersSuite.hpp"
#include "chip/mireldesign/TranslationSuite.hpp"
#include "chip/mireldesign/ValidationSuite.hpp"
#include "fennic/Configuration.hpp"
#include "fennic/ConfigurationTranslation.hpp"
#include "fennic/EventCodec.hpp"

namespace designtest {
INSTANTIATE_TYPED_TEST_SUITE_P(Fennic, DesignCodec, fennic::Tag);
INSTANTIATE_TYPED_TEST_SUITE_P(Fennic, DesignRegisters, fennic::Tag);
INSTANTIATE_TYPED_TEST_SUITE_P(Fennic, DesignTranslation, fennic::Tag);
INSTANTIATE_TYPED_TEST_SUITE_P(Fennic, DesignValidation, fennic::Tag);
} // namespace designtest
