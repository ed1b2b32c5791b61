/*
 * Exercises the member and function tables that the KESTRUM_ macros register, and the binary and
 * JSON forms built on those tables. The fixture types are registered at global scope under
 * qualified names, and sample() gives one Outer with no field left at its default. Round-trip
 * tests write that value, load it into a fresh object and compare with operator==. Failure tests
 * edit the sample's JSON by text replacement, load it through jsonError() and check both the
 * message and the target. The literals in sample() are therefore shared by many tests: a changed
 * value there can leave a replacement with nothing to find.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <limits>

#include "TestBytes.hpp"
#include "device/DeviceInfo.hpp"
#include "kestrum/wire/JsonState.hpp"
#include "kestrum/meta/RowName.hpp"

using namespace kestrum;

namespace fixture {
struct Inner {
    std::uint8_t small = 0;
    std::vector<std::int16_t> values;
};

enum class Mode : std::uint8_t { off = 0, on = 1 };

// A member stored as a vector of bytes and exposed as a string through accessors.
struct Outer {
    std::string label;
    Inner inner;
    std::optional<std::uint16_t> maybe;
    std::map<std::string, std::int32_t> table;
    // The table gives this member a string through setRaw() and getRaw(), yet the JSON texts below
    // supply it as an array of numbers.
    std::vector<std::uint8_t> raw;
    Mode mode = Mode::off;
    std::int64_t big = 0;
    unsigned long long huge = 0;
    double ratio = 0;
    bool flag = false;

    // Static functions that take the object as their first parameter. The iterator copies work by
    // length, so zero bytes inside the data are kept.
    static void setRaw(Outer& o, std::string s) { o.raw.assign(s.begin(), s.end()); }
    static std::string getRaw(const Outer& o) { return std::string(o.raw.begin(), o.raw.end()); }
    int twice(int x) const { return 2 * x; }
};

// Calls that texts name by their rows: one table spells a row in snake_case, declares
// one twice and leaves a call out; another serves one of the calls alike; a third
// serves a call under another name beside a virtual one.
struct Panel {
    void resetAll() {}
    void writeConfig(int) {}
    void readWrite() {}
    // Has no row in Panel's table, so the lookups below can test a call that exists in the class
    // but is not registered.
    void resetRegisters() {}
};
struct OtherPanel {
    void resetAll() {}
};
struct RenamedPanel {
    virtual ~RenamedPanel() = default;
    virtual void stop() {}
    void resetRegisters() {}
};

inline bool operator==(const Inner& a, const Inner& b) { return a.small == b.small && a.values == b.values; }
inline bool operator==(const Outer& a, const Outer& b)
{
    // The round-trip tests see only the fields listed here, so a new field of Outer must be added
    // to both ties or its loss would go unnoticed. Comparison of ratio is exact, and a NaN never
    // equals itself, which is why NaN is tested apart with isnan().
    return std::tie(a.label, a.inner, a.maybe, a.table, a.raw, a.mode, a.big, a.huge, a.ratio, a.flag) ==
           std::tie(b.label, b.inner, b.maybe, b.table, b.raw, b.mode, b.big, b.huge, b.ratio, b.flag);
}
} // namespace fixture

KESTRUM_MEMBERS(fixture::Inner, "fixture::Inner", (KESTRUM_MEMBER(small), KESTRUM_MEMBER(values)),
                (kestrum::Constructor<>{}));
// Order matters. The Tables test picks rows by index (0 is label, 4 is raw), and a text with
// several keys missing is reported by the first one in this order: an empty object complains of
// label.
KESTRUM_MEMBERS(fixture::Outer, "fixture::Outer",
                (KESTRUM_MEMBER(label), KESTRUM_MEMBER(inner), KESTRUM_MEMBER(maybe), KESTRUM_MEMBER(table),
                 kestrum::memberWithAccessors<std::string, std::string>("raw", &Self::raw, &Self::setRaw, &Self::getRaw),
                 KESTRUM_MEMBER(mode), KESTRUM_MEMBER(big), KESTRUM_MEMBER(huge), KESTRUM_MEMBER(ratio),
                 KESTRUM_MEMBER(flag)),
                (kestrum::Constructor<>{}));
KESTRUM_FUNCTIONS(fixture::Outer, KESTRUM_FUNCTION(twice, "x"));
// Three spellings of a row are set up here: one derived from the function's name, one given
// outright as "write_config", and one declared twice. The empty parentheses stand where the other
// tables list members or constructors.
KESTRUM_METHODS(fixture::Panel, "fixture::Panel", (), KESTRUM_FUNCTION(resetAll),
                KESTRUM_NAMED_FUNCTION("write_config", writeConfig, "value"), KESTRUM_FUNCTION(readWrite),
                KESTRUM_FUNCTION(readWrite));
KESTRUM_METHODS(fixture::OtherPanel, "fixture::OtherPanel", (), KESTRUM_FUNCTION(resetAll));
// The row name shares nothing with resetRegisters beyond its last word, so only a lookup by the
// function itself can connect the two.
KESTRUM_METHODS(fixture::RenamedPanel, "fixture::RenamedPanel", (), KESTRUM_FUNCTION(stop),
                KESTRUM_NAMED_FUNCTION("clear_registers", resetRegisters));

namespace {
fixture::Outer sample()
{
    fixture::Outer o;
    o.label = "ab";
    // 200 does not fit a signed byte and -1 needs a sign, so a mix-up of signedness in either
    // direction changes the value.
    o.inner = {200, {-1, 2}};
    o.maybe = 7;
    o.table = {{"k", -5}};
    o.raw = {1, 2};
    o.mode = fixture::Mode::on;
    // This is -1099511627776, which needs more than 32 bits. The JSON tests search for those
    // digits.
    o.big = -(1LL << 40);
    // The largest 64-bit unsigned value. It fits neither a signed 64-bit integer nor, exactly, a
    // double, so a detour through either would show.
    o.huge = 18446744073709551615ull;
    // Has no exact binary form, so it comes back equal only if enough digits are written. The text
    // tests also rely on it being written as "0.1".
    o.ratio = 0.1;
    o.flag = true;
    return o;
}

// Loads into the caller's object and turns a thrown std::exception into its text, so a test can
// check the message and what became of the target after the same call. A successful load returns
// "no error".
std::string jsonError(fixture::Outer& target, const std::string& text)
{
    try {
        loadStateFromJSON(target, text);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}
} // namespace

TEST(Reflection, Tables)
{
    static_assert(getNumMembers<device::DeviceInfo>() == 6);
    static_assert(getNumMembers<device::OpenedDevice>() == 2);
    // A type without a member table counts as zero members instead of failing to compile.
    static_assert(getNumMembers<std::string>() == 0);
    static_assert(getNumConstructors<device::DeviceInfo>() == 3);
    static_assert(getNumMemberFunctions<device::DeviceInfo>() == 1);
    static_assert(std::get<4>(MetaHolder<fixture::Outer>::members).hasAccessors);
    static_assert(!std::get<0>(MetaHolder<fixture::Outer>::members).hasAccessors);

    std::vector<std::string> names;
    // Collects the names in table order. The same order governs the bytes checked in
    // DeviceInfoBinaryLayout.
    forEach(MetaHolder<device::DeviceInfo>::members, [&](const auto& m) { names.push_back(m.name); });
    EXPECT_EQ(names, (std::vector<std::string>{"serial_number", "usb_bus_number", "usb_device_address",
                                               "logic_version", "device_type_name", "daughter_board_num"}));
    // Compares the characters; the name is a C string, and == would compare addresses.
    EXPECT_STREQ(std::get<0>(MetaFunctionHolder<device::DeviceInfo>::memberFuncs).name, "__str__");
    EXPECT_EQ(registeredName<device::DeviceInfo>(), "device::DeviceInfo");

    const auto& twice = std::get<0>(MetaFunctionHolder<fixture::Outer>::memberFuncs);
    fixture::Outer o;
    EXPECT_EQ((o.*twice.pointer)(21), 42);
    // `twice` is a const reference, and a nested type cannot be named through a reference, hence
    // the decay.
    static_assert(std::is_same_v<std::decay_t<decltype(twice)>::Params, FunctionParams<int>>);
}

// A call is named in a text as Python calls its row, whichever way its table spells the
// row; a name that a table lacks finds no row (rowOf refuses to compile it). A call
// named by its function finds its row whatever the row is called, and one that a table
// does not serve keeps its own name.
TEST(Reflection, ATextNamesACallAsPythonCallsItsRow)
{
    using fixture::OtherPanel;
    using fixture::Panel;
    using fixture::RenamedPanel;
    EXPECT_EQ(rowOf<Panel>("resetAll").text(), "reset_all");
    EXPECT_EQ(rowOf<Panel>("writeConfig").text(), "write_config") << "a row its table spells in snake_case";
    // The row's own spelling is accepted as well as the function's camelCase one.
    EXPECT_EQ(rowOf<Panel>("write_config").text(), "write_config");
    EXPECT_EQ(rowOf<Panel>("readWrite").text(), "read_write") << "a row declared twice is one row";
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ((rowOf<Panel, OtherPanel>("resetAll").text()), "reset_all") << "a row two tables serve alike";
    // Panel has this function but its table does not, so the search goes by rows and not by the
    // class.
    static_assert(detail::rowNamed<Panel>("resetRegisters") == nullptr);
    // One letter too few and one too many both miss: the whole name must match, not a prefix in
    // either direction.
    static_assert(detail::rowNamed<Panel>("resetAl") == nullptr && detail::rowNamed<Panel>("resetAllx") == nullptr);
    static_assert(detail::rowNamed<OtherPanel>("writeConfig") == nullptr);
    EXPECT_EQ(KESTRUM_ROW_OR_CALL(Panel, writeConfig).text(), "write_config");
    EXPECT_EQ(KESTRUM_ROW_OR_CALL(Panel, readWrite).text(), "read_write") << "a row declared twice is one row";
    EXPECT_EQ(KESTRUM_ROW_OR_CALL(Panel, resetRegisters).text(), "reset_registers") << "a call that is no row there";
    EXPECT_EQ(KESTRUM_ROW_OR_CALL(RenamedPanel, resetRegisters).text(), "clear_registers")
        << "a row its table names otherwise than the call";
    EXPECT_EQ(KESTRUM_ROW_OR_CALL(RenamedPanel, stop).text(), "stop") << "a virtual call";
}

TEST(Reflection, DeviceInfoBinaryLayout)
{
    // Each string takes an 8-byte length before its characters and daughter_board_num takes one
    // byte: 8 + 4 + 4 + 4 + 8 + 1 = 29 with both strings empty.
    EXPECT_EQ(serializeToBuffer(device::DeviceInfo{}).size(), 29u);
    // Traced through the layout: "S1" becomes length 2 and 53 31, the -1 becomes four FF bytes,
    // and the 12 letters of the type name follow a length of 0C. Numbers are little-endian with no
    // padding, 43 bytes in all.
    device::DeviceInfo info("S1", 2, 3, -1, "Mirel2DevKit");
    info.daughter_board_num = 4;
    const Bytes expected = hexBytes(
        "02 00 00 00 00 00 00 00 53 31  02 00 00 00  03 00 00 00  FF FF FF FF"
        " 0C 00 00 00 00 00 00 00 4D 69 72 65 6C 32 44 65 76 4B 69 74  04");
    // Compared as hex text so that a mismatch prints readable bytes.
    EXPECT_EQ(hexText(serializeToBuffer(info)), hexText(expected));

    // The store reference is deliberately not the default. It has no row among the two members of
    // OpenedDevice, so the expected bytes hold nothing for it and the object read back has a
    // default one.
    const device::OpenedDevice opened(info, "board", StoreRef{1, 2});
    // A nested record is written in place with no header of its own: the bytes of the DeviceInfo,
    // then the name.
    Bytes openedExpected = expected;
    appendArgsToBuffer(openedExpected, std::string("board"));
    EXPECT_EQ(serializeToBuffer(opened), openedExpected);

    const auto back = deserializeExact<device::OpenedDevice>(openedExpected);
    EXPECT_EQ(back.device_info, info);
    EXPECT_EQ(back.name, "board");
    EXPECT_EQ(back.store_ref, StoreRef{}); // never travels
}

TEST(Reflection, BinaryRoundTripUsesStoredForm)
{
    const auto o = sample();
    EXPECT_EQ(deserializeExact<fixture::Outer>(serializeToBuffer(o)), o);
}

TEST(JsonState, LayoutAndRoundTrip)
{
    const auto text = saveStateToJSON(sample());
    // rfind() with position 0 can match only at the start, so this asks whether the text begins
    // with the fragment. It fixes the root key and the four-blank indentation.
    EXPECT_EQ(text.rfind("{\n    \"value0\": {\n        \"label\": \"ab\",\n        \"inner\": {", 0), 0u) << text;
    EXPECT_NE(text.find("\"huge\": 18446744073709551615"), std::string::npos) << text;
    // An optional is an object with a "nullopt" flag, which is false when a value is present under
    // "data".
    EXPECT_NE(text.find("\"nullopt\": false"), std::string::npos);
    // Starts from defaults, all of which differ from the sample, so a member that the loader
    // skipped would fail the comparison.
    fixture::Outer back;
    loadStateFromJSON(back, text);
    EXPECT_EQ(back, sample());
}

TEST(JsonState, RootKeyAndKeyOrderDoNotMatter)
{
    device::DeviceInfo info;
    // The keys stand in the reverse of table order and the root is not "value0"; members are found
    // by name within whatever the root holds.
    loadStateFromJSON(info, R"({"anything": {"daughter_board_num": 3, "device_type_name": "T", "logic_version": -2,
        "usb_device_address": 9, "usb_bus_number": 8, "serial_number": "x"}})");
    device::DeviceInfo expected("x", 8, 9, -2, "T");
    expected.daughter_board_num = 3;
    EXPECT_EQ(info, expected);
}

TEST(JsonState, BadTextsLeaveTheTargetUnchanged)
{
    const std::string good = saveStateToJSON(sample());
    // Works on a copy of the good text and changes the first match only, so each case has a single
    // fault. The check is EXPECT_NE because ASSERT_ macros cannot be used in a function that
    // returns a value.
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        const auto at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return t.replace(at, from.size(), to);
    };
    struct Case {
        std::string text;
        // The start of the expected message, not necessarily all of it: the case ending in
        // "'label': " leaves the rest open.
        std::string error;
    };
    // The cases separate checks that lie close together. For mode, 7 fits the byte but names no
    // enumerator, while 256 already fails the range. Nested members are reported by a dotted path,
    // and a bad array element by the key of its array without an index, as 40000 in inner.values
    // shows.
    const Case cases[] = {
        {replace("\"small\": 200", "\"small\": 300"), "JSON key 'inner.small': value 300 is out of range [0, 255]"},
        {replace("\"small\": 200", "\"small\": -1"), "JSON key 'inner.small': value -1 is out of range [0, 255]"},
        {replace("\"label\": \"ab\",", ""), "JSON Parsing failed - provided NVP (label) not found"},
        {replace("\"label\": \"ab\"", "\"label\": 5"), "JSON key 'label': "},
        {replace("\"big\": -1099511627776", "\"big\": 1.5"), "JSON key 'big': expected an integer"},
        {replace("\"flag\": true", "\"flag\": 1"), "JSON key 'flag': expected true or false"},
        {replace("\"mode\": 1", "\"mode\": 7"), "JSON key 'mode': value 7 names no enumerator of fixture::Mode"},
        {replace("\"mode\": 1", "\"mode\": 256"), "JSON key 'mode': value 256 is out of range [0, 255]"},
        {R"({"value0": null})", "JSON value of fixture::Outer: expected a JSON object"},
        {R"({"value0": {"label": "x", "inner": null}})", "JSON key 'inner': expected a JSON object"},
        {R"({"value0": {"label": 5}})", "JSON key 'label': expected a string"},
        {R"({"value0": {"label": "x", "inner": {"small": 1, "values": 3}}})",
         "JSON key 'inner.values': expected a JSON object or array"},
        {replace("-1,", "40000,"), "JSON key 'inner.values': value 40000 is out of range [-32768, 32767]"},
        {"{\"value0\": {", "invalid JSON text"},
        {"not json", "invalid JSON text"},
    };
    for (const auto& c : cases) {
        fixture::Outer target = sample();
        // Differs from the label in every text, so a loader that wrote members as it went would be
        // caught. The "flag" case is the sharpest: flag is the last row, so nine good members come
        // before the fault.
        target.label = "untouched";
        const auto error = jsonError(target, c.text);
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_EQ(target.label, "untouched");
        EXPECT_EQ(target.inner.small, 200);
    }
}

// A value read by member name (a record, a map entry, an optional) given as a JSON array
// is a value of the wrong kind under its key, not a key missing from it; an empty object
// still lacks its first key.
TEST(JsonState, AnArrayForAValueReadByNameNamesItsKey)
{
    // Builds a complete text around three replaceable values. The fixed members are valid, so an
    // error can come only from the piece that a case swaps. Some of them, such as big and ratio,
    // differ from the sample, which makes a partial load visible.
    const auto text = [](const std::string& inner, const std::string& maybe, const std::string& table) {
        return R"({"value0": {"label": "ab", "inner": )" + inner + R"(, "maybe": )" + maybe + R"(, "table": )" +
               table + R"(, "raw": [1, 2], "mode": 1, "big": 0, "huge": 0, "ratio": 0.5, "flag": true}})";
    };
    const std::string inner = R"({"small": 200, "values": [-1, 2]})";
    const std::string maybe = R"({"nullopt": false, "data": 7})";
    // A map is an array of objects, each with "key" and "value".
    const std::string table = R"([{"key": "k", "value": -5}])";
    struct Case {
        std::string text;
        std::string error;
    };
    // "[200, [-1, 2]]" holds the right values in member order and is still refused, since members
    // are not read by position. "[]" and "{}" give different errors: the first is the wrong kind
    // of value, the second an object whose first key is missing. A bad map entry is reported under
    // the map's own key, whichever entry it is.
    const Case cases[] = {
        {text("[200, [-1, 2]]", maybe, table), "JSON key 'inner': expected a JSON object"},
        {text("[]", maybe, table), "JSON key 'inner': expected a JSON object"},
        {text(inner, "[false, 7]", table), "JSON key 'maybe': expected a JSON object"},
        {text(inner, maybe, R"([["k", -5]])"), "JSON key 'table': expected a JSON object"},
        {text(inner, maybe, R"([{"key": "k", "value": -5}, []])"), "JSON key 'table': expected a JSON object"},
        {R"({"value0": ["ab"]})", "JSON value of fixture::Outer: expected a JSON object"},
        {R"({"value0": []})", "JSON value of fixture::Outer: expected a JSON object"},
        // Keys that are missing keep the archive's text.
        {text("{}", maybe, table), "JSON Parsing failed - provided NVP (small) not found"},
        {text(inner, maybe, R"([{"key": "k"}])"), "JSON Parsing failed - provided NVP (value) not found"},
        {R"({"value0": {}})", "JSON Parsing failed - provided NVP (label) not found"},
    };
    for (const auto& c : cases) {
        fixture::Outer target = sample();
        const auto error = jsonError(target, c.text);
        // The whole message must match here, not just its start.
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(target, sample());
    }
    // The control for the cases above: with all three values good, the same template loads.
    fixture::Outer target;
    loadStateFromJSON(target, text(inner, maybe, table));
    EXPECT_EQ(target.inner, sample().inner);
    EXPECT_EQ(target.table, sample().table);
}

TEST(JsonState, NestingIsLimitedOnAnyThread)
{
    // A thread with a small stack, as Python may give one: the parser descends once per
    // level, so a text nested without end would overflow it.
    const auto onSmallStack = [](const std::string& text) {
        // Carries the text in and the error out through the single pointer a thread receives. It
        // lives on this function's stack, which holds because the thread is joined before the
        // function returns.
        struct Job {
            const std::string* text;
            std::string error;
        } job{&text, "no error"};
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        // 256 KiB. The thread is made with pthread calls because std::thread offers no way to set
        // a stack size.
        pthread_attr_setstacksize(&attributes, 256 * 1024);
        pthread_t thread;
        // Captures nothing, so it converts to the plain function pointer that pthread_create()
        // takes. jsonError() catches the loader's exceptions inside the thread; one that escaped
        // would end the program.
        const auto run = [](void* argument) -> void* {
            auto& j = *static_cast<Job*>(argument);
            fixture::Outer target = sample();
            j.error = jsonError(target, *j.text);
            return nullptr;
        };
        EXPECT_EQ(pthread_create(&thread, &attributes, run, &job), 0);
        // The error may be read only after the join, which also makes the thread's write to it
        // visible here.
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attributes);
        return job.error;
    };
    const auto repeat = [](const std::string& piece, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += piece;
        return out;
    };
    const std::string tooDeep = "JSON text nests deeper than 256 levels";
    struct Case {
        const char* what;
        std::string text;
        std::string error;
    };
    // Root, value0 and inner take three levels; the values array has 253 more at most.
    const std::string deepest = R"({"value0": {"label": "x", "inner": {"small": 1, "values": )" + repeat("[", 253) +
                                repeat("]", 253) + "}}}";
    // Three levels plus 254 make 257, one more than the limit.
    const std::string over = R"({"value0": {"label": "x", "inner": {"small": 1, "values": )" + repeat("[", 254) +
                             repeat("]", 254) + "}}}";
    // The very deep texts are never closed, yet the expected error is the depth and not invalid
    // JSON, so the limit must act before the end of the text is reached. The deepest allowed text
    // gets past the limit and fails later, on finding an array where an integer belongs. In the
    // last case each piece holds an escaped quote, which must not end the string; otherwise its
    // 2000 brackets would count as nesting.
    const Case cases[] = {
        {"arrays", repeat("[", 300000), tooDeep},
        {"objects", repeat(R"({"a":)", 300000), tooDeep},
        {"in a member", R"({"value0": {"label": )" + repeat("[{\"x\": ", 200000), tooDeep},
        {"one level over", over, tooDeep},
        {"the deepest allowed", deepest, "JSON key 'inner.values': expected an integer"},
        {"brackets in strings do not count", R"({"value0": {"label": ")" + repeat("[\\\"{", 1000) + "\"}}",
         "JSON Parsing failed - provided NVP (inner) not found"},
    };
    for (const auto& c : cases) {
        const std::string error = onSmallStack(c.text);
        // Prints the case's name and not its text, which can run to over a million characters.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.what << ": " << error;
    }
}

TEST(JsonState, OpenedDeviceKeepsItsStoreReference)
{
    // The target holds {3, 4} while the saved object holds a default reference. Loading replaces
    // the registered members and must leave this one as it was.
    device::OpenedDevice opened(device::DeviceInfo{}, "a", StoreRef{3, 4});
    loadStateFromJSON(opened, saveStateToJSON(device::OpenedDevice(device::DeviceInfo("s", 1, 2, 3, "T"), "b", {})));
    EXPECT_EQ(opened.name, "b");
    EXPECT_EQ(opened.store_ref, (StoreRef{3, 4}));
}

TEST(JsonState, OddValuesRoundTripInTheirEscapedForm)
{
    struct Case {
        const char* what;
        std::string label;
        double ratio;
        // A fragment that the saved text must contain, character for character.
        std::string written;
    };
    // Long runs on both sides of a quote. Every backslash is doubled when written, so 100000 of
    // them become 200000.
    const std::string longLabel = std::string(100000, 'x') + "\"" + std::string(100000, '\\');
    const Case cases[] = {
        {"quotes and slashes", "q\"b\\s/", 0.5, R"("label": "q\"b\\s/")"},
        {"control characters", "\n\t\x01\x1f", 0.5, R"("label": "\n\t\u0001\u001F")"},
        {"UTF-8 as it is", "\xc3\xa9\xf0\x9f\x98\x80", 0.5, "\"label\": \"\xc3\xa9\xf0\x9f\x98\x80\""},
        {"empty", "", 0.5, R"("label": "")"},
        {"infinity", "a", std::numeric_limits<double>::infinity(), R"("ratio": Infinity)"},
        {"minus infinity", "a", -std::numeric_limits<double>::infinity(), R"("ratio": -Infinity)"},
        {"smallest double", "a", 4.9406564584124654e-324, R"("ratio": 5e-324)"},
        {"long", longLabel, 0.5, "\"label\": \"" + std::string(100000, 'x') + "\\\"" + std::string(200000, '\\') + "\""},
    };
    for (const auto& c : cases) {
        fixture::Outer value = sample();
        value.label = c.label;
        value.ratio = c.ratio;
        const auto text = saveStateToJSON(value);
        EXPECT_NE(text.find(c.written), std::string::npos) << c.what;
        fixture::Outer back;
        loadStateFromJSON(back, text);
        EXPECT_EQ(back, value) << c.what;
    }

    // Kept out of the table because NaN is unequal to itself, so the comparison of whole objects
    // there would fail even after a correct load.
    fixture::Outer notANumber = sample();
    notANumber.ratio = std::numeric_limits<double>::quiet_NaN();
    const auto text = saveStateToJSON(notANumber);
    EXPECT_NE(text.find(R"("ratio": NaN)"), std::string::npos);
    fixture::Outer back;
    loadStateFromJSON(back, text);
    EXPECT_TRUE(std::isnan(back.ratio));
}

TEST(JsonState, OddTextsAreReadAsTheParserReadsThem)
{
    const std::string good = saveStateToJSON(sample());
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        const auto at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return t.replace(at, from.size(), to);
    };
    const std::string invalid = "invalid JSON text";
    std::string withoutBlanks = good; // no string of the sample holds a blank
    // Strips blanks everywhere, inside strings too, which is harmless only while the sample's
    // strings hold none.
    std::erase_if(withoutBlanks, [](char c) { return c == ' ' || c == '\n'; });
    struct Case {
        const char* what;
        std::string text;
        // Doubles as the outcome: a case whose label equals `invalid` expects a refusal, any other
        // a load.
        std::string label; // what loads, or the start of the error
        // Defaults to the sample's ratio, so only a case that changes the number has to give it.
        double ratio = 0.1;
    };
    const Case cases[] = {
        {"blanks around the text", " \t\r\n" + good + "\n\n ", "ab"},
        {"no blanks at all", withoutBlanks, "ab"},
        {"escaped code points", replace("\"ab\"", R"("\u00e9\ud83d\ude00\/")"), "\xc3\xa9\xf0\x9f\x98\x80/"},
        {"numbers the writer does not write", replace("0.1", "1E-1"), "ab"},
        {"infinity", replace("0.1", "-Infinity"), "ab", -std::numeric_limits<double>::infinity()},
        // The parser's text ends at a character 0, as it always has.
        {"a character 0 behind the value", good + std::string(1, '\0') + "anything", "ab"},
        {"text behind the value", good + " {}", invalid},
        {"empty", "", invalid},
        {"blanks only", " \n ", invalid},
        {"a character 0 inside a string", replace("\"ab\"", std::string("\"a\0b\"", 5)), invalid},
        {"a lone surrogate", replace("\"ab\"", R"("\ud83d")"), invalid},
        {"an unknown escape", replace("\"ab\"", R"("\q")"), invalid},
        {"a number too large", replace("0.1", "1e400"), invalid},
        {"cut inside a string", good.substr(0, good.find("\"ab\"") + 2), invalid},
        {"cut inside a keyword", good.substr(0, good.find("true") + 2), invalid},
        {"a byte order mark", "\xef\xbb\xbf" + good, invalid},
    };
    for (const auto& c : cases) {
        fixture::Outer target = sample();
        target.label = "untouched";
        const auto error = jsonError(target, c.text);
        // Refused texts must leave the target alone; the rest of the loop body is for texts that
        // load.
        if (c.label == invalid) {
            EXPECT_EQ(error.rfind(invalid, 0), 0u) << c.what << ": " << error;
            EXPECT_EQ(target.label, "untouched") << c.what;
            continue;
        }
        EXPECT_EQ(error, "no error") << c.what;
        EXPECT_EQ(target.label, c.label) << c.what;
        EXPECT_EQ(target.ratio, c.ratio) << c.what;
    }
}

TEST(DeviceRecords, DescriptionEqualityAndOrder)
{
    // The blank after the device number is written even when the type name is empty.
    EXPECT_EQ(device::DeviceInfo{}.getDescription(), "Bus 0 Device 0 ");
    EXPECT_EQ(device::DeviceInfo("s", 20, 5, 0, "SomeDevKit").getDescription(), "Bus 20 Device 5 SomeDevKit");
    // The bus number is unsigned and 32 bits wide, so -1 wraps to 4294967295.
    EXPECT_EQ(device::DeviceInfo("s", -1, 0, 0, "").getDescription(), "Bus 4294967295 Device 0 ");

    device::DeviceInfo a("s", 1, 2, 0, "T"), b = a;
    // The board number counts for equality but not for order: the two records are unequal, yet
    // neither is less. A container sorted with < would treat them as the same key.
    b.daughter_board_num = 1;
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    // The bus decides first and the address only between equal buses. The serial numbers run the
    // other way in each of these lines, so an order that looked at them first would fail.
    EXPECT_TRUE(device::DeviceInfo("z", 1, 9, 0, "") < device::DeviceInfo("a", 2, 0, 0, ""));
    EXPECT_TRUE(device::DeviceInfo("z", 1, 2, 0, "") < device::DeviceInfo("a", 1, 3, 0, ""));
    // Even the largest address on bus 0 comes before address 0 on bus 1.
    EXPECT_TRUE(device::DeviceInfo("z", 0, 0xFFFFFFFF, 0, "") < device::DeviceInfo("a", 1, 0, 0, ""));
}
