#include "mirel2b/EventCodec.hpp"

#include <stdexcept>
#include <string>
#include <type_traits>

#include "chip/cnn/InputWords.hpp"

namespace mirel2b::event {

// ---- replies ---------------------------------------------------------------------------

OutputEvent decodeContextSensitiveEvent(const ContextSensitiveEvent& reply, const InputEvent& request)
{
    return chip::cnn::decodeContextSensitiveEvent<OutputWordTraits>(reply, request);
}

OutputEvent decodeContextSensitiveEventAsReadoutEvent(const ContextSensitiveEvent& reply)
{
    return chip::cnn::decodeContextSensitiveEventAsReadoutEvent<OutputWordTraits>(reply);
}

namespace {

namespace words = chip::cnn::words;

// mirel2b's input-interface words: lock words whose bit 11 clears the pointer lock, bit
// 12 the command lock and bit 13 the memory and register enables (bit 14 always set).
// The last data word under a router pointer that changes next is framed by the pointer
// lock cleared alone. Bits 6-9 of an asynchronous command are its target: 10 the DVS
// filter's cells, 12 the router input, 14 the sensor pixels, any other a layer's memories
// by its operation (bits 3-5). A router pointer never names the DVS input's layer 13.
struct Mirel2bWords {
    using InputEvent = event::InputEvent;

    static constexpr std::uint64_t clearPointerLock = 1u << 11;
    static constexpr std::uint64_t clearCommandLock = 1u << 12;
    static constexpr std::uint64_t eventExit1 = EVENT_EXIT_CMD_1;
    static constexpr std::uint64_t eventExit2 = EVENT_EXIT_CMD_2;
    static constexpr std::uint64_t regMemExit = REG_MEM_EXIT_CMD;
    static constexpr bool framesPointerChanges = true;
    static constexpr std::uint64_t pointerExit = POINTER_EXIT_CMD;
    static constexpr unsigned biasReadAddressBits = 10;

    static constexpr unsigned routerTarget = 12;
    static constexpr unsigned sensorTarget = 14;
    static constexpr unsigned filterTarget = 10;

    static void checkRouterEvent(const RouterEvent& e)
    {
        util::bits::checkFits(e.layer, 4, "RouterEvent", "layer");
        // A router pointer to layer 13 is the DVS input's: the run would be read as DVS events.
        if (e.layer == words::DVS_INPUT_LAYER)
            throw std::invalid_argument("RouterEvent.layer = 13 is the DVS input's pointer, not a router destination");
        util::bits::checkFits(e.feature, 10, "RouterEvent", "feature");
    }

    // The same tests for a batch's runs, without a branch: the largest layers, and the
    // DVS input's router layer below the largest.
    static constexpr std::uint8_t largestRouterLayer = 15;
    static constexpr std::uint8_t largestMemoryLayer = CNN_LAYER_COUNT - 1;
    static constexpr std::uint8_t largestRegisterLayer = 15;
    static constexpr int routerLayerHole = words::DVS_INPUT_LAYER;
    static constexpr std::uint64_t registerLayerHole(std::uint8_t) { return 0; }

    static void checkMemoryLayer(std::uint8_t layer, const char* record)
    {
        if (layer >= CNN_LAYER_COUNT) [[unlikely]]
            refuseMemoryLayer(layer, record);
    }

    // Made out of line, only for an event that is refused: the check runs for every event.
    [[noreturn, gnu::cold, gnu::noinline]] static void refuseMemoryLayer(std::uint8_t layer, const char* record)
    {
        throw std::invalid_argument(std::string(record) + ".layer = " + std::to_string(+layer) +
                                    " names no layer with memories (0 to " + std::to_string(CNN_LAYER_COUNT - 1) + ")");
    }

    static void checkRegisterLayer(std::uint8_t layer, const char* record)
    {
        util::bits::checkFits(layer, 4, record, "layer");
    }

    static constexpr words::RunKind runOf(std::uint64_t command)
    {
        switch (words::field(command, 6, 4)) {
        case filterTarget: return words::RunKind::own;
        case sensorTarget: return words::RunKind::sensor;
        case routerTarget: return words::RunKind::router;
        // Operations 2 and 3 name no event kind.
        default: return words::memoryRunOf(static_cast<unsigned>(words::field(command, 3, 3)));
        }
    }

    static constexpr bool opensDvsRun(std::uint64_t pointer) { return words::field(pointer, 10, 4) == words::DVS_INPUT_LAYER; }
    static constexpr bool endsSyncSequence(std::uint64_t command) { return command == REG_MEM_EXIT_CMD; }

    static constexpr words::ParseTexts texts = words::parseTexts({
        .routerClosingLock =
            "Expected clear pointer lock and clear command lock both = 0 word when parsing RouterEvent\n",
        .dvsClosingLock = "Expected clear pointer lock and clear command lock both = 0 word when parsing DvsEvent\n",
        .sensorClosing =
            "Expected clear pointer lock and clear command lock both = 0 word when parsing sensor config event\n",
        .syncSelector = "Expected a synchronous readwrite event or a clear mem_en reg_en event when parsing "
                        "synchronous events\n",
    });

    // The DVS filter's cells: runs of writes or reads, a pointer (the cell) and a data word
    // per event until the last pointer, like a layer's memories.
    template <class E>
    static void checkOwn(const E& e)
    {
        static_assert(std::is_same_v<E, WriteFilterValue> || std::is_same_v<E, ReadFilterValue>,
                      "every input event has its fields checked");
        constexpr const char* record = std::is_same_v<E, WriteFilterValue> ? "WriteFilterValue" : "ReadFilterValue";
        util::bits::checkFits(e.x, 7, record, "x");
        util::bits::checkFits(e.y, 7, record, "y");
    }

    template <class E>
    static void limitOwn(const E& e, util::bytes::Limits& limits)
    {
        limits.limit(e.x, 127);
        limits.limit(e.y, 127);
    }

    template <class E, class Out>
    static void encodeOwn(const E& e, bool first, bool last, Out& out)
    {
        static_assert(std::is_same_v<E, WriteFilterValue> || std::is_same_v<E, ReadFilterValue>,
                      "every input event has its words");
        std::uint64_t data = 0;
        if constexpr (std::is_same_v<E, WriteFilterValue>) data = e.data;
        words::encodePair(std::is_same_v<E, WriteFilterValue> ? FILTER_WRITE_CMD : FILTER_READ_CMD,
                          words::put(e.y, 7, 7) | words::put(e.x, 0, 7), data, first, last, out);
    }

    static void decodeOwn(WordIterator& position, const WordIterator& end, InputEventInserter& out)
    {
        const auto cell = [](std::uint64_t pointer) {
            return std::pair{static_cast<std::uint8_t>(words::field(pointer, 0, 7)),
                             static_cast<std::uint8_t>(words::field(pointer, 7, 7))};
        };
        if (words::field(*position, 3, 3) == 1) {
            words::decodePairs<InputEvent>(position, end, out, "filter write", [&](std::uint64_t pointer, std::uint64_t data) {
                const auto [x, y] = cell(pointer);
                return InputEvent{WriteFilterValue{x, y, static_cast<std::uint16_t>(words::field(data, 0, 16))}};
            });
        } else {
            words::decodePairs<InputEvent>(position, end, out, "filter read", [&](std::uint64_t pointer, std::uint64_t) {
                const auto [x, y] = cell(pointer);
                return InputEvent{ReadFilterValue{x, y}};
            });
        }
    }
};

static_assert(words::kindOf(words::ROUTER_EVENT_CMD) == words::asyncCommandWord &&
              words::field(words::ROUTER_EVENT_CMD, 6, 4) == Mirel2bWords::routerTarget);
static_assert(words::kindOf(words::SENSOR_CONFIG_CMD) == words::asyncCommandWord &&
              words::field(words::SENSOR_CONFIG_CMD, 6, 4) == Mirel2bWords::sensorTarget);
static_assert(words::field(FILTER_WRITE_CMD, 6, 4) == Mirel2bWords::filterTarget &&
              words::field(FILTER_WRITE_CMD, 3, 3) == 1);
static_assert(words::field(FILTER_READ_CMD, 6, 4) == Mirel2bWords::filterTarget &&
              words::field(FILTER_READ_CMD, 3, 3) == 0);
static_assert(words::kindOf(words::EXTERNAL_DVS_LAYER_POINTER) == words::pointerWord &&
              words::field(words::EXTERNAL_DVS_LAYER_POINTER, 10, 4) == words::DVS_INPUT_LAYER);
static_assert(words::bothLocksCleared<Mirel2bWords>(EVENT_EXIT_CMD_1) &&
              words::onlyPointerLockCleared<Mirel2bWords>(POINTER_EXIT_CMD) &&
              !words::anyLockCleared<Mirel2bWords>(EVENT_EXIT_CMD_2) &&
              !words::anyLockCleared<Mirel2bWords>(REG_MEM_EXIT_CMD));

} // namespace

Words encodeInputInterfaceEvents(const InputEvents& events) { return words::encodeEvents<Mirel2bWords>(events); }

Words encodeCheckedInputInterfaceEvents(const InputEvents& events)
{
    return words::encodeEvents<Mirel2bWords, false>(events);
}

InputEvents decodeInputInterfaceEvents(const Words& words) { return words::decodeEvents<Mirel2bWords>(words); }

} // namespace mirel2b::event
