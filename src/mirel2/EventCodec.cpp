#include "mirel2/EventCodec.hpp"

#include "chip/cnn/RequestMatching.hpp"

#include <stdexcept>
#include <string>
#include <type_traits>

#include "util/BitField.hpp"

namespace mirel2::event {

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

constexpr unsigned kindOf(std::uint64_t word) { return static_cast<unsigned>((word >> 17) & 7); }

constexpr std::uint64_t wordField(std::uint64_t word, unsigned low, unsigned count)
{
    return util::bits::extract(word, low, count);
}

// Values reach here checked against their fields (checkFields).
constexpr std::uint64_t put(std::uint64_t value, unsigned low, unsigned count)
{
    return util::bits::insert(0, value, low, count);
}

constexpr std::uint64_t clearPointerLock = 1u << 12;
constexpr std::uint64_t clearCommandLock = 1u << 13;

constexpr bool bothLocksCleared(std::uint64_t lock)
{
    return (lock & (clearPointerLock | clearCommandLock)) == (clearPointerLock | clearCommandLock);
}
constexpr bool anyLockCleared(std::uint64_t lock) { return (lock & (clearPointerLock | clearCommandLock)) != 0; }

// Asynchronous commands of neuron, weight and bias runs: bit 3 read, bit 4 bias, bit 5
// weight or bias.
constexpr std::uint64_t neuronWriteOperation = 0x00;
constexpr std::uint64_t neuronReadOperation = 0x08;
constexpr std::uint64_t weightWriteOperation = 0x20;
constexpr std::uint64_t weightReadOperation = 0x28;
constexpr std::uint64_t biasWriteOperation = 0x30;
constexpr std::uint64_t biasReadOperation = 0x38;

constexpr std::uint64_t asyncCommand(std::uint8_t layer, std::uint64_t operation)
{
    return 0x40000 | put(layer, 6, 4) | operation;
}

constexpr std::uint64_t dvsLayer = 13;
// The DVS block's registers.
constexpr unsigned dvsRegisterLayer = 15;

// ---- encoding ----------------------------------------------------------------------------

// Events whose run states its layer once, in the command word at its start.
template <class E>
constexpr bool layerInCommand =
    std::is_same_v<E, WriteNeuronValue> || std::is_same_v<E, ReadNeuronValue> || std::is_same_v<E, WriteWeightValue> ||
    std::is_same_v<E, ReadWeightValue> || std::is_same_v<E, WriteBiasValue> || std::is_same_v<E, ReadBiasValue>;

bool continuesRun(const InputEvent& previous, const InputEvent& current)
{
    if (previous.index() != current.index()) return false;
    // Only the runs that state their layer once end where it changes.
    switch (current.index()) {
    case 4: return std::get<4>(previous).layer == std::get<4>(current).layer;
    case 5: return std::get<5>(previous).layer == std::get<5>(current).layer;
    case 6: return std::get<6>(previous).layer == std::get<6>(current).layer;
    case 7: return std::get<7>(previous).layer == std::get<7>(current).layer;
    case 8: return std::get<8>(previous).layer == std::get<8>(current).layer;
    case 9: return std::get<9>(previous).layer == std::get<9>(current).layer;
    default: return true;
    }
}
static_assert(layerInCommand<std::variant_alternative_t<4, InputEvent>> &&
              layerInCommand<std::variant_alternative_t<9, InputEvent>> &&
              !layerInCommand<std::variant_alternative_t<3, InputEvent>> &&
              !layerInCommand<std::variant_alternative_t<10, InputEvent>>);

template <class E>
void checkLayer(const E& event, const char* record)
{
    if (event.layer >= CNN_LAYER_COUNT)
        throw std::invalid_argument(std::string("Cannot encode ") + record + " for layer " +
                                    std::to_string(+event.layer) + ": the chip has layers 0 to " +
                                    std::to_string(CNN_LAYER_COUNT - 1));
}

// Layers with registers and memories: the CNN layers, the readout, the input interface
// and the DVS block.
constexpr bool hasRegisters(unsigned layer)
{
    return layer < CNN_LAYER_COUNT || layer == 12 || layer == 13 || layer == dvsRegisterLayer;
}

template <class E>
void checkRegisterLayer(const E& event, const char* record)
{
    if (!hasRegisters(event.layer))
        throw std::invalid_argument(std::string("Cannot encode ") + record + " for layer " +
                                    std::to_string(+event.layer) +
                                    ": the chip has registers in layers 0 to " + std::to_string(CNN_LAYER_COUNT - 1) +
                                    ", 12, 13 and " + std::to_string(dvsRegisterLayer));
}

// Every member against the field it goes into, and every layer against the chip's:
// nothing is ever cut into another field or sent as another command.
void checkFields(const InputEvent& event)
{
    using util::bits::checkFits;
    std::visit(
        [](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, RouterEvent>) {
                // CNN layers, or the DVS layer (13) whose channels are the two polarities: the
                // way events of a camera enter the chip. Other layers would read as other commands.
                if (e.layer >= CNN_LAYER_COUNT && e.layer != dvsLayer)
                    throw std::invalid_argument("Cannot encode RouterEvent for layer " + std::to_string(+e.layer) +
                                                ": the chip routes to layers 0 to " +
                                                std::to_string(CNN_LAYER_COUNT - 1) + " and to the DVS layer " +
                                                std::to_string(dvsLayer));
                checkFits(e.feature, e.layer == dvsLayer ? 1 : 10, "RouterEvent", "feature");
                checkFits(e.y, 7, "RouterEvent", "y");
                checkFits(e.x, 7, "RouterEvent", "x");
            } else if constexpr (std::is_same_v<E, DvsEvent>) {
                // p, y and x fill their fields whole.
            } else if constexpr (std::is_same_v<E, KillSensorPixel> || std::is_same_v<E, ResetSensorPixel>) {
                const char* record = std::is_same_v<E, KillSensorPixel> ? "KillSensorPixel" : "ResetSensorPixel";
                checkFits(e.y, 7, record, "y");
                checkFits(e.x, 7, record, "x");
            } else if constexpr (std::is_same_v<E, WriteNeuronValue>) {
                checkLayer(e, "WriteNeuronValue");
                checkFits(e.address, 16, "WriteNeuronValue", "address");
            } else if constexpr (std::is_same_v<E, ReadNeuronValue>) {
                checkLayer(e, "ReadNeuronValue");
                checkFits(e.address, 16, "ReadNeuronValue", "address");
                checkFits(e.monitor_tag, 5, "ReadNeuronValue", "monitor_tag");
            } else if constexpr (std::is_same_v<E, WriteWeightValue>) {
                checkLayer(e, "WriteWeightValue");
                checkFits(e.address, 16, "WriteWeightValue", "address");
            } else if constexpr (std::is_same_v<E, ReadWeightValue>) {
                checkLayer(e, "ReadWeightValue");
                checkFits(e.address, 16, "ReadWeightValue", "address");
                checkFits(e.monitor_tag, 8, "ReadWeightValue", "monitor_tag");
            } else if constexpr (std::is_same_v<E, WriteBiasValue>) {
                checkLayer(e, "WriteBiasValue");
                checkFits(e.address, 10, "WriteBiasValue", "address");
            } else if constexpr (std::is_same_v<E, ReadBiasValue>) {
                checkLayer(e, "ReadBiasValue");
                checkFits(e.address, 10, "ReadBiasValue", "address");
                checkFits(e.monitor_tag, 5, "ReadBiasValue", "monitor_tag");
            } else if constexpr (std::is_same_v<E, WriteRegisterValue> || std::is_same_v<E, ReadRegisterValue>) {
                const char* record = std::is_same_v<E, WriteRegisterValue> ? "WriteRegisterValue" : "ReadRegisterValue";
                checkRegisterLayer(e, record);
                checkFits(e.type, 2, record, "type");
                checkFits(e.index, 4, record, "index");
                if constexpr (std::is_same_v<E, WriteRegisterValue>) checkFits(e.data, 8, record, "data");
            } else {
                static_assert(std::is_same_v<E, WriteMemoryValue> || std::is_same_v<E, ReadMemoryValue>,
                              "every input event has its fields checked");
                const char* record = std::is_same_v<E, WriteMemoryValue> ? "WriteMemoryValue" : "ReadMemoryValue";
                checkFits(e.dataSel, 2, record, "dataSel");
                checkFits(e.id, 2, record, "id");
                checkRegisterLayer(e, record);
                checkFits(e.type, 2, record, "type");
                checkFits(e.address, 13, record, "address");
                if constexpr (std::is_same_v<E, WriteMemoryValue>) checkFits(e.data, 9, record, "data");
            }
        },
        event);
}

// Command, then a pointer and a data word per event; the pointer of the last event of
// the run carries bit 16.
void encodeMemoryAccess(std::uint8_t layer, std::uint64_t operation, std::uint64_t pointer, std::uint64_t data,
                        bool first, bool last, WordInserter& out)
{
    if (first) *out++ = asyncCommand(layer, operation);
    *out++ = 0x20000 | (last ? std::uint64_t{1} << 16 : 0) | pointer;
    *out++ = data;
}

std::uint64_t registerCommand(std::uint8_t layer, std::uint8_t type, std::uint8_t index)
{
    return 0xC0000 | put(layer, 6, 4) | put(type, 4, 2) | put(index, 0, 4);
}

std::uint64_t memoryCommand(std::uint8_t dataSel, std::uint8_t id, std::uint8_t layer, std::uint8_t type, bool read)
{
    return 0xD0000 | put(dataSel, 14, 2) | put(id, 11, 2) | (read ? std::uint64_t{1} << 10 : 0) | put(layer, 6, 4) |
           put(type, 4, 2);
}

// Data word of a run framed by lock words: both flags set before the run's last data
// word, both clear after it.
void encodeFramedData(std::uint64_t data, bool last, WordInserter& out)
{
    if (last) *out++ = EVENT_EXIT_CMD_1;
    *out++ = data;
    if (last) *out++ = EVENT_EXIT_CMD_2;
}

// ---- parsing -------------------------------------------------------------------------------

[[noreturn]] void fail(const char* text) { throw std::runtime_error(text); }

void step(WordIterator& position, const WordIterator& end, const char* endText)
{
    ++position;
    if (position == end) fail(endText);
}

// The texts of one framed parser (router or DVS).
struct FramedTexts {
    const char* end;
    const char* runLock;     // a lock word inside the run without both flags
    const char* runData;     // any other word inside the run
    const char* lastData;    // the word after the lock must be data
    const char* closingLock; // the closing word must have both flags clear
    const char* pointer;     // the first word is neither pointer nor lock
};

constexpr FramedTexts routerTexts{
    "Unexpected end of events stream when parsing router event\n",
    "Expected clear pointer lock and clear command lock both = 1 word when parsing RouterEvent\n",
    "Expected data word\n",
    "Expected data word when parsing RouterEvent\n",
    "Expected clear pointer lock and clear command lock both = 1 word when parsing RouterEvent\n",
    "Expected pointer word when parsing RouterEvent\n",
};

constexpr FramedTexts dvsTexts{
    "Unexpected end of events stream when parsing DVS event\n",
    "Expected clear pointer lock and clear command lock both = 1 word when parsing DVS event\n",
    "Expected data word when parsing DVS event\n",
    "Expected data word when parsing DvsEvent\n",
    "Expected clear pointer lock and clear command lock both = 1 word when parsing DvsEvent\n",
    "Expected pointer word when parsing DVS event\n",
};

RouterEvent routerEvent(std::uint8_t layer, std::uint16_t feature, std::uint64_t data)
{
    return RouterEvent{layer, feature, static_cast<std::uint8_t>(wordField(data, 7, 7)),
                       static_cast<std::uint8_t>(wordField(data, 0, 7))};
}

DvsEvent dvsEvent(std::uint64_t data)
{
    return DvsEvent{wordField(data, 16, 1) != 0, static_cast<std::uint8_t>(wordField(data, 8, 8)),
                    static_cast<std::uint8_t>(wordField(data, 0, 8)), 0};
}

// Router and DVS runs: pointer words (a DVS run accepts only the DVS layer's), data
// words, then a lock word with both flags, the last data word and the closing lock.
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
    if (position == end) fail(texts.end);
    std::uint64_t word = *position;
    while (kindOf(word) == pointerWord) {
        if constexpr (dvs) {
            if (wordField(word, 10, 4) != dvsLayer) fail("Expected pointer word to DVS layer when parsing DVS event\n");
        } else {
            layer = static_cast<std::uint8_t>(wordField(word, 10, 4));
            feature = static_cast<std::uint16_t>(wordField(word, 0, 10));
        }
        step(position, end, texts.end);
        for (;;) {
            const std::uint64_t next = *position;
            const unsigned kind = kindOf(next);
            if (kind == dataWord) {
                append(next);
                step(position, end, texts.end);
                continue;
            }
            if (kind == pointerWord || (kind == lockWord && bothLocksCleared(next))) {
                word = next;
                break;
            }
            fail(kind == lockWord ? texts.runLock : texts.runData);
        }
    }
    if (kindOf(word) != lockWord) fail(texts.pointer);
    step(position, end, texts.end);
    const std::uint64_t data = *position;
    if (kindOf(data) != dataWord) fail(texts.lastData);
    step(position, end, texts.end);
    const std::uint64_t closing = *position;
    if (kindOf(closing) == lockWord && anyLockCleared(closing)) fail(texts.closingLock);
    append(data);
    ++position;
}

// Neuron, weight and bias runs: the command gives the layer of the whole run, then a
// pointer and a data word per event until a pointer with bit 16 set.
struct MemoryAccessTexts {
    const char* end;
    const char* pointer;
    const char* data;
};

template <class Make>
void decodeMemoryAccessRun(WordIterator& position, const WordIterator& end, InputEventInserter& out,
                           const MemoryAccessTexts& texts, Make make)
{
    const auto layer = static_cast<std::uint8_t>(wordField(*position, 6, 4));
    for (;;) {
        step(position, end, texts.end);
        const std::uint64_t pointer = *position;
        if (kindOf(pointer) != pointerWord) fail(texts.pointer);
        step(position, end, texts.end);
        const std::uint64_t data = *position;
        if (kindOf(data) != dataWord) fail(texts.data);
        *out++ = make(layer, pointer, data);
        if (wordField(pointer, 16, 1)) {
            ++position;
            return;
        }
    }
}

} // namespace

// ---- replies ---------------------------------------------------------------------------

OutputEvent decodeContextSensitiveEvent(const ContextSensitiveEvent& reply, const InputEvent& request)
{
    return chip::cnn::decodeContextSensitiveEvent<OutputWordTraits>(reply, request);
}

OutputEvent decodeContextSensitiveEventAsReadoutEvent(const ContextSensitiveEvent& reply)
{
    return chip::cnn::decodeContextSensitiveEventAsReadoutEvent<OutputWordTraits>(reply);
}

// ---- encoding ----------------------------------------------------------------------------

bool isCurrentEventCompressible(InputEventIterator& current, InputEventIterator& previous, bool first)
{
    if (first) return false;
    if (const auto* router = std::get_if<RouterEvent>(&*current)) {
        const auto& before = std::get<RouterEvent>(*previous);
        return before.layer == router->layer && before.feature == router->feature;
    }
    if (current->valueless_by_exception()) throw std::bad_variant_access();
    return false;
}

namespace {

void encodeChecked(const InputEvent& event, bool first, bool compressible, bool last, WordInserter& out)
{
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, RouterEvent>) {
                if (first) *out++ = ROUTER_EVENT_CMD;
                if (!compressible) *out++ = 0x20000 | put(e.layer, 10, 4) | put(e.feature, 0, 10);
                encodeFramedData(put(e.y, 7, 7) | put(e.x, 0, 7), last, out);
            } else if constexpr (std::is_same_v<E, DvsEvent>) {
                if (first) {
                    *out++ = DVS_EVENT_CMD;
                    *out++ = EXTERNAL_DVS_LAYER_POINTER;
                }
                encodeFramedData(put(e.p, 16, 1) | put(e.y, 8, 8) | put(e.x, 0, 8), last, out);
            } else if constexpr (std::is_same_v<E, KillSensorPixel> || std::is_same_v<E, ResetSensorPixel>) {
                if (first) *out++ = SENSOR_CONFIG_CMD;
                const std::uint64_t reset = std::is_same_v<E, ResetSensorPixel> ? std::uint64_t{1} << 14 : 0;
                encodeFramedData(reset | put(e.y, 7, 7) | put(e.x, 0, 7), last, out);
            } else if constexpr (std::is_same_v<E, WriteNeuronValue>) {
                encodeMemoryAccess(e.layer, neuronWriteOperation, put(e.address, 0, 16),
                                   put(e.kill, 16, 1) | put(static_cast<std::uint16_t>(e.neuron_state), 0, 16), first,
                                   last, out);
            } else if constexpr (std::is_same_v<E, ReadNeuronValue>) {
                encodeMemoryAccess(e.layer, neuronReadOperation, put(e.address, 0, 16), put(e.monitor_tag, 0, 5),
                                   first, last, out);
            } else if constexpr (std::is_same_v<E, WriteWeightValue>) {
                encodeMemoryAccess(e.layer, weightWriteOperation, put(e.address, 0, 16),
                                   put(e.kill, 8, 1) | put(static_cast<std::uint8_t>(e.weight), 0, 8), first, last,
                                   out);
            } else if constexpr (std::is_same_v<E, ReadWeightValue>) {
                encodeMemoryAccess(e.layer, weightReadOperation, put(e.address, 0, 16), put(e.monitor_tag, 0, 8),
                                   first, last, out);
            } else if constexpr (std::is_same_v<E, WriteBiasValue>) {
                encodeMemoryAccess(e.layer, biasWriteOperation, put(e.address, 0, 10),
                                   put(e.kill, 16, 1) | put(static_cast<std::uint16_t>(e.bias), 0, 16), first, last,
                                   out);
            } else if constexpr (std::is_same_v<E, ReadBiasValue>) {
                encodeMemoryAccess(e.layer, biasReadOperation, put(e.address, 0, 10), put(e.monitor_tag, 0, 5), first,
                                   last, out);
            } else if constexpr (std::is_same_v<E, WriteRegisterValue>) {
                *out++ = registerCommand(e.layer, e.type, e.index);
                *out++ = 0x80000 | put(e.data, 0, 8);
                if (last) *out++ = REG_MEM_EXIT_CMD;
            } else if constexpr (std::is_same_v<E, ReadRegisterValue>) {
                *out++ = registerCommand(e.layer, e.type, e.index);
                if (last) *out++ = REG_MEM_EXIT_CMD;
            } else if constexpr (std::is_same_v<E, WriteMemoryValue>) {
                *out++ = memoryCommand(e.dataSel, e.id, e.layer, e.type, false);
                *out++ = 0xA0000 | put(e.address, 0, 13);
                *out++ = 0x80000 | put(e.data, 0, 9);
                if (last) *out++ = REG_MEM_EXIT_CMD;
            } else {
                static_assert(std::is_same_v<E, ReadMemoryValue>, "every input event has its words");
                *out++ = memoryCommand(e.dataSel, e.id, e.layer, e.type, true);
                *out++ = 0xA0000 | put(e.address, 0, 13);
                if (last) *out++ = REG_MEM_EXIT_CMD;
            }
        },
        event);
}

} // namespace

void encodeInputInterfaceEvent(const InputEvent& event, bool first, bool compressible, bool last, WordInserter& out)
{
    checkFields(event);
    encodeChecked(event, first, compressible, last, out);
}

Words encodeInputInterfaceEventWords(const InputEvent& event, bool first, bool compressible, bool last)
{
    Words words;
    WordInserter out(words);
    encodeInputInterfaceEvent(event, first, compressible, last, out);
    return words;
}

Words encodeInputInterfaceEvents(const InputEvents& events)
{
    // The whole batch is refused before any word exists.
    for (const auto& event : events) checkFields(event);
    Words words;
    words.reserve(events.size() * 2);
    WordInserter out(words);
    bool first = true; // an event is first of its run when the one before it was last of its own
    for (auto current = events.begin(); current != events.end(); ++current) {
        const auto next = std::next(current);
        const bool last = next == events.end() || !continuesRun(*current, *next);
        bool compressible = false;
        if (!first) {
            auto previous = std::prev(current);
            compressible = isCurrentEventCompressible(current, previous, false);
        }
        encodeChecked(*current, first, compressible, last, out);
        first = last;
    }
    return words;
}

// ---- parsing -------------------------------------------------------------------------------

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
    constexpr const char* lockText =
        "Expected clear pointer lock and clear command lock both = 1 word when parsing sensor config event\n";
    const auto pixel = [](std::uint64_t data) -> InputEvent {
        const auto y = static_cast<std::uint8_t>(wordField(data, 7, 7));
        const auto x = static_cast<std::uint8_t>(wordField(data, 0, 7));
        if (wordField(data, 14, 1)) return ResetSensorPixel{y, x};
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
            if (!bothLocksCleared(word)) fail(lockText);
            step(position, end, endText);
            const std::uint64_t data = *position;
            if (kindOf(data) != dataWord) fail(dataText);
            step(position, end, endText);
            const std::uint64_t closing = *position;
            if (kindOf(closing) == lockWord && anyLockCleared(closing)) fail(lockText);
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
    decodeMemoryAccessRun(position, end, out,
                          {"Unexpected end of events stream when parsing neuron write event\n",
                           "Expected pointer word when parsing neuron write event\n",
                           "Expected data word when parsing neuron write event\n"},
                          [](std::uint8_t layer, std::uint64_t pointer, std::uint64_t data) {
                              return WriteNeuronValue{layer, static_cast<std::uint32_t>(wordField(pointer, 0, 16)),
                                                      wordField(data, 16, 1) != 0,
                                                      static_cast<std::int16_t>(wordField(data, 0, 16))};
                          });
}

void decodeAsyncNeuronReadEvent(WordIterator& position, const WordIterator& end, InputEventInserter& out)
{
    decodeMemoryAccessRun(position, end, out,
                          {"Unexpected end of events stream when parsing neuron read event\n",
                           "Expected pointer word when parsing neuron read event\n",
                           "Expected data word when parsing neuron read event\n"},
                          [](std::uint8_t layer, std::uint64_t pointer, std::uint64_t data) {
                              return ReadNeuronValue{layer, static_cast<std::uint32_t>(wordField(pointer, 0, 16)),
                                                     static_cast<std::uint8_t>(wordField(data, 0, 5))};
                          });
}

void decodeAsyncWeightWriteEvent(WordIterator& position, const WordIterator& end, InputEventInserter& out)
{
    decodeMemoryAccessRun(position, end, out,
                          {"Unexpected end of events stream when parsing weight write event\n",
                           "Expected pointer word when parsing weight write event\n",
                           "Expected data word when parsing weight write event\n"},
                          [](std::uint8_t layer, std::uint64_t pointer, std::uint64_t data) {
                              return WriteWeightValue{layer, static_cast<std::uint32_t>(wordField(pointer, 0, 16)),
                                                      wordField(data, 8, 1) != 0,
                                                      static_cast<std::int8_t>(wordField(data, 0, 8))};
                          });
}

void decodeAsyncWeightReadEvent(WordIterator& position, const WordIterator& end, InputEventInserter& out)
{
    decodeMemoryAccessRun(position, end, out,
                          {"Unexpected end of events stream when parsing weight read event\n",
                           "Expected pointer word when parsing weight read event\n",
                           "Expected data word when parsing weight read event\n"},
                          [](std::uint8_t layer, std::uint64_t pointer, std::uint64_t data) {
                              return ReadWeightValue{layer, static_cast<std::uint32_t>(wordField(pointer, 0, 16)),
                                                     static_cast<std::uint8_t>(wordField(data, 0, 8))};
                          });
}

void decodeAsyncBiasWriteEvent(WordIterator& position, const WordIterator& end, InputEventInserter& out)
{
    decodeMemoryAccessRun(position, end, out,
                          {"Unexpected end of events stream when parsing bias write event\n",
                           "Expected pointer word when parsing bias write event\n",
                           "Expected data word when parsing bias write event\n"},
                          [](std::uint8_t layer, std::uint64_t pointer, std::uint64_t data) {
                              return WriteBiasValue{layer, static_cast<std::uint32_t>(wordField(pointer, 0, 10)),
                                                    wordField(data, 16, 1) != 0,
                                                    static_cast<std::int16_t>(wordField(data, 0, 16))};
                          });
}

void decodeAsyncBiasReadEvent(WordIterator& position, const WordIterator& end, InputEventInserter& out)
{
    decodeMemoryAccessRun(position, end, out,
                          {"Unexpected end of events stream when parsing bias read event\n",
                           "Expected pointer word when parsing bias read event\n",
                           "Expected data word when parsing bias read event\n"},
                          [](std::uint8_t layer, std::uint64_t pointer, std::uint64_t data) {
                              return ReadBiasValue{layer, static_cast<std::uint32_t>(wordField(pointer, 0, 16)),
                                                   static_cast<std::uint8_t>(wordField(data, 0, 5))};
                          });
}

void decodeSyncMemoryRegisterInputEvent(WordIterator& position, const WordIterator& end, InputEventInserter& out)
{
    constexpr const char* registerEnd = "Unexpected end of events stream when parsing sync register event\n";
    constexpr const char* memoryEnd = "Unexpected end of events stream when parsing sync memory event\n";
    // Every word met here is taken as a synchronous command, its kind unchecked.
    for (;;) {
        if (position == end) fail(registerEnd);
        const std::uint64_t command = *position;
        switch (wordField(command, 15, 2)) {
        case 0: { // register
            step(position, end, registerEnd);
            const auto layer = static_cast<std::uint8_t>(wordField(command, 6, 4));
            const auto type = static_cast<std::uint8_t>(wordField(command, 4, 2));
            const auto index = static_cast<std::uint8_t>(wordField(command, 0, 4));
            if (kindOf(*position) == syncDataWord) {
                *out++ = WriteRegisterValue{layer, type, index, static_cast<std::uint16_t>(wordField(*position, 0, 8))};
                step(position, end, registerEnd);
            } else {
                *out++ = ReadRegisterValue{layer, type, index}; // the next command is this word
            }
            break;
        }
        case 1: // end of the sequence
            ++position;
            return;
        default: { // memory
            const auto dataSel = static_cast<std::uint8_t>(wordField(command, 14, 2));
            const auto id = static_cast<std::uint8_t>(wordField(command, 11, 2));
            const auto layer = static_cast<std::uint8_t>(wordField(command, 6, 4));
            const auto type = static_cast<std::uint8_t>(wordField(command, 4, 2));
            const bool read = wordField(command, 10, 1) != 0;
            step(position, end, memoryEnd);
            const std::uint64_t address = *position;
            if (kindOf(address) != syncAddressWord)
                fail(read ? "Expected memory read address event when parsing synchronous memory read sequence\n"
                          : "Expected memory write address event when parsing synchronous memory write sequence\n");
            const auto addressValue = static_cast<std::uint16_t>(wordField(address, 0, 13));
            if (read) {
                *out++ = ReadMemoryValue{dataSel, id, layer, type, addressValue};
                step(position, end, memoryEnd);
            } else {
                step(position, end, memoryEnd);
                const std::uint64_t data = *position;
                if (kindOf(data) != syncDataWord)
                    fail("Expected memory write data event when parsing synchronous memory write sequence\n");
                *out++ = WriteMemoryValue{dataSel, id, layer, type, addressValue,
                                          static_cast<std::uint16_t>(wordField(data, 0, 9))};
                step(position, end, memoryEnd);
            }
            break;
        }
        }
    }
}

InputEvents decodeInputInterfaceEvents(const Words& words)
{
    InputEvents events;
    InputEventInserter out(events);
    WordIterator position = words.begin();
    const WordIterator end = words.end();
    while (position != end) {
        const std::uint64_t word = *position;
        switch (kindOf(word)) {
        case asyncCommandWord:
            switch (wordField(word, 7, 3)) {
            case 7: decodeAsyncSensorConfigEvent(position, end, out); break;
            case 6:
                // Router and DVS runs share their command; the pointer after it tells them apart.
                step(position, end, routerTexts.end);
                if ((*position & 0x3400) == 0x3400) decodeAsyncDvsEvent(position, end, out);
                else decodeAsyncRouterEvent(position, end, out);
                break;
            default:
                if (!wordField(word, 5, 1)) {
                    if (wordField(word, 3, 1)) decodeAsyncNeuronReadEvent(position, end, out);
                    else decodeAsyncNeuronWriteEvent(position, end, out);
                } else {
                    switch (wordField(word, 3, 3)) {
                    case 4: decodeAsyncWeightWriteEvent(position, end, out); break;
                    case 5: decodeAsyncWeightReadEvent(position, end, out); break;
                    case 6: decodeAsyncBiasWriteEvent(position, end, out); break;
                    default: decodeAsyncBiasReadEvent(position, end, out); break;
                    }
                }
            }
            break;
        case syncCommandWord: decodeSyncMemoryRegisterInputEvent(position, end, out); break;
        case 3:
        case lockWord: ++position; break;
        default: fail("Expected top level command in raw event stream\n");
        }
    }
    return events;
}

// ---- request matching ---------------------------------------------------------------------

// As on every chip of the design.
bool assembleRequestToMatchEventsImpl(PendingRequests& pending, bool matching, const InputEvents& events)
{
    return chip::cnn::collectRequests(pending, matching, events);
}

std::pair<bool, PendingRequests> assembleRequestToMatchEvents(bool matching, const InputEvents& events)
{
    PendingRequests pending;
    const bool after = assembleRequestToMatchEventsImpl(pending, matching, events);
    return {after, std::move(pending)};
}

} // namespace mirel2::event
