// The mirel2 word codec: input-interface words both ways with their framing and error
// texts, and request matching. The output words and reply resolution every CNN chip
// shares run in the typed suite (tests/families/cnn/CnnCodecTest.cpp).
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ErrorText.hpp"
#include "CnnTestSupport.hpp"
#include "mirel2/EventCodec.hpp"

using namespace mirel2::event;

namespace {

// Looks for the parser's std::runtime_error. The encoder refuses with std::invalid_argument, which
// derives from std::logic_error, so the two kinds cannot be taken for each other.
std::string parseError(const Words& words)
{
    return testsupport::errorText<std::runtime_error>([&] { decodeInputInterfaceEvents(words); }, "parsed");
}

using cnn::describe;
using cnn::hexWords;

} // namespace

TEST(Mirel2Codec, BatchesEncodeToTheirWordsAndParseBack)
{
    // A register command is 0xC0000 | layer << 6 | type << 4 | index, so 12, 0 and 14 give
    // 0xC030E. A memory command is 0xD0000 | dataSel << 14 | id << 11 | layer << 6 | type << 4,
    // with bit 10 set for a read: 1, 2, 3 and 1 give 0xD50D0 to write and 0xD54D0 to read.
    // Register reads in a row share one closing 0xC8000.
    struct Case {
        InputEvents events;
        Words words;
    };
    // A router pointer is 0x20000 | layer << 10 | feature, so layer 2 and feature 5 give 0x20805;
    // the data word is y << 7 | x, so 3 and 4 give 0x184. 0xFF000 stands right before the last
    // data word of the run and 0xFC000 right after it. Neuron, weight and bias runs have no lock
    // words: bit 16 of the pointer marks the last event, as in 0x21234 and then 0x3FFFF for the
    // two reads.
    const std::vector<Case> cases = {
        {{}, {}},
        {{RouterEvent{2, 5, 3, 4}}, {0x40300, 0x20805, 0xFF000, 0x184, 0xFC000}},
        // Same layer and feature: the second event leaves out its pointer.
        {{RouterEvent{2, 5, 3, 4}, RouterEvent{2, 5, 3, 5}}, {0x40300, 0x20805, 0x184, 0xFF000, 0x185, 0xFC000}},
        {{RouterEvent{2, 5, 3, 4}, RouterEvent{2, 6, 3, 5}},
         {0x40300, 0x20805, 0x184, 0x20806, 0xFF000, 0x185, 0xFC000}},
        {{DvsEvent{true, 200, 100, 0}, DvsEvent{false, 1, 2, 0}},
         {0x40300, 0x23400, 0x1C864, 0xFF000, 0x102, 0xFC000}},
        {{KillSensorPixel{3, 4}, ResetSensorPixel{3, 4}},
         {0x40380, 0xFF000, 0x184, 0xFC000, 0x40380, 0xFF000, 0x4184, 0xFC000}},
        {{WriteNeuronValue{3, 0x1234, true, -2}}, {0x400C0, 0x31234, 0x1FFFE}},
        {{ReadNeuronValue{3, 0x1234, 31}, ReadNeuronValue{3, 0xFFFF, 1}},
         {0x400C8, 0x21234, 0x1F, 0x3FFFF, 0x1}},
        {{WriteWeightValue{8, 7, true, -1}}, {0x40220, 0x30007, 0x1FF}},
        {{ReadWeightValue{0, 1, 255}}, {0x40028, 0x30001, 0xFF}},
        {{WriteBiasValue{2, 1023, true, -300}}, {0x400B0, 0x303FF, 0x1FED4}},
        {{ReadBiasValue{2, 9, 4}}, {0x400B8, 0x30009, 0x4}},
        {{WriteRegisterValue{12, 0, 14, 0x40}}, {0xC030E, 0x80040, 0xC8000}},
        {{WriteRegisterValue{12, 0, 14, 0x40}, ReadRegisterValue{1, 2, 3}, ReadRegisterValue{15, 3, 15}},
         {0xC030E, 0x80040, 0xC8000, 0xC0063, 0xC03FF, 0xC8000}},
        {{WriteMemoryValue{1, 2, 3, 1, 0x1234, 0x1FF}}, {0xD50D0, 0xA1234, 0x801FF, 0xC8000}},
        {{ReadMemoryValue{1, 2, 3, 1, 0x1234}}, {0xD54D0, 0xA1234, 0xC8000}},
        {{WriteMemoryValue{3, 3, 8, 3, 0x1FFF, 0}, ReadMemoryValue{2, 0, 0, 0, 5}},
         {0xDDA30, 0xA1FFF, 0x80000, 0xC8000, 0xD8400, 0xA0005, 0xC8000}},
    };
    for (const auto& [events, words] : cases) {
        SCOPED_TRACE(describe(events));
        EXPECT_EQ(hexWords(encodeInputInterfaceEvents(events)), hexWords(words));
        // Where the encoder left out a repeated pointer, the parser has to keep the last one in
        // force to get the same events back.
        EXPECT_EQ(decodeInputInterfaceEvents(words), events);
    }
}

// Every member is checked against its field, and every layer against the chip's,
// before a word exists: a value that would be cut into another value, or a layer that
// would be read as another command, refuses the whole batch with the record and member.
TEST(Mirel2Codec, ValuesThatDoNotFitTheirFieldsRefuseTheBatch)
{
    struct Case {
        InputEvent event;
        const char* names; // what the error says
    };
    // Layer 17 shows the danger: 17 << 6 is 0x440, which in a memory command sets the read bit 10
    // and names layer 1, so a write would become a read. Register data 0x140 cut to 8 bits would
    // be 0x40. The layer is checked before the other members: RouterEvent{17, 1029, 0, 0} is
    // refused for its layer, not its feature.
    const std::vector<Case> cases = {
        {WriteRegisterValue{12, 0, 14, 0x140}, "WriteRegisterValue.data = 320"},
        {WriteRegisterValue{17, 0, 0, 1}, "WriteRegisterValue for layer 17"},
        {WriteRegisterValue{9, 0, 0, 1}, "WriteRegisterValue for layer 9"},
        {ReadRegisterValue{1, 4, 0}, "ReadRegisterValue.type = 4"},
        {ReadRegisterValue{1, 0, 16}, "ReadRegisterValue.index = 16"},
        {WriteMemoryValue{0, 0, 17, 0, 0, 0}, "WriteMemoryValue for layer 17"},
        {WriteMemoryValue{4, 0, 1, 0, 0, 0}, "WriteMemoryValue.dataSel = 4"},
        {WriteMemoryValue{0, 4, 1, 0, 0, 0}, "WriteMemoryValue.id = 4"},
        {WriteMemoryValue{0, 0, 1, 0, 0x2000, 0}, "WriteMemoryValue.address = 8192"},
        {WriteMemoryValue{0, 0, 1, 0, 0, 0x200}, "WriteMemoryValue.data = 512"},
        {ReadMemoryValue{0, 0, 1, 7, 0}, "ReadMemoryValue.type = 7"},
        {RouterEvent{17, 1029, 0, 0}, "RouterEvent for layer 17"},
        {RouterEvent{14, 0, 0, 0}, "RouterEvent for layer 14"},
        {RouterEvent{15, 0, 0, 0}, "RouterEvent for layer 15"},
        {RouterEvent{9, 0, 0, 0}, "RouterEvent for layer 9"},
        {RouterEvent{2, 1024, 0, 0}, "RouterEvent.feature = 1024"},
        // The DVS input's pointer: the chip would read the run as DVS events at other pixels.
        {RouterEvent{13, 0, 1, 0}, "RouterEvent.layer = 13 is the DVS input's pointer, not a router destination"},
        {RouterEvent{13, 1, 127, 0}, "RouterEvent.layer = 13 is the DVS input's pointer, not a router destination"},
        {RouterEvent{2, 5, 128, 0}, "RouterEvent.y = 128"},
        {RouterEvent{2, 5, 0, 0x80}, "RouterEvent.x = 128"},
        {KillSensorPixel{0, 200}, "KillSensorPixel.x = 200"},
        {ResetSensorPixel{128, 0}, "ResetSensorPixel.y = 128"},
        {WriteNeuronValue{1, 0x10000, false, 0}, "WriteNeuronValue.address = 65536"},
        {ReadNeuronValue{1, 0, 32}, "ReadNeuronValue.monitor_tag = 32"},
        {WriteWeightValue{1, 0x10000, false, 0}, "WriteWeightValue.address = 65536"},
        {WriteBiasValue{1, 1024, false, 0}, "WriteBiasValue.address = 1024"},
        {ReadBiasValue{1, 0, 32}, "ReadBiasValue.monitor_tag = 32"},
    };
    for (const auto& [event, names] : cases) {
        SCOPED_TRACE(names);
        try {
            encodeInputInterfaceEvents({RouterEvent{2, 5, 3, 4}, event, ReadRegisterValue{1, 2, 3}});
            ADD_FAILURE() << "encoded";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(names), std::string::npos) << e.what();
        }
        // The 0x7 is there beforehand, so an event refused after some of its words were written
        // would show as extra words. The single-event encoder therefore has to finish its checks
        // before it appends.
        Words words{0x7};
        WordInserter out(words);
        EXPECT_THROW(encodeInputInterfaceEvent(event, true, false, true, out), std::invalid_argument);
        EXPECT_EQ(words, Words{0x7}) << "nothing is appended";
    }
    // The largest values that fit are taken.
    EXPECT_EQ(encodeInputInterfaceEvents({RouterEvent{8, 1023, 127, 127}}),
              (Words{0x40300, 0x223FF, 0xFF000, 0x3FFF, 0xFC000}));
    EXPECT_EQ(encodeInputInterfaceEvents({WriteRegisterValue{15, 3, 15, 0xFF}}), (Words{0xC03FF, 0x800FF, 0xC8000}));
}

// A memory run names its layer in the command alone; the pointers hold just the address and the
// last-event bit. Events of two layers under one command would all go to the first layer.
TEST(Mirel2Codec, ARunStartsAgainWhereItsLayerChanges)
{
    // One run for one layer, states its layer once ...
    EXPECT_EQ(encodeInputInterfaceEvents({WriteNeuronValue{3, 1, false, 5}, WriteNeuronValue{3, 2, false, 6}}),
              (Words{0x400C0, 0x20001, 0x5, 0x30002, 0x6}));
    // ... and a new layer opens a new run, so no event reaches another layer's memory.
    const InputEvents layers{WriteBiasValue{3, 1, false, 5}, WriteBiasValue{4, 1, false, 6}, WriteBiasValue{4, 2, true, 7}};
    const Words words = encodeInputInterfaceEvents(layers);
    // The first event is also the last of its run, so its pointer 0x30001 has bit 16 set. Layer 4
    // opens with 0x40130, which is 0x40000 | 4 << 6 | 0x30, and its first pointer leaves bit 16
    // clear because another event follows.
    EXPECT_EQ(words, (Words{0x400F0, 0x30001, 0x5, 0x40130, 0x20001, 0x6, 0x30002, 0x10007}));
    EXPECT_EQ(decodeInputInterfaceEvents(words), layers);
}

// The command holds the layer from bit 6 up, so 12 << 6 would give 0x40300, the router command,
// and 14 << 6 would give 0x40380, the sensor command. Layers 12 and 15 are taken for register
// writes, so the allowed layers depend on the kind of event.
TEST(Mirel2Codec, MemoryAccessesToLayersTheChipDoesNotHaveAreRefused)
{
    const std::vector<InputEvent> refused = {
        WriteNeuronValue{9, 0, false, 0}, ReadNeuronValue{12, 0, 0}, WriteWeightValue{13, 0, false, 0},
        ReadWeightValue{14, 0, 0},        WriteBiasValue{15, 0, false, 0}, ReadBiasValue{16, 0, 0},
    };
    for (const auto& event : refused) {
        Words words{0x7};
        WordInserter out(words);
        try {
            encodeInputInterfaceEvent(event, true, false, true, out);
            ADD_FAILURE() << "encoded " << std::visit([](const auto& e) { return e.getDescription(); }, event);
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("the chip has layers 0 to 8"), std::string::npos) << e.what();
        }
        EXPECT_EQ(words, Words{0x7}) << "nothing is appended";
        EXPECT_THROW(encodeInputInterfaceEvents({RouterEvent{}, event}), std::invalid_argument);
    }
    // Layer 8 is the last one taken: 8 << 6 is 0x200. The pointer carries bit 16 even at address
    // 0, as this event ends its run.
    EXPECT_EQ(encodeInputInterfaceEvents({WriteNeuronValue{8, 0, false, 0}}), (Words{0x40200, 0x30000, 0x0}));
    EXPECT_THROW(encodeInputInterfaceEvents({WriteNeuronValue{12, 0, false, 0}}), std::invalid_argument)
        << "layer 12 would make the router command";
}

// The parser takes more than the encoder makes, so encoding parsed events again need not give the
// words they came from: kill and reset share one run here, where the encoder opens one for each.
// Under the pointer 0x23400, which is layer 13, the data word 0x184 splits at bit 8 into 1 and
// 0x84; under a router pointer it splits at bit 7 into 3 and 4.
TEST(Mirel2Codec, ParsingReadsWhatTheWordsSayNotWhatWasMeant)
{
    // Lock words and kind 3 are skipped at the top.
    EXPECT_EQ(decodeInputInterfaceEvents({0xFC000, 0x7FFFF}), InputEvents{});
    // A router run under the DVS layer's pointer is read as DVS events.
    EXPECT_EQ(decodeInputInterfaceEvents({0x40300, 0x23400, 0xFF000, 0x184, 0xFC000}),
              (InputEvents{DvsEvent{false, 1, 0x84, 0}}));
    // Kill and reset commands may alternate in one sensor run.
    EXPECT_EQ(decodeInputInterfaceEvents({0x40380, 0x184, 0x4185, 0xFF000, 0x186, 0xFC000}),
              (InputEvents{KillSensorPixel{3, 4}, ResetSensorPixel{3, 5}, KillSensorPixel{3, 6}}));
    // A register read leaves the next command to be read as such.
    EXPECT_EQ(decodeInputInterfaceEvents({0xC0063, 0xD54D0, 0xA0001, 0xC8000}),
              (InputEvents{ReadRegisterValue{1, 2, 3}, ReadMemoryValue{1, 2, 3, 1, 1}}));
    // Bias reads carry a 16-bit address in their pointer.
    EXPECT_EQ(decodeInputInterfaceEvents({0x400B8, 0x3FFFF, 0x4}), (InputEvents{ReadBiasValue{2, 0xFFFF, 4}}));
}

TEST(Mirel2Codec, MalformedWordsFailWithTheirTexts)
{
    // After 0x40300 the layer bits pick the parser before the kind of word is looked at: 0x184 has
    // layer 0 there and fails as a router event, 0x3400 has layer 13 and fails as a DVS event,
    // though both are data words. The lock text serves two places, the 0xFF000 before the last
    // event and the 0xFC000 after it. DVS texts say "DVS event" up to the lock word and "DvsEvent"
    // behind it.
    const std::vector<std::pair<Words, std::string>> cases = {
        {{0x20805}, "Expected top level command in raw event stream\n"},
        {{0x80000}, "Expected top level command in raw event stream\n"},
        // router
        {{0x40300}, "Unexpected end of events stream when parsing router event\n"},
        {{0x40300, 0x20805, 0x184}, "Unexpected end of events stream when parsing router event\n"},
        {{0x40300, 0x20805, 0x184, 0xE1000},
         "Expected clear pointer lock and clear command lock both = 1 word when parsing RouterEvent\n"},
        {{0x40300, 0x20805, 0x40000}, "Expected data word\n"},
        {{0x40300, 0xFF000, 0x20805}, "Expected data word when parsing RouterEvent\n"},
        {{0x40300, 0x20805, 0xFF000, 0x184, 0xFF000},
         "Expected clear pointer lock and clear command lock both = 1 word when parsing RouterEvent\n"},
        {{0x40300, 0x184}, "Expected pointer word when parsing RouterEvent\n"},
        // DVS
        // What a router event to layer 15 would have been: the encoder refuses it now.
        {{0x40300, 0x23C00, 0xFF000, 0x184, 0xFC000}, "Expected pointer word to DVS layer when parsing DVS event\n"},
        {{0x40300, 0x23400}, "Unexpected end of events stream when parsing DVS event\n"},
        {{0x40300, 0x23400, 0x1, 0xE2000},
         "Expected clear pointer lock and clear command lock both = 1 word when parsing DVS event\n"},
        {{0x40300, 0x23400, 0x40000}, "Expected data word when parsing DVS event\n"},
        {{0x40300, 0x23400, 0xFF000, 0x20000}, "Expected data word when parsing DvsEvent\n"},
        {{0x40300, 0x23400, 0xFF000, 0x1, 0xFD000},
         "Expected clear pointer lock and clear command lock both = 1 word when parsing DvsEvent\n"},
        {{0x40300, 0x3400}, "Expected pointer word when parsing DVS event\n"},
        // sensor pixels
        {{0x40380}, "Unexpected end of events stream when parsing sensor config event\n"},
        {{0x40380, 0x184}, "Unexpected end of events stream when parsing sensor config event\n"},
        {{0x40380, 0xE1000},
         "Expected clear pointer lock and clear command lock both = 1 word when parsing sensor config event\n"},
        {{0x40380, 0x20000}, "Expected data word when parsing sensor config event\n"},
        {{0x40380, 0xFF000, 0x20000}, "Expected data word when parsing sensor config event\n"},
        {{0x40380, 0xFF000, 0x1, 0xFF000},
         "Expected clear pointer lock and clear command lock both = 1 word when parsing sensor config event\n"},
        // neuron, weight and bias runs: end, pointer and data texts
        {{0x400C0}, "Unexpected end of events stream when parsing neuron write event\n"},
        {{0x400C0, 0x1}, "Expected pointer word when parsing neuron write event\n"},
        {{0x400C0, 0x21234, 0x20000}, "Expected data word when parsing neuron write event\n"},
        {{0x400C0, 0x21234, 0x1}, "Unexpected end of events stream when parsing neuron write event\n"},
        {{0x400C8}, "Unexpected end of events stream when parsing neuron read event\n"},
        {{0x400C8, 0x1}, "Expected pointer word when parsing neuron read event\n"},
        {{0x400C8, 0x21234, 0x20000}, "Expected data word when parsing neuron read event\n"},
        {{0x400E0}, "Unexpected end of events stream when parsing weight write event\n"},
        {{0x400E0, 0x1}, "Expected pointer word when parsing weight write event\n"},
        {{0x400E0, 0x21234, 0x20000}, "Expected data word when parsing weight write event\n"},
        {{0x400E8}, "Unexpected end of events stream when parsing weight read event\n"},
        {{0x400E8, 0x1}, "Expected pointer word when parsing weight read event\n"},
        {{0x400E8, 0x21234, 0x20000}, "Expected data word when parsing weight read event\n"},
        {{0x400F0}, "Unexpected end of events stream when parsing bias write event\n"},
        {{0x400F0, 0x1}, "Expected pointer word when parsing bias write event\n"},
        {{0x400F0, 0x21234, 0x20000}, "Expected data word when parsing bias write event\n"},
        {{0x400F8}, "Unexpected end of events stream when parsing bias read event\n"},
        {{0x400F8, 0x1}, "Expected pointer word when parsing bias read event\n"},
        {{0x400F8, 0x21234, 0x20000}, "Expected data word when parsing bias read event\n"},
        // synchronous sequences
        {{0xC030E}, "Unexpected end of events stream when parsing sync register event\n"},
        {{0xC030E, 0x80040}, "Unexpected end of events stream when parsing sync register event\n"},
        {{0xD50D0}, "Unexpected end of events stream when parsing sync memory event\n"},
        {{0xD54D0, 0xA1234}, "Unexpected end of events stream when parsing sync memory event\n"},
        {{0xD54D0, 0x80000}, "Expected memory read address event when parsing synchronous memory read sequence\n"},
        {{0xD50D0, 0x80000}, "Expected memory write address event when parsing synchronous memory write sequence\n"},
        {{0xD50D0, 0xA1234, 0xA0000}, "Expected memory write data event when parsing synchronous memory write sequence\n"},
    };
    // The whole text is compared, line break included. The neuron write at 0x21234 ends too early
    // although its data is there, because bit 16 is clear and another event must follow. 0xC030E
    // alone fails since the next word tells a write from a read, and a write needs a closing word
    // after its data as well.
    for (const auto& [words, text] : cases) EXPECT_EQ(parseError(words), text) << hexWords(words);
}

TEST(Mirel2Codec, RandomInRangeBatchesOfEveryAlternativeSurviveEncodingParsingAndReencoding)
{
    // The fixed seed draws the same batches each time, as the standard fixes the output of
    // std::mt19937. The draws within one event keep the order of its members too, because braces
    // evaluate their initialisers from left to right; for arguments in parentheses that order is
    // not fixed.
    std::mt19937 random(20240521);
    // Keeps the low count bits, so 10 gives 0 to 1023. The count must stay below the width of
    // unsigned for the shift; the largest used is 16.
    const auto bits = [&](unsigned count) { return static_cast<std::uint32_t>(random() & ((1u << count) - 1)); };
    const auto layer = [&] { return static_cast<std::uint8_t>(random() % CNN_LAYER_COUNT); };
    // The layers with registers and memories: the CNN layers, 12, 13 and 15.
    const auto chipLayer = [&] {
        // A table, because the layers have holes: 9, 10, 11 and 14 are left out, which a plain
        // remainder could not do.
        const std::uint8_t layers[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 13, 15};
        return layers[random() % std::size(layers)];
    };
    // Each value is drawn to fit its field, since one that does not would make the encoder throw.
    // The indices from 13 up all give a ReadMemoryValue, so a further alternative needs a case of
    // its own to be drawn.
    const auto make = [&](unsigned alternative) -> InputEvent {
        switch (alternative) {
        case 0:
            return RouterEvent{layer(), static_cast<std::uint16_t>(bits(10)), static_cast<std::uint8_t>(bits(7)),
                               static_cast<std::uint8_t>(bits(7))};
        // The flag takes bit 16 of the data word and the two coordinates 8 bits each below it. The
        // fourth member stays 0, the value it has in the parsed events of the cases above.
        case 1: return DvsEvent{bits(1) != 0, static_cast<std::uint8_t>(bits(8)), static_cast<std::uint8_t>(bits(8)), 0};
        case 2: return KillSensorPixel{static_cast<std::uint8_t>(bits(7)), static_cast<std::uint8_t>(bits(7))};
        case 3: return ResetSensorPixel{static_cast<std::uint8_t>(bits(7)), static_cast<std::uint8_t>(bits(7))};
        case 4: return WriteNeuronValue{layer(), bits(16), bits(1) != 0, static_cast<std::int16_t>(bits(16))};
        case 5: return ReadNeuronValue{layer(), bits(16), static_cast<std::uint8_t>(bits(5))};
        case 6: return WriteWeightValue{layer(), bits(16), bits(1) != 0, static_cast<std::int8_t>(bits(8))};
        // The tag of a weight read has 8 bits, that of the neuron and bias reads 5. Bias addresses
        // in turn have 10 bits, where neuron and weight addresses have 16.
        case 7: return ReadWeightValue{layer(), bits(16), static_cast<std::uint8_t>(bits(8))};
        case 8: return WriteBiasValue{layer(), bits(10), bits(1) != 0, static_cast<std::int16_t>(bits(16))};
        case 9: return ReadBiasValue{layer(), bits(10), static_cast<std::uint8_t>(bits(5))};
        case 10:
            // The data member has 16 bits but its field only 8, so it is drawn from 0 to 0xFF;
            // 0x140 is refused above.
            return WriteRegisterValue{chipLayer(), static_cast<std::uint8_t>(bits(2)),
                                      static_cast<std::uint8_t>(bits(4)), static_cast<std::uint16_t>(bits(8))};
        case 11:
            return ReadRegisterValue{chipLayer(), static_cast<std::uint8_t>(bits(2)),
                                     static_cast<std::uint8_t>(bits(4))};
        case 12:
            // The address has 13 bits and the data 9: 0x2000 and 0x200 are the first values past
            // them.
            return WriteMemoryValue{static_cast<std::uint8_t>(bits(2)), static_cast<std::uint8_t>(bits(2)),
                                    chipLayer(), static_cast<std::uint8_t>(bits(2)),
                                    static_cast<std::uint16_t>(bits(13)), static_cast<std::uint16_t>(bits(9))};
        default:
            return ReadMemoryValue{static_cast<std::uint8_t>(bits(2)), static_cast<std::uint8_t>(bits(2)),
                                   chipLayer(), static_cast<std::uint8_t>(bits(2)),
                                   static_cast<std::uint16_t>(bits(13))};
        }
    };
    for (int batch = 0; batch < 300; ++batch) {
        InputEvents events;
        // The size is looked at before each run of events, so a batch ends up with 40 to 43.
        while (events.size() < 40) {
            // Runs of one to four events of one alternative.
            const unsigned alternative = random() % std::variant_size_v<InputEvent>;
            // Events of one kind in a row bring up the framing choices: a pointer left out, a run
            // that goes on in the same layer, or one that has to start again because the layer
            // differs.
            for (unsigned n = 1 + random() % 4; n > 0; --n) events.push_back(make(alternative));
        }
        const Words words = encodeInputInterfaceEvents(events);
        // A word has 20 bits, and 0x100000 is the first value that needs 21.
        for (auto word : words) ASSERT_LT(word, 0x100000u);
        const InputEvents parsed = decodeInputInterfaceEvents(words);
        ASSERT_EQ(parsed, events) << "batch " << batch << ": " << describe(events);
        ASSERT_EQ(encodeInputInterfaceEvents(parsed), words) << "batch " << batch << " re-encoded";
        // Without the field checks, the same words.
        ASSERT_EQ(encodeCheckedInputInterfaceEvents(events), words) << "batch " << batch << " unchecked";
    }
}

// In these cases writes to index 14 of layer 12 switch the matching: 0x40 and 0x80 turn it on,
// under type 0 as well as 3, and 0x3F turns it off. While it is on, a register write is queued
// twice and a register or memory read once; the memory write, the neuron accesses, the weight and
// bias reads and the DVS event are not queued. The write that turns it on or off is queued once.
TEST(Mirel2Codec, RequestsAreQueuedInTheOrderTheirRepliesCome)
{
    const WriteRegisterValue on{12, 0, 14, 0x40};
    const WriteRegisterValue onToo{12, 3, 14, 0x80};
    const WriteRegisterValue off{12, 0, 14, 0x3F};
    const ReadRegisterValue read{1, 2, 3};
    const WriteRegisterValue write{1, 2, 3, 4};
    const ReadMemoryValue memoryRead{1, 2, 3, 1, 5};
    const WriteMemoryValue memoryWrite{1, 2, 3, 1, 5, 6};
    // The first flag is the state before the events and the second the state after them; a caller
    // passes the returned flag into the next batch to carry the state on.
    struct Case {
        bool matching;
        InputEvents events;
        bool after;
        InputEvents queued;
    };
    const std::vector<Case> cases = {
        // Off: only turning it on is queued.
        {false, {read, write, memoryRead, off, RouterEvent{}}, false, {}},
        {false, {on, read, write, memoryRead, memoryWrite, WriteNeuronValue{}, ReadNeuronValue{}, off}, false,
         {on, read, write, write, memoryRead, off}},
        // Written again while on, the configuration is queued twice.
        {true, {onToo}, true, {onToo, onToo}},
        {true, {read, off, read}, false, {read, off}},
        {true, {ReadWeightValue{}, ReadBiasValue{}, DvsEvent{}}, true, {}},
        {true, {}, true, {}},
    };
    for (const auto& [matching, events, after, queued] : cases) {
        SCOPED_TRACE(describe(events));
        const auto [flag, pending] = assembleRequestToMatchEvents(matching, events);
        EXPECT_EQ(flag, after);
        // Copied into a vector so that order and repeats are compared, not just which requests are
        // present.
        EXPECT_EQ(InputEvents(pending.begin(), pending.end()), queued);
    }
    // The caller's queue keeps what it had and grows at the back.
    PendingRequests pending{read};
    // The result is the new flag, true because of the first event. The read already in the queue
    // has to stay in front, as its reply comes before those of the new requests.
    EXPECT_TRUE(assembleRequestToMatchEventsImpl(pending, false, {on, memoryRead}));
    EXPECT_EQ(InputEvents(pending.begin(), pending.end()), (InputEvents{read, on, memoryRead}));
}
