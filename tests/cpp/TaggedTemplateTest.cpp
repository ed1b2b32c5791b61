// Records that sibling chips share, written once as class templates over a family's tag:
// each instance is registered under its family's own name and goes by that name in type
// texts, a family may leave a member out of its table, and an enumeration nested in a
// class template over the tag keeps its enumerator names under each family's name.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "enumnames/EnumNames.hpp"
#include "kestrum/meta/EnumCheck.hpp"
#include "kestrum/wire/JsonState.hpp"
#include "kestrum/meta/Meta.hpp"

namespace tagged {
// Two families: one keeps a reading's stamp in the process, the other reflects it.
struct Red {
    static constexpr const char* space = "red::event";
    static constexpr bool reflectsStamp = false;
};
struct Blue {
    static constexpr const char* space = "blue::event";
    static constexpr bool reflectsStamp = true;
};

template <class Tag>
concept KeepsStamp = !Tag::reflectsStamp;
template <class Tag>
concept ReflectsStamp = Tag::reflectsStamp;

template <class Tag>
struct Reading {
    std::uint8_t channel = 0;
    std::uint32_t stamp = 0;
    bool operator==(const Reading&) const = default;
};

template <class Tag>
struct Reset {
    bool operator==(const Reset&) const = default;
};

template <class Tag>
struct Levels {
    enum class Level : std::int32_t { low, middle, high };
};

template <class Tag>
struct Panel {
    std::array<Reading<Tag>, 3> readings{};
    typename Levels<Tag>::Level level = Levels<Tag>::Level::low;
};

// A plain record, for the compiler's own text of an array of records.
struct Plain {
    std::uint8_t channel = 0;
};
} // namespace tagged

KESTRUM_TEMPLATE_MEMBERS_EXCEPT(tagged::KeepsStamp Tag, tagged::Reading<Tag>, (KESTRUM_MEMBER(channel)),
                                (kestrum::Constructor<>{}), (KESTRUM_LEFT_OUT(stamp)));
KESTRUM_TEMPLATE_MEMBERS(tagged::ReflectsStamp Tag, tagged::Reading<Tag>,
                         (KESTRUM_MEMBER(channel), KESTRUM_MEMBER(stamp)), (kestrum::Constructor<>{}));
KESTRUM_TAGGED_NAME(class Tag, Tag::space, "Reading", tagged::Reading<Tag>);
KESTRUM_TEMPLATE_MEMBERS(class Tag, tagged::Reset<Tag>, (), (kestrum::Constructor<>{}));
KESTRUM_TAGGED_NAME(class Tag, Tag::space, "Reset", tagged::Reset<Tag>);
KESTRUM_TEMPLATE_MEMBERS(class Tag, tagged::Panel<Tag>, (KESTRUM_MEMBER(readings), KESTRUM_MEMBER(level)),
                         (kestrum::Constructor<>{}));
KESTRUM_TAGGED_NAME(class Tag, Tag::space, "Panel", tagged::Panel<Tag>);
KESTRUM_ENUM(tagged::Levels<tagged::Red>::Level, "red::event::Level");
KESTRUM_ENUM(tagged::Levels<tagged::Blue>::Level, "blue::event::Level");
KESTRUM_MEMBERS(tagged::Plain, "tagged::Plain", (KESTRUM_MEMBER(channel)), (kestrum::Constructor<>{}));

namespace {
using RedReading = tagged::Reading<tagged::Red>;
using BlueReading = tagged::Reading<tagged::Blue>;

TEST(TaggedTemplates, EachFamilyNamesItsInstanceAndTextsShowThatName)
{
    EXPECT_EQ(kestrum::registeredName<RedReading>(), "red::event::Reading");
    EXPECT_EQ(kestrum::registeredName<BlueReading>(), "blue::event::Reading");
    EXPECT_EQ(kestrum::registeredName<tagged::Panel<tagged::Blue>>(), "blue::event::Panel");
    EXPECT_EQ(kestrum::shownTypeText<RedReading>(), "red::event::Reading");
    // An array of instances reads as the compiler writes an array of plain records.
    using Plains = std::array<tagged::Plain, 3>;
    EXPECT_EQ(std::string(typeName<Plains>()), "std::array<tagged::Plain, 3>");
    EXPECT_EQ((kestrum::shownTypeText<std::array<BlueReading, 3>>()), "std::array<blue::event::Reading, 3>");
    EXPECT_EQ((kestrum::nameOf<std::array<RedReading, 12>>()), "std::array<red::event::Reading, 12>");
    // Every other type keeps the compiler's text.
    EXPECT_EQ(kestrum::shownTypeText<Plains>(), typeName<Plains>());
    EXPECT_EQ((kestrum::shownTypeText<std::array<int, 2>>()), (typeName<std::array<int, 2>>()));
    EXPECT_EQ(kestrum::nameOf<unsigned int>(), "unsigned int");
}

TEST(TaggedTemplates, TextsShowTheNameInsideContainersAndBehindPointers)
{
    // Error texts, handles and signatures name such types inside other types too.
    EXPECT_EQ((kestrum::nameOf<std::pair<RedReading, BlueReading>*>()),
              "std::pair<red::event::Reading, blue::event::Reading>*");
    EXPECT_EQ((kestrum::shownTypeText<std::vector<std::array<BlueReading, 2>>>()),
              "std::vector<std::array<blue::event::Reading, 2> >");
    EXPECT_EQ((kestrum::shownTypeText<std::vector<tagged::Panel<tagged::Red>>>()),
              "std::vector<red::event::Panel>");
    static_assert(kestrum::NamedAsItsType<BlueReading>);
    static_assert(!kestrum::NamedAsItsType<tagged::Plain>);
}

TEST(TaggedTemplates, AFamilyMayLeaveAMemberOutOfItsTable)
{
    static_assert(kestrum::getNumMembers<RedReading>() == 1);
    static_assert(kestrum::getNumMembers<BlueReading>() == 2);
    EXPECT_EQ(kestrum::serializeToBuffer(RedReading{7, 9}).size(), 1u);
    EXPECT_EQ(kestrum::serializeToBuffer(BlueReading{7, 9}).size(), 5u);
    EXPECT_EQ(kestrum::deserializeExact<BlueReading>(kestrum::serializeToBuffer(BlueReading{7, 9})), (BlueReading{7, 9}));
    EXPECT_EQ(kestrum::deserializeExact<RedReading>(kestrum::serializeToBuffer(RedReading{7, 9})), (RedReading{7, 0}));

    tagged::Panel<tagged::Blue> panel;
    panel.readings[2] = {3, 4};
    panel.level = tagged::Levels<tagged::Blue>::Level::high;
    tagged::Panel<tagged::Blue> back;
    kestrum::loadStateFromJSON(back, kestrum::saveStateToJSON(panel));
    EXPECT_EQ(back.readings, panel.readings);
    EXPECT_EQ(back.level, panel.level);
}

TEST(TaggedTemplates, AnInstanceWithoutMembersTravelsAsNothing)
{
    EXPECT_TRUE(kestrum::serializeToBuffer(tagged::Reset<tagged::Red>{}).empty());
    tagged::Reset<tagged::Blue> reset;
    EXPECT_NO_THROW(kestrum::loadStateFromJSON(reset, kestrum::saveStateToJSON(reset)));
}

TEST(TaggedTemplates, NestedEnumerationsKeepTheirNamesUnderEachFamilysName)
{
    using Level = tagged::Levels<tagged::Red>::Level;
    EXPECT_EQ(enumnames::enumName(Level::high), "high");
    EXPECT_EQ(enumnames::enumName(static_cast<Level>(3)), "");
    EXPECT_EQ(enumnames::enumEntries<Level>().size(), 3u);
    EXPECT_EQ(enumnames::enumCast<tagged::Levels<tagged::Blue>::Level>("middle"),
              tagged::Levels<tagged::Blue>::Level::middle);
    EXPECT_EQ(kestrum::registeredName<Level>(), "red::event::Level");
    EXPECT_EQ(kestrum::enumValueError(static_cast<Level>(7)), "value 7 names no enumerator of red::event::Level");
}
} // namespace
