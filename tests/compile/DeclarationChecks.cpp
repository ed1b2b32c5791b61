// Declarations that must compile, and declarations that must not: each case is
// compiled on its own (-DCASE=name) by the test driver in tests/compile/compile.cmake.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kestrum/meta/Meta.hpp"
#include "kestrum/meta/RowName.hpp"
#include "kestrum/node/StopRequest.hpp"

namespace probe {
struct Record {
    std::uint8_t small = 0; // fits in the padding before `count`
    std::uint32_t count = 0;
    std::string label;
};

template <class T>
struct Pair {
    T first{};
    T second{};
};

enum class Dendrite : std::uint16_t { none = 0, shunt = 128, ampa = 1024 };

struct WithCallback {
    std::uint32_t id = 0;
    std::function<void()> onDone;
};

// Calls that texts name by their rows.
struct Panel {
    void resetAll() {}
    void writeConfig(int) {}
    void readWrite() {}
};
// A waiting call that takes a stop request last, which its callers never pass.
struct Waiter {
    bool await(int, int, const kestrum::StopRequest&) { return true; }
};
struct OtherPanel {
    void resetAll() {}
};
} // namespace probe

#if defined(CASE_complete)
KESTRUM_MEMBERS(probe::Record, "probe::Record",
                (KESTRUM_MEMBER(small), KESTRUM_MEMBER(count), KESTRUM_MEMBER(label)), ());
#elif defined(CASE_missing)
KESTRUM_MEMBERS(probe::Record, "probe::Record", (KESTRUM_MEMBER(count), KESTRUM_MEMBER(label)), ());
#elif defined(CASE_except)
KESTRUM_MEMBERS_EXCEPT(probe::WithCallback, "probe::WithCallback", (KESTRUM_MEMBER(id)), (),
                       (KESTRUM_LEFT_OUT(onDone)));
#elif defined(CASE_except_missing)
KESTRUM_MEMBERS_EXCEPT(probe::Record, "probe::Record", (KESTRUM_MEMBER(count)), (), (KESTRUM_LEFT_OUT(label)));
#elif defined(CASE_template_missing)
KESTRUM_TEMPLATE(class T, probe::Pair<T>, "Pair", T, (KESTRUM_MEMBER(first)), ());
// An instance is checked where its tables are first used.
constexpr auto rows = kestrum::getNumMembers<probe::Pair<int>>();
#elif defined(CASE_repeated)
// The repeated row is the same field: three fields, four rows.
KESTRUM_MEMBERS(probe::Record, "probe::Record",
                (KESTRUM_MEMBER(small), KESTRUM_MEMBER(count), KESTRUM_REPEATED_MEMBER(count), KESTRUM_MEMBER(label)),
                ());
#elif defined(CASE_repeated_missing)
// A repeated row does not stand in for a field that has none.
KESTRUM_MEMBERS(probe::Record, "probe::Record",
                (KESTRUM_MEMBER(small), KESTRUM_MEMBER(count), KESTRUM_REPEATED_MEMBER(count)), ());
#elif defined(CASE_enum_values)
KESTRUM_ENUM_VALUES(probe::Dendrite, "probe::Dendrite", none, shunt, ampa);
static_assert(enumnames::enumName(probe::Dendrite::ampa) == "ampa");
#elif defined(CASE_enum_values_unnamed)
// Every listed value names an enumerator.
KESTRUM_ENUM_VALUES(probe::Dendrite, "probe::Dendrite", none, shunt, static_cast<probe::Dendrite>(256));
static_assert(enumnames::enumName(probe::Dendrite::none) == "none");
#elif defined(CASE_row) || defined(CASE_row_missing) || defined(CASE_row_missing_in_one)
KESTRUM_METHODS(probe::Panel, "probe::Panel", (), KESTRUM_FUNCTION(resetAll),
                KESTRUM_NAMED_FUNCTION("write_config", writeConfig, "value"));
KESTRUM_METHODS(probe::OtherPanel, "probe::OtherPanel", (), KESTRUM_FUNCTION(resetAll));
#if defined(CASE_row)
constexpr auto named = kestrum::rowOf<probe::Panel, probe::OtherPanel>("resetAll");
constexpr auto either = kestrum::rowOf<probe::Panel>("writeConfig");
#elif defined(CASE_row_missing)
// A row the table does not hold (renamed, say) names no call.
constexpr auto named = kestrum::rowOf<probe::Panel>("resetRegisters");
#else
// Code that two tables serve needs the row in both.
constexpr auto named = kestrum::rowOf<probe::Panel, probe::OtherPanel>("writeConfig");
#endif
#elif defined(CASE_row_or_call) || defined(CASE_row_or_call_missing) || defined(CASE_row_or_call_twice)
KESTRUM_METHODS(probe::Panel, "probe::Panel", (), KESTRUM_FUNCTION(resetAll),
                KESTRUM_NAMED_FUNCTION("write_config", writeConfig, "value"),
                KESTRUM_NAMED_FUNCTION("read", readWrite), KESTRUM_NAMED_FUNCTION("write", readWrite));
#if defined(CASE_row_or_call)
constexpr auto served = KESTRUM_ROW_OR_CALL(probe::Panel, writeConfig);
constexpr auto called = KESTRUM_ROW_OR_CALL(probe::OtherPanel, resetAll);
#elif defined(CASE_row_or_call_missing)
// A call named by a function the type lacks (renamed, say) names no call.
constexpr auto named = KESTRUM_ROW_OR_CALL(probe::Panel, resetRegisters);
#else
// A call its table serves under two names has no one name.
constexpr auto named = KESTRUM_ROW_OR_CALL(probe::Panel, readWrite);
#endif
#elif defined(CASE_parameters)
KESTRUM_METHODS(probe::Panel, "probe::Panel", (), KESTRUM_FUNCTION(resetAll), KESTRUM_FUNCTION(writeConfig, "value"));
KESTRUM_METHODS(probe::Waiter, "probe::Waiter", (), KESTRUM_WAITING_FUNCTION(await, "n", "timeout_ms"));
KESTRUM_MEMBERS(probe::Record, "probe::Record",
                (KESTRUM_MEMBER(small), KESTRUM_MEMBER(count), KESTRUM_MEMBER(label)),
                (kestrum::Constructor<>{}, kestrum::Constructor<std::uint8_t, std::string>{"small", "label"}));
static_assert(kestrum::functionParameters<probe::Waiter, 0>.size() == 2);
#elif defined(CASE_parameters_unnamed)
// Python would show the parameter as arg0, and take no keyword.
KESTRUM_METHODS(probe::Panel, "probe::Panel", (), KESTRUM_FUNCTION(writeConfig));
#elif defined(CASE_parameters_too_many)
// The stop request is made for the caller: it has no name.
KESTRUM_METHODS(probe::Waiter, "probe::Waiter", (), KESTRUM_WAITING_FUNCTION(await, "n", "timeout_ms", "stop"));
#elif defined(CASE_parameters_keyword)
// A name Python cannot take as a keyword.
KESTRUM_METHODS(probe::Panel, "probe::Panel", (), KESTRUM_FUNCTION(writeConfig, "from"));
#elif defined(CASE_parameters_twice)
KESTRUM_METHODS(probe::Waiter, "probe::Waiter", (), KESTRUM_WAITING_FUNCTION(await, "n", "n"));
#elif defined(CASE_constructor_unnamed)
KESTRUM_MEMBERS(probe::Record, "probe::Record",
                (KESTRUM_MEMBER(small), KESTRUM_MEMBER(count), KESTRUM_MEMBER(label)),
                (kestrum::Constructor<std::uint8_t, std::string>{}));
#else
#error "no CASE_ defined"
#endif

int main() { return 0; }
