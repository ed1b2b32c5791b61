// The mirel2b word codec: the DVS block's output words, and input-interface words both
// ways with their framing, field checks and error texts. The output words and reply
// resolution every CNN chip shares run in the typed suite (tests/families/cnn/CnnCodecTest.cpp).
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ErrorText.hpp"
#include "CnnTestSupport.hpp"
#include "kestrum/meta/Meta.hpp"
#include "mirel2b/EventCodec.hpp"

using namespace mirel2b::event;

namespace {

// Pins down the mirel2b word codec through literal words, exact error texts and round trips. The
// helpers turn a thrown error into a string and compare events member by member, so the tests can
// treat texts, words and events as plain values. Table tests fix the framing of runs: a command
// word, then pointer and data words, with lock words closing some kinds of run. A seeded random
// test then sends mixed batches through the encoder and back, to reach run boundaries the tables
// do not list.
std::string decodeError(const Words& words)
{
    return testsupport::errorText<std::runtime_error>([&] { decodeInputInterfaceEvents(words); }, "decoded");
}

std::string encodeError(const InputEvents& events)
{
    // With nothing thrown the result is "encoded", which the widest-values check relies on. The
    // encoder refuses with invalid_argument, while the decoder fails with runtime_error, so the
    // two helpers cannot share a type.
    return testsupport::errorText<std::invalid_argument>([&] { encodeInputInterfaceEvents(events); }, "encoded");
}

using cnn::describe;
using cnn::hexWords;

// Member by member through the reflection tables: the filter records have no equality.
template <class... E>
bool same(const std::variant<E...>& a, const std::variant<E...>& b)
{
    // Different alternatives are unequal at once. Past this point std::get<T>(b) holds the visited
    // type and cannot throw bad_variant_access.
    if (a.index() != b.index()) return false;
    return std::visit(
        [&](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            const T& other = std::get<T>(b);
            bool equal = true;
            // The walk does not stop at a difference, but once equal is false the && skips the
            // remaining comparisons.
            kestrum::forEach(kestrum::MetaHolder<T>::members,
                             [&](const auto& row) { equal = equal && row.ref(e) == row.ref(other); });
            return equal;
        },
        a);
}

// Must stay below the variant overload: its element call finds that one by ordinary lookup at this
// point, since argument-dependent lookup does not search this unnamed namespace.
template <class V>
bool same(const std::vector<V>& a, const std::vector<V>& b)
{
    // Checked first so that b[i] stays in range below.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i])) return false;
    return true;
}

// The 64-bit parameter keeps the shift and everything OR-ed to it in 64 bits. kind(10) is
// 0x2800000, which leaves bits 19-21 free for the sub-kind.
constexpr std::uint64_t kind(std::uint64_t k) { return k << 22; }

} // namespace

TEST(Mirel2bCodec, TheDvsBlocksWordsDecodeByBits19To21)
{
    // Kind 10, by bits 19-21: the DVS block's events and counters; only a DVS event keeps the time.
    const std::uint64_t dvs = kind(10) | 1u << 14 | 100u << 7 | 50 | std::uint64_t{7} << 32;
    // dvs itself has zeros in bits 19-21, so a check can OR in the sub-kind it wants; 6 selects
    // the filtered event. The coordinates come back from bits 0 and 7 upwards, the polarity from
    // bit 14.
    const OutputEvent filtered = decodeOutputEvent(dvs | 6u << 19);
    ASSERT_TRUE(std::holds_alternative<FilterDvsEvent>(filtered));
    EXPECT_EQ(std::get<FilterDvsEvent>(filtered).x, 50);
    EXPECT_EQ(std::get<FilterDvsEvent>(filtered).y, 100);
    EXPECT_TRUE(std::get<FilterDvsEvent>(filtered).p);
    const OutputEvent current = decodeOutputEvent(kind(10) | 4u << 19 | 48879);
    ASSERT_TRUE(std::holds_alternative<FilterValueCurrent>(current));
    EXPECT_EQ(std::get<FilterValueCurrent>(current).counterData, 48879);
    // With 0 and 6 used by events and 4 by the current counter, the other five values of the
    // three-bit field all mean the previous counter.
    for (std::uint64_t sub : {1, 2, 3, 5, 7}) {
        const OutputEvent previous = decodeOutputEvent(kind(10) | sub << 19 | 48879);
        ASSERT_TRUE(std::holds_alternative<FilterValuePrevious>(previous)) << sub;
        EXPECT_EQ(std::get<FilterValuePrevious>(previous).counterData, 48879);
    }
    // Bits 26-31 never matter.
    EXPECT_TRUE(same(decodeOutputEvent(dvs | 6u << 19 | 0x3Fu << 26), filtered));
}

TEST(Mirel2bCodec, AReplyDoesNotResolveAgainstAFilterRead)
{
    try {
        decodeContextSensitiveEvent({1}, ReadFilterValue{});
        // Without this line a call that returns normally would let the test pass.
        ADD_FAILURE() << "resolved against a filter read";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Wrong request type: it was not possible to match ContextSensitiveEvent type to "
                               "the current request");
    }
}

// Memory and filter runs need no closing lock word: bit 16 of a pointer word marks the last
// access. Of the two neuron writes to layer 3, address 0x1234 goes out as 0x21234 and the last,
// 0x1235, as 0x31235. The layer sits from bit 6 of the command, so 3 << 6 gives 0x400C0. In neuron
// and bias data, bit 16 carries the flag above a 16-bit value: true with 5 is 0x10005. Weight data
// has its flag at bit 8, so true with -128 is 0x180.
TEST(Mirel2bCodec, BatchesEncodeToTheirWordsAndDecodeBack)
{
    // Register words hold layer, type and index from bits 6, 4 and 0: {12, 0, 14} is 0x300 | 0xE,
    // hence 0xC030E. A read uses the same layout, and only the 0x80000 data word after it makes an
    // access a write. Memory commands do tell the two apart, by bit 10, which is set for a read.
    // One 0xE6000 closes the whole run.
    struct Case {
        const char* what;
        InputEvents events;
        Words words;
    };
    // In a router run, 0xE5800 comes before the last data word and 0xE4000 after it. If the
    // destination changes while the run goes on, 0xE4800 takes the place of 0xE5800, so the
    // command stays in force and a new pointer follows 0xE4000. A pointer is layer << 10 |
    // feature, so layer 1, feature 2 is 0x20402; data is y << 7 | x, so 3 and 4 give 0x184. DVS
    // data is wider: true, 130, 200 becomes 1 << 16 | 130 << 8 | 200, which is 0x182C8.
    const std::vector<Case> cases{
        {"nothing", {}, {}},
        {"a lone router event", {RouterEvent{1, 2, 3, 4}}, {0x40300, 0x20402, 0xE5800, 0x184, 0xE4000}},
        {"a router run whose destination changes",
         {RouterEvent{1, 2, 3, 4}, RouterEvent{1, 2, 5, 6}, RouterEvent{2, 0, 0, 1}},
         {0x40300, 0x20402, 0x184, 0xE4800, 0x286, 0xE4000, 0x20800, 0xE5800, 0x1, 0xE4000}},
        {"a router run to one destination: one pointer",
         {RouterEvent{1, 2, 3, 4}, RouterEvent{1, 2, 5, 6}, RouterEvent{1, 2, 0, 1}},
         {0x40300, 0x20402, 0x184, 0x286, 0xE5800, 0x1, 0xE4000}},
        {"DVS events keep all eight bits of each coordinate",
         {DvsEvent{true, 130, 200, 0}, DvsEvent{false, 1, 2, 0}},
         {0x40300, 0x23400, 0x182C8, 0xE5800, 0x102, 0xE4000}},
        {"a kill and a reset are two runs",
         {KillSensorPixel{5, 6}, ResetSensorPixel{5, 6}},
         {0x40380, 0xE5800, 0x286, 0xE4000, 0x40380, 0xE5800, 0x4286, 0xE4000}},
        {"two neuron writes", {WriteNeuronValue{3, 4660, false, -1}, WriteNeuronValue{3, 4661, true, 5}},
         {0x400C0, 0x21234, 0xFFFF, 0x31235, 0x10005}},
        {"weight and bias reads and writes",
         {WriteWeightValue{8, 0xFFFF, true, -128}, ReadWeightValue{0, 1, 255}, WriteBiasValue{2, 1023, true, -2},
          ReadBiasValue{1, 2, 31}},
         {0x40220, 0x3FFFF, 0x180, 0x40028, 0x30001, 0xFF, 0x400B0, 0x303FF, 0x1FFFE, 0x40078, 0x30002, 0x1F}},
        {"a lone register write", {WriteRegisterValue{12, 0, 14, 64}}, {0xC030E, 0x80040, 0xE6000}},
        {"register runs close after their last access",
         {WriteRegisterValue{1, 2, 3, 4}, WriteRegisterValue{1, 2, 3, 5}, ReadRegisterValue{15, 3, 15}},
         {0xC0063, 0x80004, 0xC0063, 0x80005, 0xE6000, 0xC03FF, 0xE6000}},
        {"memory accesses", {WriteMemoryValue{3, 2, 8, 1, 0x1FFF, 0x1FF}, ReadMemoryValue{1, 1, 0, 2, 5}},
         {0xDD210, 0xA1FFF, 0x801FF, 0xE6000, 0xD4C20, 0xA0005, 0xE6000}},
        {"filter runs close with the last pointer",
         {WriteFilterValue{1, 2, 0xBEEF}, WriteFilterValue{127, 127, 7}, ReadFilterValue{3, 4}},
         {0x40288, 0x20101, 0xBEEF, 0x33FFF, 0x7, 0x40280, 0x30203, 0x0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Words words = encodeInputInterfaceEvents(c.events);
        // Compared as hex text, so that a mismatch prints in the notation of the table.
        EXPECT_EQ(hexWords(words), hexWords(c.words));
        // Decodes the encoder's own output, so a row also proves that the decoder accepts this
        // framing and splits the runs back into the same events.
        const InputEvents back = decodeInputInterfaceEvents(words);
        EXPECT_TRUE(same(back, c.events)) << describe(back);
    }
}

TEST(Mirel2bCodec, ARunOfMemoryEventsStartsAgainWhereItsLayerChanges)
{
    const InputEvents events{WriteNeuronValue{3, 1, false, 1}, WriteNeuronValue{4, 2, false, 2},
                             ReadBiasValue{0, 1, 0}, ReadBiasValue{0, 2, 0}};
    // The neuron command names its layer, so going from 3 to 4 ends the first run with 0x30001 and
    // needs a new command, 0x40100. The two bias reads share layer 0 and therefore one command;
    // only the second pointer has bit 16 set.
    EXPECT_EQ(hexWords(encodeInputInterfaceEvents(events)),
              hexWords({0x400C0, 0x30001, 0x1, 0x40100, 0x30002, 0x2, 0x40038, 0x20001, 0x0, 0x30002, 0x0}));
    EXPECT_TRUE(same(decodeInputInterfaceEvents(encodeInputInterfaceEvents(events)), events));
}

// Two limits are tighter than the field width. Layer 13 fits the router's four bits, but its
// pointer, 13 << 10, is the one that introduces DVS events. Layer 9 fits as well, yet neuron,
// weight and bias accesses stop at 8, while register and memory accesses take layers up to 15. A
// bias address has only 10 bits where neurons and weights have 16.
TEST(Mirel2bCodec, ValuesThatDoNotFitTheirPlaceRefuseTheWholeBatch)
{
    struct Case {
        InputEvent event;
        const char* text; // the start of the refusal
    };
    const std::vector<Case> cases{
        {RouterEvent{16, 0, 0, 0}, "RouterEvent.layer = 16 does not fit its 4-bit field"},
        {RouterEvent{13, 0, 0, 0}, "RouterEvent.layer = 13 is the DVS input's pointer"},
        {RouterEvent{1, 1024, 0, 0}, "RouterEvent.feature = 1024 does not fit its 10-bit field"},
        {RouterEvent{1, 0, 130, 0}, "RouterEvent.y = 130 does not fit its 7-bit field"},
        {RouterEvent{1, 0, 0, 200}, "RouterEvent.x = 200 does not fit its 7-bit field"},
        {KillSensorPixel{128, 0}, "KillSensorPixel.y = 128"},
        {ResetSensorPixel{0, 128}, "ResetSensorPixel.x = 128"},
        {WriteNeuronValue{9, 0, false, 0}, "WriteNeuronValue.layer = 9 names no layer with memories (0 to 8)"},
        {ReadWeightValue{12, 0, 0}, "ReadWeightValue.layer = 12"},
        {WriteNeuronValue{0, 70000, false, 0}, "WriteNeuronValue.address = 70000 does not fit its 16-bit field"},
        {ReadWeightValue{0, 65536, 0}, "ReadWeightValue.address = 65536"},
        {WriteBiasValue{0, 1500, false, 0}, "WriteBiasValue.address = 1500 does not fit its 10-bit field"},
        {ReadNeuronValue{0, 0, 32}, "ReadNeuronValue.monitor_tag = 32 does not fit its 5-bit field"},
        {ReadBiasValue{0, 0, 32}, "ReadBiasValue.monitor_tag = 32"},
        {WriteRegisterValue{16, 0, 0, 0}, "WriteRegisterValue.layer = 16 does not fit its 4-bit field"},
        {ReadRegisterValue{0, 4, 0}, "ReadRegisterValue.type = 4 does not fit its 2-bit field"},
        {ReadRegisterValue{0, 0, 16}, "ReadRegisterValue.index = 16 does not fit its 4-bit field"},
        {WriteRegisterValue{0, 0, 0, 300}, "WriteRegisterValue.data = 300 does not fit its 8-bit field"},
        {WriteMemoryValue{4, 0, 0, 0, 0, 0}, "WriteMemoryValue.dataSel = 4 does not fit its 2-bit field"},
        {ReadMemoryValue{0, 4, 0, 0, 0}, "ReadMemoryValue.id = 4"},
        {ReadMemoryValue{0, 0, 16, 0, 0}, "ReadMemoryValue.layer = 16"},
        {WriteMemoryValue{0, 0, 0, 4, 0, 0}, "WriteMemoryValue.type = 4"},
        {WriteMemoryValue{0, 0, 0, 0, 9000, 0}, "WriteMemoryValue.address = 9000 does not fit its 13-bit field"},
        {WriteMemoryValue{0, 0, 0, 0, 0, 600}, "WriteMemoryValue.data = 600 does not fit its 9-bit field"},
        {WriteFilterValue{128, 0, 0}, "WriteFilterValue.x = 128 does not fit its 7-bit field"},
        {ReadFilterValue{0, 128}, "ReadFilterValue.y = 128"},
    };
    for (const Case& c : cases) {
        // A valid event before it: the batch is refused whole, not cut short.
        const std::string text = encodeError({RouterEvent{1, 2, 3, 4}, c.event});
        // rfind from position 0 can match only at the start, so this is a prefix test. Rows may
        // give just the beginning of a text, but "encoded" would not match and fails the check.
        EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
    }
    // The widest values that fit go through.
    EXPECT_EQ(encodeError({RouterEvent{15, 1023, 127, 127}, WriteBiasValue{8, 1023, true, 0}, DvsEvent{true, 255, 255, 9},
                           WriteMemoryValue{3, 3, 15, 3, 8191, 511}, ReadNeuronValue{0, 65535, 31}}),
              "encoded");
}

// Each row breaks a stream at one point of the decoder's path, and the text names the word it
// expected there. Texts are compared whole, with the final newline. The same 0x20402 is a valid
// pointer early in a router run but an error after 0xE5800, where only the last data word may
// follow.
TEST(Mirel2bCodec, MalformedStreamsFailWithTheirTexts)
{
    struct Case {
        Words words;
        const char* text;
    };
    // Not const, because the loop over the memory and filter commands below appends its own rows.
    // In the DVS rows, a pointer to another layer is refused even after valid data: a DVS run
    // cannot turn into a router run under the same command.
    std::vector<Case> cases{
        {{0x184}, "Expected top level command in raw event stream\n"},
        {{0xA0000}, "Expected top level command in raw event stream\n"},
        // Router runs.
        {{0x40300, 0x80000}, "Expected pointer word when parsing RouterEvent\n"},
        {{0x40300, 0x20402}, "Unexpected end of events stream when parsing router event\n"},
        {{0x40300, 0x20402, 0x184, 0xA0000}, "Expected data word\n"},
        {{0x40300, 0x20402, 0x184, 0xE4000},
         "Expected clear pointer lock and clear command lock both = 1 word when parsing RouterEvent\n"},
        {{0x40300, 0x20402, 0xE5800, 0x20402}, "Expected data word when parsing RouterEvent\n"},
        {{0x40300, 0x20402, 0xE5800, 0x184}, "Unexpected end of events stream when parsing router event\n"},
        {{0x40300, 0x20402, 0xE5800, 0x184, 0xE5800},
         "Expected clear pointer lock and clear command lock both = 0 word when parsing RouterEvent\n"},
        // DVS runs.
        {{0x40300, 0x23400}, "Unexpected end of events stream when parsing DVS event\n"},
        {{0x40300, 0x3400}, "Expected pointer word when parsing DVS event\n"},
        {{0x40300, 0x23400, 0x5, 0x20402}, "Expected pointer word to DVS layer when parsing DVS event\n"},
        {{0x40300, 0x23400, 0xA0000}, "Expected data word when parsing DVS event\n"},
        {{0x40300, 0x23400, 0xE4800},
         "Expected clear pointer lock and clear command lock both = 1 word when parsing DVS event\n"},
        {{0x40300, 0x23400, 0xE5800, 0x20000}, "Expected data word when parsing DvsEvent\n"},
        {{0x40300, 0x23400, 0xE5800, 0x5, 0xE4800},
         "Expected clear pointer lock and clear command lock both = 0 word when parsing DvsEvent\n"},
        // Sensor runs.
        {{0x40380}, "Unexpected end of events stream when parsing sensor config event\n"},
        {{0x40380, 0x20000}, "Expected data word when parsing sensor config event\n"},
        {{0x40380, 0xE4000},
         "Expected clear pointer lock and clear command lock both = 1 word when parsing sensor config event\n"},
        {{0x40380, 0xE5800, 0x286, 0xE5800},
         "Expected clear pointer lock and clear command lock both = 0 word when parsing sensor config event\n"},
        // Register and memory accesses.
        {{0xC030E, 0x80040}, "Unexpected end of events stream when parsing sync register event\n"},
        {{0xC030E}, "Unexpected end of events stream when parsing sync register event\n"},
        {{0xD0400, 0xA0005}, "Unexpected end of events stream when parsing sync memory event\n"},
        {{0xD0400, 0x80000}, "Expected memory read address event when parsing synchronous memory read sequence\n"},
        {{0xD0000, 0x80000}, "Expected memory write address event when parsing synchronous memory write sequence\n"},
        {{0xD0000, 0xA0000, 0xA0000}, "Expected memory write data event when parsing synchronous memory write sequence\n"},
        {{0xC8000},
         "Expected a synchronous readwrite event or a clear mem_en reg_en event when parsing synchronous events\n"},
    };
    // Neuron, weight, bias and filter runs: cut short, a pointer missing, a data word missing.
    const std::pair<std::uint64_t, std::string> runs[] = {
        {0x400C0, "neuron write"}, {0x400C8, "neuron read"},  {0x400E0, "weight write"}, {0x400E8, "weight read"},
        {0x400F0, "bias write"},   {0x400F8, "bias read"},    {0x40288, "filter write"}, {0x40280, "filter read"}};
    std::vector<std::string> texts; // kept alive for the cases' pointers
    // The rows keep c_str() pointers into these strings. Growing the vector would move the strings
    // and could leave those pointers dangling, so room for all three texts of each of the eight
    // commands is taken up front. Adding a fourth text per command means raising the 3.
    texts.reserve(3 * std::size(runs));
    for (const auto& [command, name] : runs) {
        texts.push_back("Unexpected end of events stream when parsing " + name + " event\n");
        // The pointer 0x20001 lacks bit 16, so after its data word the decoder still looks for
        // another access and runs out of words.
        cases.push_back({{command, 0x20001, 0x5}, texts.back().c_str()});
        texts.push_back("Expected pointer word when parsing " + name + " event\n");
        // 0x5 has no pointer bit, and unlike a router run these runs cannot start without a
        // pointer.
        cases.push_back({{command, 0x5}, texts.back().c_str()});
        texts.push_back("Expected data word when parsing " + name + " event\n");
        // The second 0x30001 stands where the data word belongs. Read runs need that word too, so
        // the same stream fails for all eight commands.
        cases.push_back({{command, 0x30001, 0x30001}, texts.back().c_str()});
    }
    // decodeError returns a std::string, so this compares characters and not the stored pointers.
    // A stream that decoded after all would show up as a text mismatch, with its words printed.
    for (const Case& c : cases) EXPECT_EQ(decodeError(c.words), c.text) << hexWords(c.words);

    // No words, or lock and unused words only, are no events.
    EXPECT_TRUE(decodeInputInterfaceEvents({}).empty());
    // Between runs these words are skipped, whereas a data word such as 0x184 in the same place is
    // an error.
    EXPECT_TRUE(decodeInputInterfaceEvents({0xE5800, 0xE4000, 0x60000}).empty());
    // A run without a pointer is addressed to layer 0, feature 0.
    EXPECT_TRUE(same(decodeInputInterfaceEvents({0x40300, 0xE5800, 0x184, 0xE4000}), InputEvents{RouterEvent{0, 0, 3, 4}}));
}

TEST(Mirel2bCodec, DecoderReadsTheEncodersFramingAndStopsAtWordsThatNameNothing)
{
    // A change of destination inside a router run, as the encoder frames it.
    const Words words{0x40300, 0x20402, 0x184, 0xE4800, 0x286, 0xE4000, 0x20800, 0xE5800, 0x1, 0xE4000};
    EXPECT_TRUE(same(decodeInputInterfaceEvents(words),
                     InputEvents{RouterEvent{1, 2, 3, 4}, RouterEvent{1, 2, 5, 6}, RouterEvent{2, 0, 0, 1}}));
    // The data word after the pointer lock, and its closing word, must be there.
    EXPECT_EQ(decodeError({0x40300, 0x20402, 0xE4800, 0x20800}), "Expected data word when parsing RouterEvent\n");
    // Here the data word is present, but the stream ends before the 0xE4000 that has to follow it.
    EXPECT_EQ(decodeError({0x40300, 0x20402, 0xE4800, 0x286}),
              "Unexpected end of events stream when parsing router event\n");
    // A router command that is the last word.
    EXPECT_EQ(decodeError({0x40300}), "Unexpected end of events stream when parsing router event\n");
    // A memory target with operation 2 or 3 names no event kind.
    EXPECT_EQ(decodeError({0x40010, 0x20001, 0x5}), "Expected top level command in raw event stream\n");
    // One word is enough: the command itself is rejected, while a known command standing alone,
    // like 0x40300 above, reports the end of the stream.
    EXPECT_EQ(decodeError({0x40058}), "Expected top level command in raw event stream\n");
}

TEST(Mirel2bCodec, RandomInRangeBatchesOfEveryAlternativeDecodeToThemselves)
{
    // The standard fixes the output of mt19937 for a given seed, and braced initializers are
    // evaluated left to right, so each run of the test draws the same batches and a failing batch
    // number can be reproduced. Adding or reordering draws changes all batches after that point.
    std::mt19937 random(20261217);
    // Keeps the low count bits: bits(10) gives 0 to 1023, just what a 10-bit field takes. count
    // must stay below 32, or the shift is undefined.
    const auto bits = [&](unsigned count) { return static_cast<std::uint32_t>(random() & ((1u << count) - 1)); };
    const auto u8 = [&](unsigned count) { return static_cast<std::uint8_t>(bits(count)); };
    // Shared by all events with a layer, so it must stay within the 0 to 8 that neuron, weight and
    // bias accesses accept; that also keeps router events away from 13.
    const auto layer = [&] { return static_cast<std::uint8_t>(random() % CNN_LAYER_COUNT); };
    // Router runs mostly keep their destination for a while, and change it at times.
    RouterEvent destination{};
    // Captures destination by reference, so it lasts from one call to the next and across batches.
    // Numbers from 15 up fall to the default and yield a filter read, so a new alternative needs
    // its own case here; otherwise its number would be marked as seen without being tested.
    const auto make = [&](unsigned alternative) -> InputEvent {
        switch (alternative) {
        case 0:
            // Redraws the destination for about one router event in three, so runs contain both
            // repeated pointers and changes. y and x are drawn anew each time.
            if (random() % 3 == 0) destination = RouterEvent{layer(), static_cast<std::uint16_t>(bits(10)), 0, 0};
            return RouterEvent{destination.layer, destination.feature, u8(7), u8(7)};
        // The last member stays 0: polarity and two 8-bit coordinates fill the data word below its
        // pointer bit, so another value could not come back from decoding.
        case 1: return DvsEvent{bits(1) != 0, u8(8), u8(8), 0};
        case 2: return KillSensorPixel{u8(7), u8(7)};
        case 3: return ResetSensorPixel{u8(7), u8(7)};
        case 4: return WriteNeuronValue{layer(), bits(16), bits(1) != 0, static_cast<std::int16_t>(bits(16))};
        case 5: return ReadNeuronValue{layer(), bits(16), u8(5)};
        // The cast turns the raw bits into the signed range, so 0x80 becomes -128 and negative
        // weights are covered too.
        case 6: return WriteWeightValue{layer(), bits(16), bits(1) != 0, static_cast<std::int8_t>(bits(8))};
        case 7: return ReadWeightValue{layer(), bits(16), u8(8)};
        case 8: return WriteBiasValue{layer(), bits(10), bits(1) != 0, static_cast<std::int16_t>(bits(16))};
        case 9: return ReadBiasValue{layer(), bits(10), u8(5)};
        case 10: return WriteRegisterValue{layer(), u8(2), u8(4), static_cast<std::uint16_t>(bits(8))};
        case 11: return ReadRegisterValue{layer(), u8(2), u8(4)};
        case 12:
            return WriteMemoryValue{u8(2), u8(2), layer(), u8(2), static_cast<std::uint16_t>(bits(13)),
                                    static_cast<std::uint16_t>(bits(9))};
        case 13: return ReadMemoryValue{u8(2), u8(2), layer(), u8(2), static_cast<std::uint16_t>(bits(13))};
        case 14: return WriteFilterValue{u8(7), u8(7), static_cast<std::uint16_t>(bits(16))};
        default: return ReadFilterValue{u8(7), u8(7)};
        }
    };
    std::vector<bool> seen(std::variant_size_v<InputEvent>);
    for (int batch = 0; batch < 300; ++batch) {
        InputEvents events;
        // The last group may overshoot, so a batch has 40 to 45 events.
        while (events.size() < 40) {
            // Runs of one to six events of one alternative.
            const unsigned alternative = random() % std::variant_size_v<InputEvent>;
            seen[alternative] = true;
            // Two groups in a row can draw the same alternative and so form a longer run, which
            // the encoder has to frame as one.
            for (unsigned n = 1 + random() % 6; n > 0; --n) events.push_back(make(alternative));
        }
        const Words words = encodeInputInterfaceEvents(events);
        // The largest word is 20 bits wide, the 0xE prefix of the lock words included.
        for (auto word : words) ASSERT_LT(word, 0x100000u);
        // Without the field checks, the same words.
        ASSERT_EQ(encodeCheckedInputInterfaceEvents(events), words) << "batch " << batch << " unchecked";
        const InputEvents decoded = decodeInputInterfaceEvents(words);
        ASSERT_TRUE(same(decoded, events)) << "batch " << batch << ": " << describe(events) << "\n"
                                                 << hexWords(words);
    }
    // Guards the test itself: an alternative that was never drawn would otherwise go unnoticed
    // among passing batches.
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << "alternative " << i;
}
