/*
 * Checks the conversion of identifiers to snake case, the registered names of template instances,
 * and the lookup of enumerators by value and by text. The tests share no state. The fixture types
 * serve to be named: registeredName returns what the two macros attached to them, in one case with
 * the type argument in snake case.
 */
#include <gtest/gtest.h>

#include "enumnames/EnumNames.hpp"
#include "kestrum/meta/Meta.hpp"
#include "kestrum/meta/SnakeCase.hpp"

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

KESTRUM_TEMPLATE_NAME("Streamer", "ev::Event", fixture::Streamer<fixture::ev::Event>);
KESTRUM_TEMPLATE_NAME_SNAKE("Counter", "ev::Event", fixture::Counter<fixture::ev::Event>);

TEST(SnakeCase, Identifiers)
{
    // A run of capitals is one word, except that its last capital starts the next word if a small
    // letter follows: setROI gives roi, but getNEvents splits into n and events. Digits stay with
    // the word before them.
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

TEST(EnumNames, NamesAndValues)
{
    using fixture::Command;
    EXPECT_EQ(enumnames::enumName(Command::storeClosed), "storeClosed");
    // 5 lies in the gap between call = 2 and storeClosed = 10; a value without an enumerator has
    // an empty name.
    EXPECT_EQ(enumnames::enumName(static_cast<Command>(5)), "");
    EXPECT_EQ(enumnames::enumName(static_cast<Command>(100000)), "");
    const auto entries = enumnames::enumEntries<Command>();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries.back().first, Command::storeClosed);
    EXPECT_EQ(enumnames::enumCast<Command>("call"), Command::call);
    EXPECT_FALSE(enumnames::enumCast<Command>("nope").has_value());
}
