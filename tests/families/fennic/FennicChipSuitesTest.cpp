// The chip layer's typed suites and the design's module suite on fennic's family, then
// what is the module's own: its reflected rows.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "chip/mireldesign/ChipCases.hpp"
#include "chip/mireldesign/ModuleSuite.hpp"
#include "fennic/FennicModel.hpp"
#include "fennic/TolvaneModule.hpp"
#include "kestrum/meta/Meta.hpp"

namespace chiptest {
// Google Test looks a typed suite up in the namespace that declared it, so this line and the next
// must stay inside chiptest.
INSTANTIATE_TYPED_TEST_SUITE_P(Fennic, ChipLinkModuleSuite, fennic::Family);
INSTANTIATE_TYPED_TEST_SUITE_P(Fennic, ChipModelSuite, fennic::Family);
} // namespace chiptest

namespace designtest {
INSTANTIATE_TYPED_TEST_SUITE_P(Fennic, DesignModule, fennic::Tag);
} // namespace designtest

namespace {

template <class T>
std::vector<std::string> reflectedNames()
{
    std::vector<std::string> names;
    // The rows differ in type, so a generic lambda takes the whole tuple as a pack. The comma fold
    // runs left to right, which keeps the names in table order.
    std::apply([&](const auto&... f) { (names.emplace_back(f.name), ...); }, kestrum::MetaFunctionHolder<T>::memberFuncs);
    return names;
}

TEST(FennicModule, ReflectedRowsInTheirOrder)
{
    // Comparing whole vectors checks count, spelling and order together: a row added, removed or
    // moved in the table fails here until this list is changed to match.
    EXPECT_EQ(reflectedNames<fennicDevKit::TolvaneModule>(),
              (std::vector<std::string>{"read", "write", "write_config", "assert_reset", "pulseReadoutClk",
                                        "reset_registers", "deassert_reset", "droppedPackets", "shortWords",
                                        "refusedWords", "unreadPackets", "droppedWords", "unreadWords"}));
    EXPECT_EQ(reflectedNames<fennic::FennicModel>(),
              (std::vector<std::string>{"read", "write", "apply_configuration", "getSourceNode", "getSinkNode"}));
    EXPECT_EQ(kestrum::registeredName<fennicDevKit::TolvaneModule>(), "fennicDevKit::TolvaneModule");
    EXPECT_EQ(kestrum::registeredName<fennic::FennicModel>(), "fennic::FennicModel");
}

} // namespace
