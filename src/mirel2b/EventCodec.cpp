#include "mirel2b/EventCodec.hpp"

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "util/BitField.hpp"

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

// ---- words -----------------------------------------------------------------------------

enum WordKind : unsigned {
    dataWord = 0,
    pointerWord = 1,
    asyncCommandWord = 2,
    syncDataWord = 4,
    syncAddressWord = 5,
    syncCommandWord = 6,
    lockWord = 7,
};

constexpr std::uint64_t kindBits(unsigned kind) { return std::uint64_t{kind} << 17; }
constexpr unsigned kindOf(std::uint64_t word) { return static_cast<unsigned>((word >> 17) & 7); }

constexpr std::uint64_t field(std::uint64_t word, unsigned low, unsigned count)
{
    return util::bits::extract(word, low, count);
}

// Values reach here checked against their fields (checkFields).
constexpr std::uint64_t put(std::uint64_t value, unsigned low, unsigned count)
{
    return util::bits::insert(0, value, low, count);
}

constexpr std::uint64_t clearPointerLock = 1u << 11;
constexpr std::uint64_t clearCommandLock = 1u << 12;
constexpr std::uint64_t lastOfRun = std::uint64_t{1} << 16;

constexpr bool bothLocksCleared(std::uint64_t lock)
{
    return (lock & (clearPointerLock | clearCommandLock)) == (clearPointerLock | clearCommandLock);
}
constexpr bool anyLockCleared(std::uint64_t lock) { return (lock & (clearPointerLock | clearCommandLock)) != 0; }
// POINTER_EXIT_CMD: the pointer lock cleared, the command lock kept.
constexpr bool onlyPointerLockCleared(std::uint64_t lock)
{
    return (lock & (clearPointerLock | clearCommandLock)) == clearPointerLock;
}

constexpr unsigned dvsLayer = 13;
constexpr unsigned routerTarget = 12;
constexpr unsigned sensorTarget = 14;
constexpr unsigned filterTarget = 10;

// Operations of the commands of neuron, weight and bias runs.
constexpr unsigned neuronWrite = 0, neuronRead = 1, weightWrite = 4, weightRead = 5, biasWrite = 6, biasRead = 7;

static_assert(kindOf(ROUTER_EVENT_CMD) == asyncCommandWord && field(ROUTER_EVENT_CMD, 6, 4) == routerTarget);
static_assert(kindOf(SENSOR_CONFIG_CMD) == asyncCommandWord && field(SENSOR_CONFIG_CMD, 6, 4) == sensorTarget);
static_assert(field(FILTER_WRITE_CMD, 6, 4) == filterTarget && field(FILTER_WRITE_CMD, 3, 3) == 1);
static_assert(field(FILTER_READ_CMD, 6, 4) == filterTarget && field(FILTER_READ_CMD, 3, 3) == 0);
static_assert(kindOf(EXTERNAL_DVS_LAYER_POINTER) == pointerWord && field(EXTERNAL_DVS_LAYER_POINTER, 10, 4) == dvsLayer);
static_assert(bothLocksCleared(EVENT_EXIT_CMD_1) && onlyPointerLockCleared(POINTER_EXIT_CMD) &&
              !anyLockCleared(EVENT_EXIT_CMD_2) && !anyLockCleared(REG_MEM_EXIT_CMD));

// ---- field checks ------------------------------------------------------------------------

template <class E>
constexpr bool layerInCommand =
    std::is_same_v<E, WriteNeuronValue> || std::is_same_v<E, ReadNeuronValue> || std::is_same_v<E, WriteWeightValue> ||
    std::is_same_v<E, ReadWeightValue> || std::is_same_v<E, WriteBiasValue> || std::is_same_v<E, ReadBiasValue>;

template <class E>
constexpr const char* recordName()
{
    if constexpr (std::is_same_v<E, RouterEvent>) return "RouterEvent";
    else if constexpr (std::is_same_v<E, DvsEvent>) return "DvsEvent";
    else if constexpr (std::is_same_v<E, KillSensorPixel>) return "KillSensorPixel";
    else if constexpr (std::is_same_v<E, ResetSensorPixel>) return "ResetSensorPixel";
    else if constexpr (std::is_same_v<E, WriteNeuronValue>) return "WriteNeuronValue";
    else if constexpr (std::is_same_v<E, ReadNeuronValue>) return "ReadNeuronValue";
    else if constexpr (std::is_same_v<E, WriteWeightValue>) return "WriteWeightValue";
    else if constexpr (std::is_same_v<E, ReadWeightValue>) return "ReadWeightValue";
    else if constexpr (std::is_same_v<E, WriteBiasValue>) return "WriteBiasValue";
    else if constexpr (std::is_same_v<E, ReadBiasValue>) return "ReadBiasValue";
    else if constexpr (std::is_same_v<E, WriteRegisterValue>) return "WriteRegisterValue";
    else if constexpr (std::is_same_v<E, ReadRegisterValue>) return "ReadRegisterValue";
    else if constexpr (std::is_same_v<E, WriteMemoryValue>) return "WriteMemoryValue";
    else if constexpr (std::is_same_v<E, ReadMemoryValue>) return "ReadMemoryValue";
    else if constexpr (std::is_same_v<E, WriteFilterValue>) return "WriteFilterValue";
    else return "ReadFilterValue";
}

// Every member against the field it goes into: nothing is ever cut into another field
// or sent as another command.
template <class E>
void checkFields(const E& e)
{
    using util::bits::checkFits;
    constexpr const char* record = recordName<E>();
    if constexpr (std::is_same_v<E, RouterEvent>) {
        checkFits(e.layer, 4, record, "layer");
        // A router pointer to layer 13 is the DVS input's: the run would be read as DVS events.
        if (e.layer == dvsLayer)
            throw std::invalid_argument(std::string(record) + ".layer = 13 is the DVS input's pointer, not a router "
                                                              "destination");
        checkFits(e.feature, 10, record, "feature");
        checkFits(e.y, 7, record, "y");
        checkFits(e.x, 7, record, "x");
    } else if constexpr (std::is_same_v<E, DvsEvent>) {
        // p, y and x fill their fields whole; the timestamp is not sent.
    } else if constexpr (std::is_same_v<E, KillSensorPixel> || std::is_same_v<E, ResetSensorPixel>) {
        checkFits(e.y, 7, record, "y");
        checkFits(e.x, 7, record, "x");
    } else if constexpr (layerInCommand<E>) {
        if (e.layer >= CNN_LAYER_COUNT)
            throw std::invalid_argument(std::string(record) + ".layer = " + std::to_string(+e.layer) +
                                        " names no layer with memories (0 to " +
                                        std::to_string(CNN_LAYER_COUNT - 1) + ")");
        constexpr bool bias = std::is_same_v<E, WriteBiasValue> || std::is_same_v<E, ReadBiasValue>;
        checkFits(e.address, bias ? 10 : 16, record, "address");
        if constexpr (std::is_same_v<E, ReadNeuronValue> || std::is_same_v<E, ReadBiasValue>)
            checkFits(e.monitor_tag, 5, record, "monitor_tag");
    } else if constexpr (std::is_same_v<E, WriteRegisterValue> || std::is_same_v<E, ReadRegisterValue>) {
        checkFits(e.layer, 4, record, "layer");
        checkFits(e.type, 2, record, "type");
        checkFits(e.index, 4, record, "index");
        if constexpr (std::is_same_v<E, WriteRegisterValue>) checkFits(e.data, 8, record, "data");
    } else if constexpr (std::is_same_v<E, WriteMemoryValue> || std::is_same_v<E, ReadMemoryValue>) {
        checkFits(e.dataSel, 2, record, "dataSel");
        checkFits(e.id, 2, record, "id");
        checkFits(e.layer, 4, record, "layer");
        checkFits(e.type, 2, record, "type");
        checkFits(e.address, 13, record, "address");
        if constexpr (std::is_same_v<E, WriteMemoryValue>) checkFits(e.data, 9, record, "data");
    } else {
        static_assert(std::is_same_v<E, WriteFilterValue> || std::is_same_v<E, ReadFilterValue>,
                      "every input event has its fields checked");
        checkFits(e.x, 7, record, "x");
        checkFits(e.y, 7, record, "y");
    }
}

// ---- encoding ----------------------------------------------------------------------------

// The most words one event appends: a command, a pointer, a lock, its data and a lock.
constexpr std::size_t maxWordsPerEvent = 5;

std::uint64_t asyncCommand(unsigned target, unsigned operation)
{
    return kindBits(asyncCommandWord) | put(target, 6, 4) | put(operation, 3, 3);
}

std::uint64_t registerCommand(std::uint8_t layer, std::uint8_t type, std::uint8_t index)
{
    return kindBits(syncCommandWord) | put(layer, 6, 4) | put(type, 4, 2) | put(index, 0, 4);
}

std::uint64_t memoryCommand(std::uint8_t dataSel, std::uint8_t id, std::uint8_t layer, std::uint8_t type, bool read)
{
    return kindBits(syncCommandWord) | std::uint64_t{1} << 16 | put(dataSel, 14, 2) | put(id, 11, 2) |
           (read ? std::uint64_t{1} << 10 : 0) | put(layer, 6, 4) | put(type, 4, 2);
}

template <class E>
const E& as(const InputEvent& event)
{
    return *std::get_if<E>(&event);
}

// Whether `next`, an event of the same alternative, continues the run of `current`:
// runs that state their layer once end where it changes.
template <class E>
bool continuesRun(const E& current, const E& next)
{
    if constexpr (layerInCommand<E>) return current.layer == next.layer;
    else return true;
}

// The data word of a run closed by lock words: both locks cleared before the run's last
// data word, the pointer lock alone before the last one under a router pointer.
inline void framedData(std::uint64_t data, bool last, bool pointerChangesAfter, Words& out)
{
    if (last) out.push_back(EVENT_EXIT_CMD_1);
    else if (pointerChangesAfter) out.push_back(POINTER_EXIT_CMD);
    out.push_back(data);
    if (last || pointerChangesAfter) out.push_back(EVENT_EXIT_CMD_2);
}

template <class E>
void encodeEvent(const E& e, const E* next, bool first, bool pointerNeeded, Words& out)
{
    const bool last = next == nullptr;
    if constexpr (std::is_same_v<E, RouterEvent>) {
        if (first) out.push_back(ROUTER_EVENT_CMD);
        if (pointerNeeded) out.push_back(kindBits(pointerWord) | put(e.layer, 10, 4) | put(e.feature, 0, 10));
        const bool changes = !last && (next->layer != e.layer || next->feature != e.feature);
        framedData(put(e.y, 7, 7) | put(e.x, 0, 7), last, changes, out);
    } else if constexpr (std::is_same_v<E, DvsEvent>) {
        if (first) {
            out.push_back(DVS_EVENT_CMD);
            out.push_back(EXTERNAL_DVS_LAYER_POINTER);
        }
        framedData(put(e.p, 16, 1) | put(e.y, 8, 8) | put(e.x, 0, 8), last, false, out);
    } else if constexpr (std::is_same_v<E, KillSensorPixel> || std::is_same_v<E, ResetSensorPixel>) {
        if (first) out.push_back(SENSOR_CONFIG_CMD);
        const std::uint64_t reset = std::is_same_v<E, ResetSensorPixel> ? std::uint64_t{1} << 14 : 0;
        framedData(reset | put(e.y, 7, 7) | put(e.x, 0, 7), last, false, out);
    } else if constexpr (layerInCommand<E>) {
        constexpr unsigned operation = std::is_same_v<E, WriteNeuronValue>   ? neuronWrite
                                       : std::is_same_v<E, ReadNeuronValue>  ? neuronRead
                                       : std::is_same_v<E, WriteWeightValue> ? weightWrite
                                       : std::is_same_v<E, ReadWeightValue>  ? weightRead
                                       : std::is_same_v<E, WriteBiasValue>   ? biasWrite
                                                                             : biasRead;
        constexpr bool bias = std::is_same_v<E, WriteBiasValue> || std::is_same_v<E, ReadBiasValue>;
        if (first) out.push_back(asyncCommand(e.layer, operation));
        out.push_back(kindBits(pointerWord) | (last ? lastOfRun : 0) | put(e.address, 0, bias ? 10 : 16));
        if constexpr (std::is_same_v<E, WriteNeuronValue>)
            out.push_back(put(e.kill, 16, 1) | put(static_cast<std::uint16_t>(e.neuron_state), 0, 16));
        else if constexpr (std::is_same_v<E, WriteBiasValue>)
            out.push_back(put(e.kill, 16, 1) | put(static_cast<std::uint16_t>(e.bias), 0, 16));
        else if constexpr (std::is_same_v<E, WriteWeightValue>)
            out.push_back(put(e.kill, 8, 1) | put(static_cast<std::uint8_t>(e.weight), 0, 8));
        else if constexpr (std::is_same_v<E, ReadWeightValue>) out.push_back(put(e.monitor_tag, 0, 8));
        else out.push_back(put(e.monitor_tag, 0, 5));
    } else if constexpr (std::is_same_v<E, WriteRegisterValue> || std::is_same_v<E, ReadRegisterValue>) {
        out.push_back(registerCommand(e.layer, e.type, e.index));
        if constexpr (std::is_same_v<E, WriteRegisterValue>) out.push_back(kindBits(syncDataWord) | put(e.data, 0, 8));
        if (last) out.push_back(REG_MEM_EXIT_CMD);
    } else if constexpr (std::is_same_v<E, WriteMemoryValue> || std::is_same_v<E, ReadMemoryValue>) {
        constexpr bool read = std::is_same_v<E, ReadMemoryValue>;
        out.push_back(memoryCommand(e.dataSel, e.id, e.layer, e.type, read));
        out.push_back(kindBits(syncAddressWord) | put(e.address, 0, 13));
        if constexpr (!read) out.push_back(kindBits(syncDataWord) | put(e.data, 0, 9));
        if (last) out.push_back(REG_MEM_EXIT_CMD);
    } else {
        static_assert(std::is_same_v<E, WriteFilterValue> || std::is_same_v<E, ReadFilterValue>,
                      "every input event has its words");
        if (first) out.push_back(std::is_same_v<E, WriteFilterValue> ? FILTER_WRITE_CMD : FILTER_READ_CMD);
        out.push_back(kindBits(pointerWord) | (last ? lastOfRun : 0) | put(e.y, 7, 7) | put(e.x, 0, 7));
        if constexpr (std::is_same_v<E, WriteFilterValue>) out.push_back(e.data);
        else out.push_back(0);
    }
}

// Encodes the run that starts at `begin` and returns the first event after it.
template <class E>
const InputEvent* encodeRun(const InputEvent* begin, const InputEvent* end, Words& out)
{
    const InputEvent* current = begin;
    bool pointerNeeded = true;
    for (;;) {
        const E& e = as<E>(*current);
        checkFields(e);
        const InputEvent* following = current + 1;
        const E* next = nullptr;
        if (following != end && std::holds_alternative<E>(*following) && continuesRun(e, as<E>(*following)))
            next = &as<E>(*following);
        encodeEvent(e, next, current == begin, pointerNeeded, out);
        if constexpr (std::is_same_v<E, RouterEvent>)
            pointerNeeded = next != nullptr && (next->layer != e.layer || next->feature != e.feature);
        else pointerNeeded = false;
        current = following;
        if (next == nullptr) return current;
    }
}

using RunEncoder = const InputEvent* (*)(const InputEvent*, const InputEvent*, Words&);

template <std::size_t... I>
constexpr std::array<RunEncoder, sizeof...(I)> runEncoders(std::index_sequence<I...>)
{
    return {&encodeRun<std::variant_alternative_t<I, InputEvent>>...};
}

constexpr auto alternatives = std::make_index_sequence<std::variant_size_v<InputEvent>>();
constexpr auto encoders = runEncoders(alternatives);

std::size_t alternativeOf(const InputEvent& event)
{
    if (event.valueless_by_exception()) throw std::bad_variant_access();
    return event.index();
}

} // namespace

Words encodeInputInterfaceEvents(const InputEvents& events)
{
    // Room for the most words, untouched until written. Each event is checked as it is
    // reached, while it is in the cache: a refusal leaves with the words, so a batch gives
    // all its words or none.
    Words words;
    words.reserve(events.size() * maxWordsPerEvent);
    const InputEvent* current = events.data();
    const InputEvent* const end = current + events.size();
    while (current != end) current = encoders[alternativeOf(*current)](current, end, words);
    return words;
}

// ---- parsing -------------------------------------------------------------------------------

namespace {

[[noreturn]] void fail(const char* text) { throw std::runtime_error(text); }

// Moves to the next word, which must exist.
void step(WordIterator& position, const WordIterator& end, const char* endText)
{
    ++position;
    if (position == end) fail(endText);
}

// The texts of one framed parser (router or DVS).
struct FramedTexts {
    const char* end;
    const char* pointer;     // the first word is neither pointer nor lock
    const char* runData;     // a word of another kind inside the run
    const char* runLock;     // a lock word inside the run without both locks cleared
    const char* lastData;    // the word after the lock must be data
    const char* closingLock; // the closing word must clear neither lock
};

constexpr FramedTexts routerTexts{
    "Unexpected end of events stream when parsing router event\n",
    "Expected pointer word when parsing RouterEvent\n",
    "Expected data word\n",
    "Expected clear pointer lock and clear command lock both = 1 word when parsing RouterEvent\n",
    "Expected data word when parsing RouterEvent\n",
    "Expected clear pointer lock and clear command lock both = 0 word when parsing RouterEvent\n",
};

constexpr FramedTexts dvsTexts{
    "Unexpected end of events stream when parsing DVS event\n",
    "Expected pointer word when parsing DVS event\n",
    "Expected data word when parsing DVS event\n",
    "Expected clear pointer lock and clear command lock both = 1 word when parsing DVS event\n",
    "Expected data word when parsing DvsEvent\n",
    "Expected clear pointer lock and clear command lock both = 0 word when parsing DvsEvent\n",
};

RouterEvent routerEvent(std::uint8_t layer, std::uint16_t feature, std::uint64_t data)
{
    return RouterEvent{layer, feature, static_cast<std::uint8_t>(field(data, 7, 7)),
                       static_cast<std::uint8_t>(field(data, 0, 7))};
}

DvsEvent dvsEvent(std::uint64_t data)
{
    return DvsEvent{field(data, 16, 1) != 0, static_cast<std::uint8_t>(field(data, 8, 8)),
                    static_cast<std::uint8_t>(field(data, 0, 8)), 0};
}

// Router and DVS runs: pointer words (a DVS run accepts only the DVS input's), data
// words, then a lock word with both locks cleared, the last data word and the closing
// lock. Inside a router run, the pointer lock cleared alone announces the last data word
// under the current pointer, closed like the run's last.
template <bool dvs>
void decodeFramedRun(WordIterator& position, const WordIterator& end, InputEventInserter& out)
{
    const FramedTexts& texts = dvs ? dvsTexts : routerTexts;
    std::uint8_t layer = 0;
    std::uint16_t feature = 0;
    const auto append = [&](std::uint64_t data) {
        if constexpr (dvs) *out++ = dvsEvent(data);
        else *out++ = routerEvent(layer, feature, data);
    };
    // The data word after a lock word and the closing word after it; returns the data word.
    const auto lockedData = [&]() {
        step(position, end, texts.end);
        const std::uint64_t data = *position;
        if (kindOf(data) != dataWord) fail(texts.lastData);
        step(position, end, texts.end);
        const std::uint64_t closing = *position;
        if (kindOf(closing) == lockWord && anyLockCleared(closing)) fail(texts.closingLock);
        return data;
    };
    if (position == end) fail(texts.end);
    for (;;) {
        // A pointer, or the run's final lock.
        std::uint64_t word = *position;
        if (kindOf(word) == pointerWord) {
            if constexpr (dvs) {
                if (field(word, 10, 4) != dvsLayer) fail("Expected pointer word to DVS layer when parsing DVS event\n");
            } else {
                layer = static_cast<std::uint8_t>(field(word, 10, 4));
                feature = static_cast<std::uint16_t>(field(word, 0, 10));
            }
            step(position, end, texts.end);
            // Data words until the next pointer or a lock.
            for (;;) {
                word = *position;
                const unsigned kind = kindOf(word);
                if (kind == dataWord) {
                    append(word);
                    step(position, end, texts.end);
                } else if (kind == pointerWord || (kind == lockWord && bothLocksCleared(word))) {
                    break;
                } else if (!dvs && kind == lockWord && onlyPointerLockCleared(word)) {
                    append(lockedData());
                    step(position, end, texts.end);
                } else {
                    fail(kind == lockWord ? texts.runLock : texts.runData);
                }
            }
            if (kindOf(word) == pointerWord) continue;
        } else if (kindOf(word) != lockWord) {
            fail(texts.pointer);
        }
        append(lockedData());
        ++position;
        return;
    }
}

// Neuron, weight, bias and filter runs: a pointer and a data word per event until a
// pointer with bit 16 set.
struct PairTexts {
    const char* end;
    const char* pointer;
    const char* data;
};

template <class Make>
void decodePairs(WordIterator& position, const WordIterator& end, InputEventInserter& out, const PairTexts& texts,
                 Make make)
{
    for (;;) {
        step(position, end, texts.end);
        const std::uint64_t pointer = *position;
        if (kindOf(pointer) != pointerWord) fail(texts.pointer);
        step(position, end, texts.end);
        const std::uint64_t data = *position;
        if (kindOf(data) != dataWord) fail(texts.data);
        *out++ = make(pointer, data);
        if (pointer & lastOfRun) {
            ++position;
            return;
        }
    }
}

template <class Make>
void decodeMemoryRun(WordIterator& position, const WordIterator& end, InputEventInserter& out, const PairTexts& texts,
                     Make make)
{
    const auto layer = static_cast<std::uint8_t>(field(*position, 6, 4));
    decodePairs(position, end, out, texts,
                [&](std::uint64_t pointer, std::uint64_t data) { return make(layer, pointer, data); });
}

#define MIREL2B_PAIR_TEXTS(NAME)                                                                                       \
    PairTexts                                                                                                          \
    {                                                                                                                  \
        "Unexpected end of events stream when parsing " NAME " event\n",                                               \
            "Expected pointer word when parsing " NAME " event\n", "Expected data word when parsing " NAME " event\n"  \
    }

std::uint32_t address16(std::uint64_t pointer) { return static_cast<std::uint32_t>(field(pointer, 0, 16)); }

} // namespace

void decodeAsyncRouterEvent(WordIterator& position, const WordIterator& end, InputEventInserter& out)
{
    decodeFramedRun<false>(position, end, out);
}

void decodeAsyncDvsEvent(WordIterator& position, const WordIterator& end, InputEventInserter& out)
{
    decodeFramedRun<true>(position, end, out);
}

void decodeAsyncSensorConfigEvent(WordIterator& position, const WordIterator& end, InputEventInserter& out)
{
    constexpr const char* endText = "Unexpected end of events stream when parsing sensor config event\n";
    constexpr const char* dataText = "Expected data word when parsing sensor config event\n";
    const auto pixel = [](std::uint64_t data) -> InputEvent {
        const auto y = static_cast<std::uint8_t>(field(data, 7, 7));
        const auto x = static_cast<std::uint8_t>(field(data, 0, 7));
        if (field(data, 14, 1)) return ResetSensorPixel{y, x};
        return KillSensorPixel{y, x};
    };
    step(position, end, endText);
    for (;;) {
        const std::uint64_t word = *position;
        const unsigned kind = kindOf(word);
        if (kind == dataWord) {
            *out++ = pixel(word);
            step(position, end, endText);
        } else if (kind == lockWord) {
            if (!bothLocksCleared(word))
                fail("Expected clear pointer lock and clear command lock both = 1 word when parsing sensor config "
                     "event\n");
            step(position, end, endText);
            const std::uint64_t data = *position;
            if (kindOf(data) != dataWord) fail(dataText);
            step(position, end, endText);
            const std::uint64_t closing = *position;
            if (kindOf(closing) == lockWord && anyLockCleared(closing))
                fail("Expected clear pointer lock and clear command lock both = 0 word when parsing sensor config "
                     "event\n");
            *out++ = pixel(data);
            ++position;
            return;
        } else {
            fail(dataText);
        }
    }
}

void decodeAsyncNeuronWriteEvent(WordIterator& position, const WordIterator& end, InputEventInserter& out)
{
    decodeMemoryRun(position, end, out, MIREL2B_PAIR_TEXTS("neuron write"),
                    [](std::uint8_t layer, std::uint64_t pointer, std::uint64_t data) {
                        return WriteNeuronValue{layer, address16(pointer), field(data, 16, 1) != 0,
                                                static_cast<std::int16_t>(field(data, 0, 16))};
                    });
}

void decodeAsyncNeuronReadEvent(WordIterator& position, const WordIterator& end, InputEventInserter& out)
{
    decodeMemoryRun(position, end, out, MIREL2B_PAIR_TEXTS("neuron read"),
                    [](std::uint8_t layer, std::uint64_t pointer, std::uint64_t data) {
                        return ReadNeuronValue{layer, address16(pointer),
                                               static_cast<std::uint8_t>(field(data, 0, 5))};
                    });
}

void decodeAsyncWeightWriteEvent(WordIterator& position, const WordIterator& end, InputEventInserter& out)
{
    decodeMemoryRun(position, end, out, MIREL2B_PAIR_TEXTS("weight write"),
                    [](std::uint8_t layer, std::uint64_t pointer, std::uint64_t data) {
                        return WriteWeightValue{layer, address16(pointer), field(data, 8, 1) != 0,
                                                static_cast<std::int8_t>(field(data, 0, 8))};
                    });
}

void decodeAsyncWeightReadEvent(WordIterator& position, const WordIterator& end, InputEventInserter& out)
{
    decodeMemoryRun(position, end, out, MIREL2B_PAIR_TEXTS("weight read"),
                    [](std::uint8_t layer, std::uint64_t pointer, std::uint64_t data) {
                        return ReadWeightValue{layer, address16(pointer),
                                               static_cast<std::uint8_t>(field(data, 0, 8))};
                    });
}

void decodeAsyncBiasWriteEvent(WordIterator& position, const WordIterator& end, InputEventInserter& out)
{
    decodeMemoryRun(position, end, out, MIREL2B_PAIR_TEXTS("bias write"),
                    [](std::uint8_t layer, std::uint64_t pointer, std::uint64_t data) {
                        return WriteBiasValue{layer, static_cast<std::uint32_t>(field(pointer, 0, 10)),
                                              field(data, 16, 1) != 0, static_cast<std::int16_t>(field(data, 0, 16))};
                    });
}

void decodeAsyncBiasReadEvent(WordIterator& position, const WordIterator& end, InputEventInserter& out)
{
    decodeMemoryRun(position, end, out, MIREL2B_PAIR_TEXTS("bias read"),
                    [](std::uint8_t layer, std::uint64_t pointer, std::uint64_t data) {
                        return ReadBiasValue{layer, static_cast<std::uint32_t>(field(pointer, 0, 10)),
                                             static_cast<std::uint8_t>(field(data, 0, 5))};
                    });
}

void decodeAsyncFilterWriteReadEvent(WordIterator& position, const WordIterator& end, InputEventInserter& out)
{
    const auto cell = [](std::uint64_t pointer, auto&& make) {
        return make(static_cast<std::uint8_t>(field(pointer, 0, 7)), static_cast<std::uint8_t>(field(pointer, 7, 7)));
    };
    if (field(*position, 3, 3) == 1) {
        decodePairs(position, end, out, MIREL2B_PAIR_TEXTS("filter write"), [&](std::uint64_t pointer, std::uint64_t data) {
            return cell(pointer, [data](std::uint8_t x, std::uint8_t y) {
                return InputEvent{WriteFilterValue{x, y, static_cast<std::uint16_t>(field(data, 0, 16))}};
            });
        });
    } else {
        decodePairs(position, end, out, MIREL2B_PAIR_TEXTS("filter read"), [&](std::uint64_t pointer, std::uint64_t) {
            return cell(pointer, [](std::uint8_t x, std::uint8_t y) { return InputEvent{ReadFilterValue{x, y}}; });
        });
    }
}

#undef MIREL2B_PAIR_TEXTS

void decodeSyncMemoryRegisterInputEvent(WordIterator& position, const WordIterator& end, InputEventInserter& out)
{
    constexpr const char* registerEnd = "Unexpected end of events stream when parsing sync register event\n";
    constexpr const char* memoryEnd = "Unexpected end of events stream when parsing sync memory event\n";
    // Every word met here is taken as a synchronous command, its kind unchecked, until the
    // closing word.
    for (;;) {
        if (position == end) fail(registerEnd);
        const std::uint64_t command = *position;
        if (command == REG_MEM_EXIT_CMD) {
            ++position;
            return;
        }
        const auto layer = static_cast<std::uint8_t>(field(command, 6, 4));
        const auto type = static_cast<std::uint8_t>(field(command, 4, 2));
        switch (field(command, 15, 2)) {
        case 0: { // register
            const auto index = static_cast<std::uint8_t>(field(command, 0, 4));
            step(position, end, registerEnd);
            if (kindOf(*position) == syncDataWord) {
                *out++ = WriteRegisterValue{layer, type, index, static_cast<std::uint16_t>(field(*position, 0, 8))};
                step(position, end, registerEnd);
            } else {
                *out++ = ReadRegisterValue{layer, type, index}; // the next command is this word
            }
            break;
        }
        case 1:
            fail("Expected a synchronous readwrite event or a clear mem_en reg_en event when parsing synchronous "
                 "events\n");
        default: { // memory
            const auto dataSel = static_cast<std::uint8_t>(field(command, 14, 2));
            const auto id = static_cast<std::uint8_t>(field(command, 11, 2));
            const bool read = field(command, 10, 1) != 0;
            step(position, end, memoryEnd);
            const std::uint64_t address = *position;
            if (kindOf(address) != syncAddressWord)
                fail(read ? "Expected memory read address event when parsing synchronous memory read sequence\n"
                          : "Expected memory write address event when parsing synchronous memory write sequence\n");
            const auto addressValue = static_cast<std::uint16_t>(field(address, 0, 13));
            if (read) {
                *out++ = ReadMemoryValue{dataSel, id, layer, type, addressValue};
            } else {
                step(position, end, memoryEnd);
                const std::uint64_t data = *position;
                if (kindOf(data) != syncDataWord)
                    fail("Expected memory write data event when parsing synchronous memory write sequence\n");
                *out++ = WriteMemoryValue{dataSel, id, layer, type, addressValue,
                                          static_cast<std::uint16_t>(field(data, 0, 9))};
            }
            step(position, end, memoryEnd);
            break;
        }
        }
    }
}

InputEvents decodeInputInterfaceEvents(const Words& words)
{
    constexpr const char* topLevelText = "Expected top level command in raw event stream\n";
    InputEvents events;
    InputEventInserter out(events);
    WordIterator position = words.begin();
    const WordIterator end = words.end();
    while (position != end) {
        const std::uint64_t word = *position;
        switch (kindOf(word)) {
        case asyncCommandWord:
            switch (const auto target = static_cast<unsigned>(field(word, 6, 4))) {
            case filterTarget: decodeAsyncFilterWriteReadEvent(position, end, out); break;
            case sensorTarget: decodeAsyncSensorConfigEvent(position, end, out); break;
            case routerTarget:
                // Router and DVS runs share their command; the pointer after it tells them apart.
                step(position, end, routerTexts.end);
                if (field(*position, 10, 4) == dvsLayer) decodeAsyncDvsEvent(position, end, out);
                else decodeAsyncRouterEvent(position, end, out);
                break;
            default:
                switch (field(word, 3, 3)) {
                case neuronWrite: decodeAsyncNeuronWriteEvent(position, end, out); break;
                case neuronRead: decodeAsyncNeuronReadEvent(position, end, out); break;
                case weightWrite: decodeAsyncWeightWriteEvent(position, end, out); break;
                case weightRead: decodeAsyncWeightReadEvent(position, end, out); break;
                case biasWrite: decodeAsyncBiasWriteEvent(position, end, out); break;
                case biasRead: decodeAsyncBiasReadEvent(position, end, out); break;
                default: (void)target; fail(topLevelText); // operations 2 and 3 name no event kind
                }
            }
            break;
        case syncCommandWord: decodeSyncMemoryRegisterInputEvent(position, end, out); break;
        case 3:
        case lockWord: ++position; break;
        default: fail(topLevelText);
        }
    }
    return events;
}

} // namespace mirel2b::event
