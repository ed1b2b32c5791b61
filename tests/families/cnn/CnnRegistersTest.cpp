// The register map every CNN chip shares (chip/cnn/ConfigRegisters.hpp): its code
// tables, and its kernel, bias, neuron, readout, input-interface and DVS rows, run on
// each family's records against the same golden words. The DVS fields and blocks a
// family adds are tested with the family.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "CnnFamilies.hpp"
#include "chip/cnn/ConfigToEvents.hpp"

using namespace chip::cnn;

namespace {

using Words = std::vector<std::uint16_t>;

// The fixture is empty; each case builds its own configuration, so no register state passes from
// one case to another.
template <class T>
struct CnnRegisters : ::testing::Test {};
TYPED_TEST_SUITE(CnnRegisters, cnn::Families, cnn::FamilyName);

// The 47 shared registers of CNN layer 8, the readout and the input interface, in block order:
// Kernel0-8 (0-8), Bias0-5 (9-14), Neuron0-13 (15-28), Readout0-11 (29-40), Threshold0,
// Threshold1, RoConf, ReqDelay (41-44), IiConf0, IiConf1 (45, 46).
template <class T>
Words sharedRegisters(const typename T::MirelConfiguration& c)
{
    // The converters append to this one list, so the order of the calls below decides the position
    // of each word. Changing the order, or the number of words in a block, moves the positions
    // that the enum further down relies on.
    typename T::InputEventList events;
    // The same index 8 selects the layer's configuration, factory and debug records and is passed
    // on as the layer number. A nonzero number matters because it appears in the words: Neuron4 is
    // 0x80 by default, with 8 in its upper four bits.
    const auto& layer = c.cnn_layers[8];
    const auto& factory = c.factory_config.cnn_layers[8];
    const auto& debug = c.debug_config.cnn_layers_config[8];
    cnnLayerConfigToKernelEvent(layer, factory, debug, 8, events);
    cnnLayerConfigToBiasEvent(layer, factory, debug, 8, events);
    cnnLayerConfigToNeuronEvent(layer, factory, debug, 8, events);
    readoutConfigToEvent(c.readout, c.factory_config, c.debug_config.readout, events);
    inputInterfaceConfigToEvent(c.debug_config.input_interface, c.factory_config, events);
    return cnn::registerData(events);
}

// Positions in the list built by sharedRegisters, not hardware addresses. Nine kernel words and
// six bias words put Neuron0 at 15, and fourteen neuron words after that put Readout0 at 29. The
// enum is unscoped so that a name converts to an index and allows sums such as Neuron0 + 1.
enum Register : std::size_t {
    Kernel0 = 0, Kernel1 = 1, Kernel2 = 2, Kernel3 = 3, Kernel4 = 4, Kernel6 = 6,
    Bias0 = 9, Bias4 = 13,
    Neuron0 = 15, Neuron3 = 18, Neuron4 = 19, Neuron7 = 22, Neuron8 = 23, Neuron9 = 24, Neuron10 = 25, Neuron12 = 27,
    Readout0 = 29, Threshold1 = 42, RoConf = 43, ReqDelay = 44, IiConf0 = 45, IiConf1 = 46,
};

// A change to a default configuration (the same C++ fields in both families), and the
// words it must give from the first register named.
template <class F>
struct Case {
    // Printed with a failure, together with the register position, to identify the row.
    const char* what;
    // Holds a generic lambda, so that one row can change the configuration type of either family.
    // Each lambda has its own type, which is why Case is a template and the rows are kept in a
    // tuple.
    F change;
    std::size_t first;
    // As many registers are compared as there are words here, so a row can check one register or a
    // whole run and leaves the rest unjudged.
    Words expected;
};
// Lets a row be written as Case{...} with the lambda's type deduced.
template <class F>
Case(const char*, F, std::size_t, Words) -> Case<F>;

// Gives the same two delays to each readout neuron, which makes the packed words repeat every
// three registers.
void allNeurons(auto& c, std::uint8_t clock, std::uint8_t reset)
{
    for (auto& n : c.factory_config.neurons) {
        n.clock_delay = clock;
        n.reset_delay = reset;
    }
}

} // namespace

// A plain test, since these functions take numbers and flags and not a family's records. It runs
// once, under CnnRegisters without a family suffix.
TEST(CnnRegisters, CodeTables)
{
    // The values 2, 4 and 8 give the codes 1, 2 and 3. The other values listed give 0, the code of
    // 1, including 0, values between the powers and the larger powers 16, 256 and 2 to the 40th.
    const std::vector<std::pair<std::uint64_t, std::uint16_t>> cnn = {
        {0, 0}, {1, 0}, {2, 1}, {3, 0}, {4, 2}, {5, 0}, {6, 0}, {7, 0}, {8, 3}, {9, 0}, {16, 0}, {256, 0}, {1ull << 40, 0}};
    for (const auto& [n, code] : cnn) {
        EXPECT_EQ(translateCNNStride(n), code) << n;
        EXPECT_EQ(translateCNNPooling(n), code) << n;
    }
    // DVS pooling stops at 4, so 8 falls back to code 0 here although the table above gives it 3.
    const std::vector<std::pair<std::uint64_t, std::uint16_t>> dvs = {{1, 0}, {2, 1}, {4, 2}, {8, 0}, {0, 0}, {3, 0}};
    for (const auto& [n, code] : dvs) EXPECT_EQ(translateDvsPooling(n), code) << n;
    // The code is the count minus one in eight bits, so a count of 0 wraps round to 255.
    EXPECT_EQ(translateOutNumChannels(1), 0);
    EXPECT_EQ(translateOutNumChannels(0), 255);
    // The flags count inverted: three set flags give 0 and three cleared ones give 7. Clearing
    // just the second one gives 1, so it is the lowest bit.
    EXPECT_EQ(interpretImageMode(true, true, true), 0);
    EXPECT_EQ(interpretImageMode(false, false, false), 7);
    EXPECT_EQ(interpretImageMode(true, false, true), 1);
}

TYPED_TEST(CnnRegisters, SharedBlocksGiveTheGoldenWords)
{
    // Expected words combine small fields. Stride x 2 with padding (3, 5) gives 1 << 6 | 5 << 3 |
    // 3 = 0x6B. Stride y 4 with kernel 16 gives (16 - 1) << 2 | 2 = 0x3E. Sizes are stored minus
    // one, so 1024 input features become 1023 = 0x3FF, written as 0xFF and 0x03.
    const auto cases = std::make_tuple(
        Case{"defaults", [](auto&) {}, Kernel0,
             Words{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x50, 0x40, 0x00, 0x00, 0x00, 0x80, 0x41, 0x04}},
        Case{"default neuron block", [](auto&) {}, Neuron0,
             Words{0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x41, 0x40}},
        Case{"default readout and input interface", [](auto&) {}, Threshold1, Words{0x00, 0x02, 0x10, 0x18, 0x58}},
        Case{"stride x 2, padding (3, 5)",
             [](auto& c) { c.cnn_layers[8].dimensions.stride.x = 2, c.cnn_layers[8].dimensions.padding = {3, 5}; },
             Kernel0, Words{0x6B}},
        Case{"stride x 8", [](auto& c) { c.cnn_layers[8].dimensions.stride.x = 8; }, Kernel0, Words{0xC0}},
        Case{"stride x 3 encodes like 1", [](auto& c) { c.cnn_layers[8].dimensions.stride.x = 3; }, Kernel0, Words{0}},
        Case{"stride y 4, kernel 16",
             [](auto& c) { c.cnn_layers[8].dimensions.stride.y = 4, c.cnn_layers[8].dimensions.kernel_size = 16; },
             Kernel1, Words{0x3E}},
        Case{"1024 input features",
             [](auto& c) { c.cnn_layers[8].dimensions.input_shape.feature_count = 1024; }, Kernel2,
             Words{0xFF, 0x03}},
        Case{"pooling 4 and 8, first destination layer 5",
             [](auto& c) {
                 // Pooling 4 has code 2 in bits 0 and 1, pooling 8 has code 3 in bits 2 and 3, and
                 // destination layer 5 takes the upper four bits: 5 << 4 | 3 << 2 | 2 = 0x5E.
                 c.cnn_layers[8].destinations[0].pooling = 4, c.cnn_layers[8].destinations[1].pooling = 8;
                 c.cnn_layers[8].destinations[0].layer = 5;
             },
             Neuron0, Words{0x5E}},
        Case{"pooling 6 and 0 encode like 1",
             [](auto& c) { c.cnn_layers[8].destinations[0].pooling = 6, c.cnn_layers[8].destinations[1].pooling = 0; },
             Neuron0, Words{0x00}},
        Case{"second destination layer 3 of layer 8", [](auto& c) { c.cnn_layers[8].destinations[1].layer = 3; },
             Neuron4, Words{0x83}},
        Case{"feature shifts 1023 and 1023, both enabled, monitored",
             [](auto& c) {
                 // Two shifts of ten set bits make 20 bits: sixteen fill two words and four go
                 // into the third. The two enables and the monitor flag add three more, which
                 // gives the seven set bits of 0x7F.
                 for (auto& d : c.cnn_layers[8].destinations) d.feature_shift = 1023, d.enable = true;
                 c.cnn_layers[8].monitor_enable = true;
             },
             Neuron0 + 1, Words{0xFF, 0xFF, 0x7F}},
        Case{"threshold high -1, low -32768",
             [](auto& c) { c.cnn_layers[8].threshold_high = -1, c.cnn_layers[8].threshold_low = -32768; }, Neuron7,
             Words{0xFF, 0xFF, 0x00, 0x80}},
        Case{"output 64 x 33, 1024 features, leak",
             [](auto& c) {
                 // Stored minus one, 64 becomes 63 and 33 becomes 32. The words are 63 << 2 =
                 // 0xFC, then 3 << 6 | 32 = 0xE0 with two bits of 1023, and 0xFF with its other
                 // eight.
                 c.cnn_layers[8].dimensions.output_shape = {1024, {64, 33}};
                 c.cnn_layers[8].leak_enable = true;
             },
             Kernel3, Words{0xFC, 0xE0, 0xFF}},
        Case{"leak timing {63, 0, 3}", [](auto& c) { c.factory_config.cnn_layers[8].leak = {63, 0, 3}; }, Bias4,
             Words{0xFF}},
        Case{"readout neurons clock 1, reset 0", [](auto& c) { allNeurons(c, 1, 0); }, Readout0,
             Words{0x41, 0x10, 0x04, 0x41, 0x10, 0x04, 0x41, 0x10, 0x04, 0x41, 0x10, 0x04}},
        Case{"readout neurons clock 0, reset 1", [](auto& c) { allNeurons(c, 0, 1); }, Readout0,
             Words{0x08, 0x82, 0x20, 0x08, 0x82, 0x20, 0x08, 0x82, 0x20, 0x08, 0x82, 0x20}},
        Case{"readout neurons all 7", [](auto& c) { allNeurons(c, 7, 7); }, Readout0, Words(12, 0xFF)},
        Case{"readout threshold 0x1234, p2s 2, bypass, scan",
             [](auto& c) {
                 // The threshold 0x1234 is split with its low byte first, 0x34 and then 0x12. The
                 // row therefore starts one register before Threshold1.
                 c.readout.threshold = 0x1234, c.readout.p2s_input_selection = 2, c.readout.bypass_enable = true;
                 c.debug_config.readout.readout_scan_en = true;
             },
             Threshold1 - 1, Words{0x34, 0x12, 0xB2}},
        Case{"two output channels", [](auto& c) { c.factory_config.out_num_channels = 2; }, IiConf0, Words{0x38}},
        Case{"four output channels", [](auto& c) { c.factory_config.out_num_channels = 4; }, IiConf0, Words{0x78}},
        Case{"input interface flags",
             [](auto& c) {
                 c.debug_config.input_interface.router_scan_chain_enable = true;
                 c.factory_config.io_pin_pull_down_enable = false, c.factory_config.decoder_delay = 7;
             },
             IiConf1, Words{0xF2}});
    // std::apply unpacks the tuple and the comma fold runs the rows in the order they are written,
    // which an ordinary loop cannot do over rows of different types.
    std::apply(
        [](const auto&... c) {
            (
                [&] {
                    // A new default configuration for each row keeps one row's change from
                    // reaching the next, so each golden word depends on a single change.
                    typename TypeParam::MirelConfiguration configuration;
                    c.change(configuration);
                    const Words words = sharedRegisters<TypeParam>(configuration);
                    // The bounds-checked at() turns a list that came out too short into an
                    // exception instead of a read past its end.
                    for (std::size_t k = 0; k < c.expected.size(); ++k)
                        EXPECT_EQ(words.at(c.first + k), c.expected[k]) << c.what << ", register " << c.first + k;
                }(),
                ...);
        },
        cases);
}

TYPED_TEST(CnnRegisters, FieldsOfTheRegisterMap)
{
    using T = TypeParam;
    using Layer = typename T::CnnLayerConfig;
    using LayerFactory = typename T::CnnLayerFactoryConfig;
    using LayerDebug = typename T::CnnLayerDebugConfig;
    using Events = typename T::InputEventList;
    // Register k of one block, as the translation writes it.
    const auto kernel = [](const Layer& l, std::size_t k) {
        // Each helper starts with an empty list and calls one converter, so k counts within that
        // block and not within the 47 shared registers.
        Events events;
        cnnLayerConfigToKernelEvent(l, LayerFactory{}, LayerDebug{}, 0, events);
        return cnn::registerData(events).at(k);
    };
    const auto bias = [](const Layer& l, std::size_t k) {
        Events events;
        cnnLayerConfigToBiasEvent(l, LayerFactory{}, LayerDebug{}, 0, events);
        return cnn::registerData(events).at(k);
    };
    // The layer number is a parameter here because the neuron block writes it into its fifth word.
    // With number 8 and a second destination of 2, that word is 0x82.
    const auto neuron = [](const Layer& l, std::size_t k, std::uint64_t index = 0) {
        Events events;
        cnnLayerConfigToNeuronEvent(l, LayerFactory{}, LayerDebug{}, index, events);
        return cnn::registerData(events).at(k);
    };
    // Unlike the other helpers, this one finds a register by the index stored in the write, so the
    // cases do not depend on the order in which the DVS block is emitted. The first match is
    // returned.
    const auto dvs = [](const typename T::DvsLayerConfig& layer, const typename T::DvsCoreFactoryConfig& core,
                        const typename T::DvsDebugConfig& debug, std::uint8_t index) {
        Events events;
        dvsLayerConfigToEvent(layer, core, debug, events);
        for (const auto& event : events)
            if (const auto& write = std::get<typename T::WriteRegisterValue>(event); write.index == index)
                return write.data;
        ADD_FAILURE() << "no DVS register " << +index;
        // Written with its type because the returns of a lambda without a declared result must
        // deduce the same type; a plain 0 would be an int.
        return std::uint16_t{0};
    };
    const auto interface = [](const typename T::FactoryConfig& factory, std::size_t k) {
        Events events;
        inputInterfaceConfigToEvent(typename T::IIDebugConfig{}, factory, events);
        return cnn::registerData(events).at(k);
    };
    const auto readout = [](const typename T::ReadoutConfig& config, std::size_t k) {
        Events events;
        readoutConfigToEvent(config, typename T::FactoryConfig{}, typename T::ReadoutDebugConfig{}, events);
        return cnn::registerData(events).at(k);
    };
    // This local struct hides the template of the same name above. std::function gives the rows a
    // common type, so they fit into a vector, and each value is computed only when the final loop
    // calls it.
    struct Case {
        const char* what;
        std::function<std::uint16_t()> value;
        std::uint16_t expected;
    };
    // Starts from a default layer, applies one change and returns the result, so a layer can be
    // built inside a single expression.
    const auto layer = [](const std::function<void(Layer&)>& change) {
        Layer config;
        change(config);
        return config;
    };
    // The count 1024 is stored as 1023, ten set bits that are spread over two registers. The
    // kernel and neuron blocks hold two of the bits in one word and eight in the next; the bias
    // block holds eight first and then two.
    const Layer wide = layer([](auto& c) { c.dimensions.output_shape.feature_count = 1024; });
    // The two ends of the signed 16-bit range: -32768 is 0x8000 and must give 0x00 then 0x80,
    // while 32767 is 0x7FFF and must give 0xFF then 0x7F.
    const Layer thresholds = layer([](auto& c) {
        c.threshold_low = -32768;
        c.threshold_high = 32767;
    });
    const typename T::FactoryConfig factory;
    const typename T::DvsDebugConfig debug;
    // The first row gives 3 << 6 | 5 << 3 | 3 = 0xEB. A kernel size of 0 gives the same word as
    // 16, since 0 - 1 leaves 15 in the four bits of the field. Rows that shift or mask the result
    // pick one field out of a shared register and ignore its neighbours.
    const std::vector<Case> cases = {
        {"padding (3, 5), stride x 8",
         [&] { return kernel(layer([](auto& c) { c.dimensions.padding = {3, 5}, c.dimensions.stride.x = 8; }), 0); },
         0xEB},
        {"stride y 2, kernel 3",
         [&] { return kernel(layer([](auto& c) { c.dimensions.stride.y = 2, c.dimensions.kernel_size = 3; }), 1); },
         0x09},
        {"stride 3 as 1", [&] { return kernel(layer([](auto& c) { c.dimensions.stride.x = 3; }), 0); }, 0},
        {"kernel 16", [&] { return kernel(layer([](auto& c) { c.dimensions.kernel_size = 16; }), 1); }, 15 << 2},
        {"kernel 0 as 16", [&] { return kernel(layer([](auto& c) { c.dimensions.kernel_size = 0; }), 1); }, 15 << 2},
        {"1024 features: Kernel4", [&] { return static_cast<std::uint16_t>(kernel(wide, 4) >> 6); }, 3},
        {"1024 features: Kernel5", [&] { return kernel(wide, 5); }, 0xFF},
        {"1024 features: Bias2", [&] { return bias(wide, 2); }, 0xFF},
        {"1024 features: Bias3", [&] { return static_cast<std::uint16_t>(bias(wide, 3) & 3); }, 3},
        {"1024 features: Neuron5", [&] { return static_cast<std::uint16_t>(neuron(wide, 5) >> 6); }, 3},
        {"1024 features: Neuron6", [&] { return neuron(wide, 6); }, 0xFF},
        {"layer 8, second destination to 2",
         [&] { return neuron(layer([](auto& c) { c.destinations[1].layer = 2; }), 4, 8); }, 0x82},
        {"feature shifts 1023 and 1023",
         [&] {
             const auto c = layer([](auto& l) { l.destinations[0].feature_shift = l.destinations[1].feature_shift = 1023; });
             return static_cast<std::uint16_t>(neuron(c, 1) << 8 | neuron(c, 2));
         },
         0xFFFF},
        {"threshold low -32768: Neuron9", [&] { return neuron(thresholds, 9); }, 0x00},
        {"threshold low -32768: Neuron10", [&] { return neuron(thresholds, 10); }, 0x80},
        {"threshold high 32767: Neuron7", [&] { return neuron(thresholds, 7); }, 0xFF},
        {"threshold high 32767: Neuron8", [&] { return neuron(thresholds, 8); }, 0x7F},
        {"all channels on",
         [&] {
             // The mask keeps the lowest three bits, so the other fields of this register do not
             // affect the result.
             return static_cast<std::uint16_t>(dvs(typename T::DvsLayerConfig{false, false, {}, false, true},
                                                   typename T::DvsCoreFactoryConfig{}, debug, 0) &
                                               7);
         },
         0},
        {"DvsConf2", [&] { return dvs({}, {}, debug, 6); }, 0xA9},
        {"start-up enables and current out 1 of 30",
         [&] {
             typename T::DvsCoreFactoryConfig core;
             // The current 30 is 0x1E, and the expected 0x9E is that value with the top bit set as
             // well.
             core.current_out1 = 30;
             return dvs({}, core, debug, 12);
         },
         0x9E},
        {"DVS pooling 4 in SnsConf1, 2 in SampConf0",
         [&] {
             typename T::DvsLayerConfig layer;
             layer.pooling = {2, 4};
             // Packs three registers into one number so that a single comparison covers them.
             // Pooling 4 has code 2, read from the top bits of register 9, and pooling 2 has code
             // 1 in register 1. Register 2 must stay 0, which gives 0x0210.
             return static_cast<std::uint16_t>(dvs(layer, {}, debug, 9) >> 5 << 8 | dvs(layer, {}, debug, 1) << 4 |
                                               dvs(layer, {}, debug, 2));
         },
         0x0210},
        {"one output channel", [&] { return static_cast<std::uint16_t>(interface(factory, 0) >> 5); }, 0},
        {"three output channels",
         [&] {
             typename T::FactoryConfig three;
             // Three channels are stored as 2, which the shift by five brings down from the upper
             // bits of the first interface word.
             three.out_num_channels = 3;
             return static_cast<std::uint16_t>(interface(three, 0) >> 5);
         },
         2},
        {"readout threshold 0x1234",
         [&] {
             const typename T::ReadoutConfig config{0x1234};
             // Words 0 to 11 of the readout block hold the neuron delays, so the threshold follows
             // at 12 with its low byte and at 13 with its high byte.
             return static_cast<std::uint16_t>(readout(config, 13) << 8 | readout(config, 12));
         },
         0x1234},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value(), c.expected) << c.what;
}

TYPED_TEST(CnnRegisters, ReadoutNeuronDelaysFormOneBitStream)
{
    using T = TypeParam;
    typename T::FactoryConfig factory;
    // Each neuron takes six bits, the clock delay in the lower three and the reset delay above it,
    // so sixteen neurons fill 96 bits or twelve words. With 7 and 0 the stream is three ones and
    // three zeros in turn, read from the lowest bit: 0xC7, 0x71, 0x1C, and then the same again.
    for (auto& neuron : factory.neurons) neuron = typename T::NeuronConfig{7, 0};
    typename T::InputEventList events;
    readoutConfigToEvent(typename T::ReadoutConfig{}, factory, typename T::ReadoutDebugConfig{}, events);
    const auto data = cnn::registerData(events);
    EXPECT_EQ(std::vector<std::uint16_t>(data.begin(), data.begin() + 12),
              (std::vector<std::uint16_t>{0xC7, 0x71, 0x1C, 0xC7, 0x71, 0x1C, 0xC7, 0x71, 0x1C, 0xC7, 0x71, 0x1C}));

    // Different neighbours show the order of the neurons as well. Neuron 0 holds (0, 1), which is
    // 8, and neuron 1 holds (1, 2), which is 17; 8 | 17 << 6 is 0x448, so the first word is 0x48.
    // The delays repeat after eight neurons, so the words repeat after six.
    for (std::uint8_t i = 0; i < 16; ++i)
        factory.neurons[i] = typename T::NeuronConfig{std::uint8_t(i % 8), std::uint8_t((i + 1) % 8)};
    // The converter appends, so without this the first twelve words would still be those of the
    // run above.
    events.clear();
    readoutConfigToEvent(typename T::ReadoutConfig{}, factory, typename T::ReadoutDebugConfig{}, events);
    const auto mixed = cnn::registerData(events);
    EXPECT_EQ(std::vector<std::uint16_t>(mixed.begin(), mixed.begin() + 12),
              (std::vector<std::uint16_t>{0x48, 0xA4, 0x8D, 0x6C, 0xED, 0x1F, 0x48, 0xA4, 0x8D, 0x6C, 0xED, 0x1F}));
}

TYPED_TEST(CnnRegisters, NoRegisterEverHoldsMoreThanEightBits)
{
    using T = TypeParam;
    // The fixed seed gives the same sequence on each run, so a failing round can be reproduced.
    std::mt19937 engine(20240611);
    for (int round = 0; round < 200; ++round) {
        typename T::MirelConfiguration configuration;
        // The random values ignore the valid ranges, so the bound must come from how the
        // translation packs its fields and not from well-formed input.
        cnn::randomize(configuration, engine);
        // The whole-chip translation is used here, and std::get_if passes over events that are not
        // register writes. The data member is 16 bits wide, so a field that spilled over its
        // register would show as a value above 0xFF. The assertion ends the test at the first such
        // write, and the unary plus prints the small integers as numbers.
        for (const auto& event : T::translate(configuration))
            if (const auto* write = std::get_if<typename T::WriteRegisterValue>(&event))
                ASSERT_LE(write->data, 0xFF) << "layer " << +write->layer << " type " << +write->type << " index "
                                             << +write->index;
    }
}
