// Mirel2b event records and variants: the DVS filter records without methods, their
// reflected names, variant order and the wire form of a batch. What every CNN chip's
// records share runs as a typed suite (tests/families/cnn/CnnEventTest.cpp).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "CnnTestSupport.hpp"
#include "kestrum/wire/JsonState.hpp"
#include "kestrum/wire/Serialization.hpp"
#include "kestrum/meta/TypeInfo.hpp"
#include "mirel2b/Mirel2bEventTypes.hpp"

using namespace mirel2b::event;

namespace {

using cnn::memberNames;

// Records with their two methods, and records with none; anything else fails.
template <class... Entries>
void countMethodTables(kestrum::TypeList<Entries...>, std::size_t& with, std::size_t& without)
{
    // The fold below calls this once per record, left to right. The counters are the caller's and
    // only grow, so they must start at zero. ADD_FAILURE is not fatal, so a record with another
    // count is reported and the rest are still counted.
    const auto count = [&](std::size_t methods, std::string_view name) {
        if (methods == 0) ++without;
        else if (methods == 2) ++with;
        else ADD_FAILURE() << name << " has " << methods << " methods";
    };
    (count(kestrum::getNumMemberFunctions<typename Entries::Type>(), typeName<typename Entries::Type>()), ...);
}

} // namespace

TEST(Mirel2bEvents, TwentyFourRecordsHaveTheirTwoMethodsAndTheFilterRecordsNone)
{
    std::size_t withMethods = 0, without = 0;
    countMethodTables(KESTRUM_TYPE_LIST(MIREL2B_EVENT_RECORDS){}, withMethods, without);
    EXPECT_EQ(withMethods, 24u);
    EXPECT_EQ(without, 5u);
    // The totals alone would also fit another set of five, so the records without methods are
    // named, at compile time.
    static_assert(kestrum::getNumMemberFunctions<FilterDvsEvent>() == 0 &&
                  kestrum::getNumMemberFunctions<FilterValueCurrent>() == 0 &&
                  kestrum::getNumMemberFunctions<FilterValuePrevious>() == 0 &&
                  kestrum::getNumMemberFunctions<WriteFilterValue>() == 0 &&
                  kestrum::getNumMemberFunctions<ReadFilterValue>() == 0);
}

TEST(Mirel2bEvents, ReflectedNamesAndVariantOrder)
{
    EXPECT_EQ(memberNames<FilterValueCurrent>(), std::vector<std::string>{"counterData"});
    EXPECT_EQ(memberNames<FilterDvsEvent>(), (std::vector<std::string>{"x", "y", "p"}));
    EXPECT_EQ(memberNames<WriteFilterValue>(), (std::vector<std::string>{"x", "y", "data"}));
    EXPECT_EQ(kestrum::registeredName<WriteFilterValue>(), "mirel2b::event::WriteFilterValue");
    EXPECT_EQ(kestrum::registeredName<OutputEvent>(), "mirel2b::event::OutputEvent");

    // Each index goes out on the wire, so adding or moving an alternative changes the format. With
    // 14 and 16 alternatives the last valid indices are 13 and 15.
    static_assert(std::variant_size_v<OutputEvent> == 14 && std::variant_size_v<InputEvent> == 16);
    EXPECT_EQ(OutputEvent(FilterValuePrevious{}).index(), 13u);
    EXPECT_EQ(InputEvent(ReadFilterValue{}).index(), 15u);
}

TEST(Mirel2bEvents, ABatchIsItsCountThenIndexAndMembersOfEachEvent)
{
    const std::vector<OutputEvent> outputs{FilterDvsEvent{1, 2, true}, FilterValueCurrent{0xBEEF}};
    // Eight bytes of count, low byte first (2); then index 11 in four bytes and x 1, y 2, p 1 in
    // one byte each; then index 12 and 0xBEEF as EF BE: 21 bytes, without padding.
    const std::vector<std::uint8_t> expected{2, 0, 0, 0, 0, 0, 0, 0, 11, 0, 0, 0, 1, 2, 1, 12, 0, 0, 0, 0xEF, 0xBE};
    EXPECT_EQ(kestrum::serializeToBuffer(outputs), expected);
    // Decoding starts from the bytes written out above, so reader and writer are each held to the
    // format.
    const auto back = kestrum::deserializeExact<std::vector<OutputEvent>>(expected);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(std::get<FilterDvsEvent>(back[0]).y, 2);
    EXPECT_EQ(std::get<FilterValueCurrent>(back[1]).counterData, 0xBEEF);

    std::vector<std::uint8_t> badIndex = kestrum::serializeToBuffer(std::vector<InputEvent>{ReadFilterValue{1, 2}});
    // Byte 8 is the low byte of the first index, right after the count. It held 15, the last
    // alternative of InputEvent; 16 is one past it.
    badIndex[8] = 16;
    try {
        kestrum::deserializeExact<std::vector<InputEvent>>(badIndex);
        ADD_FAILURE() << "index 16 taken";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Invalid 'index' selector when deserializing std::variant");
    }
}

TEST(Mirel2bEvents, JsonKeysAreTheReflectedNames)
{
    FilterValuePrevious counter{};
    // 65535 is the largest value of the two-byte field; the object's members sit under the key
    // value0.
    kestrum::loadStateFromJSON(counter, R"({"value0": {"counterData": 65535}})");
    EXPECT_EQ(counter.counterData, 65535);
}
