#include <gtest/gtest.h>

#include <array>
#include <utility>

#include "enumnames/EnumNames.hpp"
#include "kestrum/Meta.hpp"
#include "kestrum/SnakeCase.hpp"

namespace fixture {
template <class T>
struct Counter {};
template <class T>
struct Streamer {};
namespace ev {
struct Event {};
} // namespace ev
enum class Command : std::uint32_t { connect = 0, set = 1, call = 2, storeClosed = 10 };
} // namespace fixture

namespace fixture {
// A record two sibling chips share, declared once over a family tag; each family names
// its instance through an alias in its own namespace.
template <class F>
struct Pulse {
    int strength = 0;
};
struct ChipA {
    static constexpr const char* eventScope = "chipa::event";
};
struct ChipB {
    static constexpr const char* eventScope = "chipb::event";
};
} // namespace fixture
namespace chipa::event {
using Pulse = fixture::Pulse<fixture::ChipA>;
} // namespace chipa::event
namespace chipb::event {
using Pulse = fixture::Pulse<fixture::ChipB>;
} // namespace chipb::event
KESTRUM_TEMPLATE_MEMBERS(class F, fixture::Pulse<F>, (KESTRUM_MEMBER(strength)), (kestrum::Constructor<>{}));
KESTRUM_TEMPLATE_ALIAS_NAME(class F, fixture::Pulse<F>, F::eventScope, "Pulse");

KESTRUM_TEMPLATE_NAME("Streamer", "ev::Event", fixture::Streamer<fixture::ev::Event>);
KESTRUM_TEMPLATE_NAME_SNAKE("Counter", "ev::Event", fixture::Counter<fixture::ev::Event>);

TEST(SnakeCase, Identifiers)
{
    const std::pair<const char*, const char*> cases[] = {
        {"isValid", "is_valid"},
        {"setStreamerEndpoint", "set_streamer_endpoint"},
        {"getInputChannel", "get_input_channel"},
        {"getNEvents", "get_n_events"},
        {"setROI", "set_roi"},
        {"flipYAxis", "flip_y_axis"},
        {"lowPassFilter32Not16", "low_pass_filter32_not16"},
        {"low_pass_filter_32_not_16", "low_pass_filter_32_not_16"},
        {"get_atisModule", "get_atis_module"},
        {"_initialType", "_initial_type"},
        {"NccfCalRefbiasVGroup1Pg0", "nccf_cal_refbias_v_group1_pg0"},
        {"get_corvex2_dev_board_vid_and_pid", "get_corvex2_dev_board_vid_and_pid"},
        {"vantor::Event", "vantor_event"},
        {"unsigned int", "unsigned_int"},
        {"__str__", "__str__"},
        {"", ""},
        {"::<>", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(kestrum::snakeCase(in), out) << in;
}

TEST(RegisteredNames, TemplateInstances)
{
    EXPECT_EQ(kestrum::registeredName<fixture::Streamer<fixture::ev::Event>>(), "Streamer_ev::Event");
    EXPECT_EQ(kestrum::registeredName<fixture::Counter<fixture::ev::Event>>(), "Counter_ev_event");
}

TEST(RegisteredNames, InstancesNamedByTheirFamiliesAliases)
{
    EXPECT_EQ(kestrum::registeredName<chipa::event::Pulse>(), "chipa::event::Pulse");
    EXPECT_EQ(kestrum::registeredName<chipb::event::Pulse>(), "chipb::event::Pulse");
    // Where a user reads the C++ name, the alias stands for the instance; other types keep
    // the compiler's text, registered or not.
    EXPECT_EQ(kestrum::spelledName<chipa::event::Pulse>(), "chipa::event::Pulse");
    EXPECT_NE(typeName<chipa::event::Pulse>(), "chipa::event::Pulse");
    EXPECT_EQ(kestrum::spelledName<fixture::Counter<fixture::ev::Event>>(),
              typeName<fixture::Counter<fixture::ev::Event>>());
    EXPECT_EQ(kestrum::spelledName<fixture::ev::Event>(), "fixture::ev::Event");
    // Inside containers and behind pointers too: error texts and handles name such types.
    EXPECT_EQ((kestrum::spelledName<std::array<chipa::event::Pulse, 2>>()), "std::array<chipa::event::Pulse, 2>");
    EXPECT_EQ((kestrum::nameOf<std::pair<chipa::event::Pulse, chipb::event::Pulse>*>()),
              "std::pair<chipa::event::Pulse, chipb::event::Pulse>*");
    static_assert(kestrum::NamedByAlias<chipb::event::Pulse>);
    static_assert(!kestrum::NamedByAlias<fixture::Counter<fixture::ev::Event>>);
    static_assert(kestrum::getNumMembers<chipb::event::Pulse>() == 1);
}

TEST(EnumNames, NamesAndValues)
{
    using fixture::Command;
    EXPECT_EQ(enumnames::enumName(Command::storeClosed), "storeClosed");
    EXPECT_EQ(enumnames::enumName(static_cast<Command>(5)), "");
    EXPECT_EQ(enumnames::enumName(static_cast<Command>(100000)), "");
    const auto entries = enumnames::enumEntries<Command>();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries.back().first, Command::storeClosed);
    EXPECT_EQ(enumnames::enumCast<Command>("call"), Command::call);
    EXPECT_FALSE(enumnames::enumCast<Command>("nope").has_value());
}
