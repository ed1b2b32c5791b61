#pragma once
// The input-interface words of the CNN chips: input events encoded into runs of words
// and parsed back, written once over a family's word format W. Bits 17-19 of a word are
// its kind: 0 data, 1 pointer, 2 asynchronous command (bits 6-9 its target, bits 3-5 its
// operation), 4 synchronous data, 5 synchronous address, 6 synchronous command, 7 lock
// word. Bit ranges are inclusive and counted from bit 0.
//
// A run is a stretch of events of one alternative; for neuron, weight and bias events
// also of one layer, since their command states its layer once. Router, DVS and sensor
// runs frame their last data word with lock words; neuron, weight and bias runs are a
// pointer and a data word per event, the last pointer marked; register and memory
// accesses end with a closing word. What sets the families apart (their lock flags and
// closing words, which layers their events may name, how a command word selects its run,
// the texts of their parse errors, alternatives of their own) W gives:
//
//   struct W {
//       using InputEvent = ...;   // the family's variant, the shared records first
//       // Lock words: the flags that clear the pointer and the command lock; the words
//       // before and after a run's last data word, and the word that ends a register
//       // and memory sequence.
//       static constexpr std::uint64_t clearPointerLock, clearCommandLock;
//       static constexpr std::uint64_t eventExit1, eventExit2, regMemExit;
//       // Whether the last data word under a router pointer that changes next is framed,
//       // announced by pointerExit (the pointer lock cleared alone) and closed by eventExit2.
//       static constexpr bool framesPointerChanges;
//       static constexpr std::uint64_t pointerExit;
//       // Bits of a bias read's address that a parsed pointer gives.
//       static constexpr unsigned biasReadAddressBits;
//       // Refusals (std::invalid_argument) of layers the chip cannot take, by record:
//       static void checkRouterEvent(const RouterEvent&);  // its layer and feature
//       static void checkMemoryLayer(std::uint8_t layer, const char* record);
//       static void checkRegisterLayer(std::uint8_t layer, const char* record);
//       // The same tests for a batch's runs, without a branch: the largest layer each
//       // takes, and the layers below it that the chip still refuses: one router layer
//       // (-1 for none), and, non-zero, register and memory accesses' layers.
//       static constexpr std::uint8_t largestRouterLayer, largestMemoryLayer, largestRegisterLayer;
//       static constexpr int routerLayerHole;
//       static std::uint64_t registerLayerHole(std::uint8_t layer);
//       // Parsing: the run an asynchronous command opens, whether the pointer after a
//       // router command opens a DVS run, whether a word ends a synchronous sequence.
//       static RunKind runOf(std::uint64_t command);
//       static bool opensDvsRun(std::uint64_t pointer);
//       static bool endsSyncSequence(std::uint64_t command);
//       static constexpr ParseTexts texts;
//       // The family's own alternatives: their field checks (and the same as the largest
//       // value of each member, for a batch's runs), and their words once checked:
//       template <class E> static void checkOwn(const E& e);
//       template <class E> static void limitOwn(const E& e, util::bytes::Limits& limits);
//       template <class E, class Out> static void encodeOwn(const E& e, bool first, bool last, Out& out);
//       static void decodeOwn(WordIterator& position, const WordIterator& end, InputEventInserter& out);
//   };
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "chip/cnn/EventRecords.hpp"
#include "util/BitField.hpp"
#include "util/ByteLimits.hpp"

namespace chip::cnn::words {

using Words = std::vector<std::uint64_t>;
using WordIterator = Words::const_iterator;

// Commands and pointers every CNN chip takes.
inline constexpr std::uint64_t ROUTER_EVENT_CMD = 0x40300;
inline constexpr std::uint64_t DVS_EVENT_CMD = 0x40300;
// Pointer to layer 13, feature 0: the DVS input.
inline constexpr std::uint64_t EXTERNAL_DVS_LAYER_POINTER = 0x23400;
inline constexpr std::uint64_t SENSOR_CONFIG_CMD = 0x40380;

// The layer of a router pointer that names the DVS input.
inline constexpr unsigned DVS_INPUT_LAYER = 13;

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
// Values reach here checked against their fields.
constexpr std::uint64_t put(std::uint64_t value, unsigned low, unsigned count)
{
    return util::bits::insert(0, value, low, count);
}

inline constexpr std::uint64_t lastOfRun = std::uint64_t{1} << 16;

// Operations of the commands of neuron, weight and bias runs (bits 3-5): bit 0 read,
// bit 1 bias, bit 2 weight or bias.
inline constexpr unsigned neuronWrite = 0, neuronRead = 1, weightWrite = 4, weightRead = 5, biasWrite = 6, biasRead = 7;

// The run an asynchronous command opens.
enum class RunKind { router, sensor, neuronWrite, neuronRead, weightWrite, weightRead, biasWrite, biasRead, own, none };

// The run of a memory operation (bits 3-5 of its command); none for 2 and 3.
constexpr RunKind memoryRunOf(unsigned operation)
{
    switch (operation) {
    case neuronWrite: return RunKind::neuronWrite;
    case neuronRead: return RunKind::neuronRead;
    case weightWrite: return RunKind::weightWrite;
    case weightRead: return RunKind::weightRead;
    case biasWrite: return RunKind::biasWrite;
    case biasRead: return RunKind::biasRead;
    default: return RunKind::none;
    }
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

struct ParseTexts {
    FramedTexts router;
    FramedTexts dvs;
    const char* sensorLock;    // a lock word in a sensor run without both locks cleared
    const char* sensorClosing; // the word that closes a sensor run clears a lock
    const char* syncSelector;  // a synchronous command that is neither access nor end
};

// What each chip words itself: the closing word's texts (they name the lock value the chip
// expects there) and a synchronous command that is neither access nor end.
struct OwnParseTexts {
    const char* routerClosingLock;
    const char* dvsClosingLock;
    const char* sensorClosing;
    const char* syncSelector;
};

// The texts every CNN chip gives for a malformed input stream, with the chip's own.
constexpr ParseTexts parseTexts(const OwnParseTexts& own)
{
    return {
        .router =
            {
                .end = "Unexpected end of events stream when parsing router event\n",
                .pointer = "Expected pointer word when parsing RouterEvent\n",
                .runData = "Expected data word\n",
                .runLock = "Expected clear pointer lock and clear command lock both = 1 word when parsing RouterEvent\n",
                .lastData = "Expected data word when parsing RouterEvent\n",
                .closingLock = own.routerClosingLock,
            },
        .dvs =
            {
                .end = "Unexpected end of events stream when parsing DVS event\n",
                .pointer = "Expected pointer word when parsing DVS event\n",
                .runData = "Expected data word when parsing DVS event\n",
                .runLock = "Expected clear pointer lock and clear command lock both = 1 word when parsing DVS event\n",
                .lastData = "Expected data word when parsing DvsEvent\n",
                .closingLock = own.dvsClosingLock,
            },
        .sensorLock =
            "Expected clear pointer lock and clear command lock both = 1 word when parsing sensor config event\n",
        .sensorClosing = own.sensorClosing,
        .syncSelector = own.syncSelector,
    };
}

// ---- records -----------------------------------------------------------------------------

template <class InputEvent>
struct Records {
    using F = event::FamilyOf<InputEvent>;
    using RouterEvent = event::RouterEvent<F>;
    using DvsEvent = event::DvsEvent<F>;
    using KillSensorPixel = event::KillSensorPixel<F>;
    using ResetSensorPixel = event::ResetSensorPixel<F>;
    using WriteNeuronValue = event::WriteNeuronValue<F>;
    using ReadNeuronValue = event::ReadNeuronValue<F>;
    using WriteWeightValue = event::WriteWeightValue<F>;
    using ReadWeightValue = event::ReadWeightValue<F>;
    using WriteBiasValue = event::WriteBiasValue<F>;
    using ReadBiasValue = event::ReadBiasValue<F>;
    using WriteRegisterValue = event::WriteRegisterValue<F>;
    using ReadRegisterValue = event::ReadRegisterValue<F>;
    using WriteMemoryValue = event::WriteMemoryValue<F>;
    using ReadMemoryValue = event::ReadMemoryValue<F>;

    // Events whose run states its layer once, in the command word at its start.
    template <class E>
    static constexpr bool layerInCommand =
        std::is_same_v<E, WriteNeuronValue> || std::is_same_v<E, ReadNeuronValue> ||
        std::is_same_v<E, WriteWeightValue> || std::is_same_v<E, ReadWeightValue> ||
        std::is_same_v<E, WriteBiasValue> || std::is_same_v<E, ReadBiasValue>;
    template <class E>
    static constexpr bool isBias = std::is_same_v<E, WriteBiasValue> || std::is_same_v<E, ReadBiasValue>;
    template <class E>
    static constexpr bool isRegister = std::is_same_v<E, WriteRegisterValue> || std::is_same_v<E, ReadRegisterValue>;
    template <class E>
    static constexpr bool isMemory = std::is_same_v<E, WriteMemoryValue> || std::is_same_v<E, ReadMemoryValue>;
    template <class E>
    static constexpr bool isSensor = std::is_same_v<E, KillSensorPixel> || std::is_same_v<E, ResetSensorPixel>;
    template <class E>
    static constexpr bool shared = std::is_same_v<E, RouterEvent> || std::is_same_v<E, DvsEvent> || isSensor<E> ||
                                   layerInCommand<E> || isRegister<E> || isMemory<E>;

    template <class E>
    static constexpr const char* name()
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
        else return "ReadMemoryValue";
    }
};

// ---- encoding ----------------------------------------------------------------------------

// Every member of a shared record against the field it goes into, and its layer against
// the chip's: nothing is ever cut into another field or sent as another command.
// std::invalid_argument naming the record and member.
template <class W, class E>
void checkFields(const E& e)
{
    using R = Records<typename W::InputEvent>;
    using util::bits::checkFits;
    constexpr const char* record = R::template name<E>();
    if constexpr (std::is_same_v<E, typename R::RouterEvent>) {
        W::checkRouterEvent(e);
        checkFits(e.y, 7, record, "y");
        checkFits(e.x, 7, record, "x");
    } else if constexpr (std::is_same_v<E, typename R::DvsEvent>) {
        // p, y and x fill their fields whole; the timestamp is not sent.
    } else if constexpr (R::template isSensor<E>) {
        checkFits(e.y, 7, record, "y");
        checkFits(e.x, 7, record, "x");
    } else if constexpr (R::template layerInCommand<E>) {
        W::checkMemoryLayer(e.layer, record);
        checkFits(e.address, R::template isBias<E> ? 10 : 16, record, "address");
        if constexpr (std::is_same_v<E, typename R::ReadNeuronValue> || std::is_same_v<E, typename R::ReadBiasValue>)
            checkFits(e.monitor_tag, 5, record, "monitor_tag");
    } else if constexpr (R::template isRegister<E>) {
        W::checkRegisterLayer(e.layer, record);
        checkFits(e.type, 2, record, "type");
        checkFits(e.index, 4, record, "index");
        if constexpr (std::is_same_v<E, typename R::WriteRegisterValue>) checkFits(e.data, 8, record, "data");
    } else {
        static_assert(R::template isMemory<E>, "every shared input event has its fields checked");
        checkFits(e.dataSel, 2, record, "dataSel");
        checkFits(e.id, 2, record, "id");
        W::checkRegisterLayer(e.layer, record);
        checkFits(e.type, 2, record, "type");
        checkFits(e.address, 13, record, "address");
        if constexpr (std::is_same_v<E, typename R::WriteMemoryValue>) checkFits(e.data, 9, record, "data");
    }
}

// The event a pointer holds, known to hold E: said so, the compiler drops get_if's tests.
template <class E, class InputEvent>
const E& alternative(const InputEvent* event)
{
    if (!std::holds_alternative<E>(*event)) __builtin_unreachable();
    return *std::get_if<E>(event);
}

// The checks of checkFields over a run of one alternative, without a branch per event:
// each byte of the run's events keeps its largest value (util/ByteLimits.hpp), held
// against the largest value its member allows once, at the run's end; the layers a chip
// refuses below its largest (W's holes) are gathered beside. A batch whose runs do not
// all fit is refused afterwards by checkFields on its first such event, so the refusal and
// its text are checkFields's.
template <class W, class E>
void limitFields(const E& e, util::bytes::Limits& limits)
{
    using R = Records<typename W::InputEvent>;
    if constexpr (std::is_same_v<E, typename R::RouterEvent>) {
        limits.limit(e.layer, W::largestRouterLayer);
        limits.limit(e.feature, 1023);
        limits.limit(e.y, 127);
        limits.limit(e.x, 127);
    } else if constexpr (R::template isSensor<E>) {
        limits.limit(e.y, 127);
        limits.limit(e.x, 127);
    } else if constexpr (R::template layerInCommand<E>) {
        limits.limit(e.layer, W::largestMemoryLayer);
        limits.limit(e.address, R::template isBias<E> ? 1023 : 65535);
        if constexpr (std::is_same_v<E, typename R::ReadNeuronValue> || std::is_same_v<E, typename R::ReadBiasValue>)
            limits.limit(e.monitor_tag, 31);
    } else if constexpr (R::template isRegister<E>) {
        limits.limit(e.layer, W::largestRegisterLayer);
        limits.limit(e.type, 3);
        limits.limit(e.index, 15);
        if constexpr (std::is_same_v<E, typename R::WriteRegisterValue>) limits.limit(e.data, 255);
    } else if constexpr (R::template isMemory<E>) {
        limits.limit(e.dataSel, 3);
        limits.limit(e.id, 3);
        limits.limit(e.layer, W::largestRegisterLayer);
        limits.limit(e.type, 3);
        limits.limit(e.address, 8191);
        if constexpr (std::is_same_v<E, typename R::WriteMemoryValue>) limits.limit(e.data, 511);
    } else if constexpr (!std::is_same_v<E, typename R::DvsEvent>) {
        W::limitOwn(e, limits);
    }
}

template <class W, class E>
class RunCheck {
public:
    using InputEvent = typename W::InputEvent;
    using R = Records<InputEvent>;
    // A DVS event's p, y and x fill their fields whole.
    static constexpr bool any = !std::is_same_v<E, typename R::DvsEvent>;

    void add(const InputEvent* event, const E& e)
    {
        const util::bytes::Lanes bytes = util::bytes::of(event);
        seen_ = util::bytes::max(seen_, bytes);
        // A hole's lane turns 0 where an event holds it: the run keeps each lane's least.
        if constexpr (holed) least_ = util::bytes::min(least_, bytes ^ holes_);
        if constexpr (R::template isRegister<E> || R::template isMemory<E>) others_ |= W::registerLayerHole(e.layer);
    }
    std::uint64_t excess() const
    {
        std::uint64_t excess = util::bytes::over(seen_, bounds().limits) | others_;
        if constexpr (holed) excess |= util::bytes::anyZero(least_, bounds().holeMask);
        return excess;
    }

private:
    // A router layer below the largest that the chip refuses.
    static constexpr bool holed = std::is_same_v<E, typename R::RouterEvent> && W::routerLayerHole >= 0;

    struct Bounds {
        util::bytes::Lanes limits, holes, holeMask;
    };
    // Found once on an event of E, where E lies in the variant's bytes.
    static const Bounds& bounds()
    {
        static const Bounds found = [] {
            const InputEvent probe{std::in_place_type<E>};
            const E& e = *std::get_if<E>(&probe);
            util::bytes::Limits limits(&probe);
            limitFields<W>(e, limits);
            if constexpr (holed) limits.refuse(e.layer, static_cast<std::uint8_t>(W::routerLayerHole));
            return Bounds{limits.lanes(), limits.holes(), limits.holeMask()};
        }();
        return found;
    }

    util::bytes::Lanes seen_{};
    util::bytes::Lanes least_ = ~util::bytes::Lanes{};
    const util::bytes::Lanes holes_ = holed ? bounds().holes : util::bytes::Lanes{};
    std::uint64_t others_ = 0;
};

constexpr std::uint64_t asyncCommand(unsigned target, unsigned operation)
{
    return kindBits(asyncCommandWord) | put(target, 6, 4) | put(operation, 3, 3);
}

constexpr std::uint64_t registerCommand(std::uint8_t layer, std::uint8_t type, std::uint8_t index)
{
    return kindBits(syncCommandWord) | put(layer, 6, 4) | put(type, 4, 2) | put(index, 0, 4);
}

constexpr std::uint64_t memoryCommand(std::uint8_t dataSel, std::uint8_t id, std::uint8_t layer, std::uint8_t type,
                                      bool read)
{
    return kindBits(syncCommandWord) | std::uint64_t{1} << 16 | put(dataSel, 14, 2) | put(id, 11, 2) |
           (read ? std::uint64_t{1} << 10 : 0) | put(layer, 6, 4) | put(type, 4, 2);
}

// Words stored in place, where room was made for them (encodeRun): a store each, no test
// for room and no call that could move them. Out, below, is Words or a WordCursor.
struct WordCursor {
    std::uint64_t* at;
    void push_back(std::uint64_t word) { *at++ = word; }
};

// A pointer and a data word of a run whose last pointer is marked; the command first.
template <class Out>
void encodePair(std::uint64_t command, std::uint64_t pointer, std::uint64_t data, bool first, bool last, Out& out)
{
    if (first) out.push_back(command);
    out.push_back(kindBits(pointerWord) | (last ? lastOfRun : 0) | pointer);
    out.push_back(data);
}

// The data word of a run closed by lock words: both locks cleared before the run's last
// data word; where the family frames them, the pointer lock alone before the last one
// under a router pointer that changes next.
template <class W, class Out>
void framedData(std::uint64_t data, bool last, bool pointerChangesAfter, Out& out)
{
    const bool framedChange = W::framesPointerChanges && pointerChangesAfter;
    if (last) out.push_back(W::eventExit1);
    else if (framedChange) out.push_back(W::pointerExit);
    out.push_back(data);
    if (last || framedChange) out.push_back(W::eventExit2);
}

// The words of one checked event. `first` and `last` mark the ends of its run, `pointer`
// that a router event states its pointer, `pointerChangesAfter` that the router event
// after it in the run has another layer or feature.
template <class W, class E, class Out>
void encodeChecked(const E& e, bool first, bool pointer, bool last, bool pointerChangesAfter, Out& out)
{
    using R = Records<typename W::InputEvent>;
    if constexpr (std::is_same_v<E, typename R::RouterEvent>) {
        if (first) out.push_back(ROUTER_EVENT_CMD);
        if (pointer) out.push_back(kindBits(pointerWord) | put(e.layer, 10, 4) | put(e.feature, 0, 10));
        framedData<W>(put(e.y, 7, 7) | put(e.x, 0, 7), last, pointerChangesAfter, out);
    } else if constexpr (std::is_same_v<E, typename R::DvsEvent>) {
        if (first) {
            out.push_back(DVS_EVENT_CMD);
            out.push_back(EXTERNAL_DVS_LAYER_POINTER);
        }
        framedData<W>(put(e.p, 16, 1) | put(e.y, 8, 8) | put(e.x, 0, 8), last, false, out);
    } else if constexpr (R::template isSensor<E>) {
        if (first) out.push_back(SENSOR_CONFIG_CMD);
        const std::uint64_t reset = std::is_same_v<E, typename R::ResetSensorPixel> ? std::uint64_t{1} << 14 : 0;
        framedData<W>(reset | put(e.y, 7, 7) | put(e.x, 0, 7), last, false, out);
    } else if constexpr (R::template layerInCommand<E>) {
        constexpr unsigned operation = std::is_same_v<E, typename R::WriteNeuronValue>   ? neuronWrite
                                       : std::is_same_v<E, typename R::ReadNeuronValue>  ? neuronRead
                                       : std::is_same_v<E, typename R::WriteWeightValue> ? weightWrite
                                       : std::is_same_v<E, typename R::ReadWeightValue>  ? weightRead
                                       : std::is_same_v<E, typename R::WriteBiasValue>   ? biasWrite
                                                                                          : biasRead;
        std::uint64_t data = 0;
        if constexpr (std::is_same_v<E, typename R::WriteNeuronValue>)
            data = put(e.kill, 16, 1) | put(static_cast<std::uint16_t>(e.neuron_state), 0, 16);
        else if constexpr (std::is_same_v<E, typename R::WriteBiasValue>)
            data = put(e.kill, 16, 1) | put(static_cast<std::uint16_t>(e.bias), 0, 16);
        else if constexpr (std::is_same_v<E, typename R::WriteWeightValue>)
            data = put(e.kill, 8, 1) | put(static_cast<std::uint8_t>(e.weight), 0, 8);
        else if constexpr (std::is_same_v<E, typename R::ReadWeightValue>) data = put(e.monitor_tag, 0, 8);
        else data = put(e.monitor_tag, 0, 5);
        encodePair(asyncCommand(e.layer, operation), put(e.address, 0, R::template isBias<E> ? 10 : 16), data, first,
                   last, out);
    } else if constexpr (R::template isRegister<E>) {
        out.push_back(registerCommand(e.layer, e.type, e.index));
        if constexpr (std::is_same_v<E, typename R::WriteRegisterValue>)
            out.push_back(kindBits(syncDataWord) | put(e.data, 0, 8));
        if (last) out.push_back(W::regMemExit);
    } else {
        constexpr bool read = std::is_same_v<E, typename R::ReadMemoryValue>;
        out.push_back(memoryCommand(e.dataSel, e.id, e.layer, e.type, read));
        out.push_back(kindBits(syncAddressWord) | put(e.address, 0, 13));
        if constexpr (!read) out.push_back(kindBits(syncDataWord) | put(e.data, 0, 9));
        if (last) out.push_back(W::regMemExit);
    }
}

// Whether `next`, an event of the same alternative, continues the run of `current`:
// runs that state their layer once end where it changes.
template <class R, class E>
bool continuesRun(const E& current, const E& next)
{
    if constexpr (R::template layerInCommand<E>) return current.layer == next.layer;
    else return true;
}

// The most words one event appends: a command, a pointer, a lock, its data and a lock.
inline constexpr std::size_t maxWordsPerEvent = 5;
// A batch's words, gathered in a block on the stack before they join the batch's words.
class WordBlock {
public:
    // Events whose words surely fit in the room left.
    std::size_t room() const { return static_cast<std::size_t>(words_ + std::size(words_) - at) / maxWordsPerEvent; }
    void flushInto(Words& out)
    {
        out.insert(out.end(), words_, at);
        at = words_;
    }

private:
    std::uint64_t words_[128 * maxWordsPerEvent];

public:
    std::uint64_t* at = words_;
};

// Encodes the run that starts at `begin` and returns the first event after it; with
// `check`, adds to `excess` what of the run's members does not fit (RunCheck). The words
// go into `block`, and from there into `words` when it is full: the loop over the events
// that fit calls nothing and keeps what it checks in registers.
template <class W, class E, bool check = true>
const typename W::InputEvent* encodeRun(const typename W::InputEvent* begin, const typename W::InputEvent* end,
                                        WordBlock& block, Words& words, std::uint64_t& excess)
{
    using R = Records<typename W::InputEvent>;
    const typename W::InputEvent* current = begin;
    RunCheck<W, E> checks;
    bool pointer = true;
    for (;;) {
        if (block.room() == 0) block.flushInto(words);
        const auto room = std::min<std::size_t>(static_cast<std::size_t>(end - current), block.room());
        WordCursor out{block.at};
        const typename W::InputEvent* const stop = current + room;
        bool last = false;
        do {
            const E& e = alternative<E>(current);
            const typename W::InputEvent* following = current + 1;
            last = following == end || !std::holds_alternative<E>(*following) ||
                   !continuesRun<R>(e, alternative<E>(following));
            // Before the words are stored: a store could change the event, as far as the
            // compiler knows, and its members would be read twice.
            if constexpr (check && RunCheck<W, E>::any) checks.add(current, e);
            if constexpr (R::template shared<E>) {
                bool changes = false;
                if constexpr (std::is_same_v<E, typename R::RouterEvent>)
                    changes = !last && (alternative<E>(following).layer != e.layer ||
                                        alternative<E>(following).feature != e.feature);
                encodeChecked<W>(e, current == begin, pointer, last, changes, out);
                pointer = changes;
            } else {
                W::encodeOwn(e, current == begin, last, out);
            }
            current = following;
        } while (!last && current != stop);
        block.at = out.at;
        if (last) {
            if constexpr (check && RunCheck<W, E>::any) excess |= checks.excess();
            return current;
        }
    }
}

// The refusal of the first event of a batch with a member that does not fit: the error
// of checkFields (or W::checkOwn), as if the batch had been checked event by event.
template <class W>
[[noreturn, gnu::cold, gnu::noinline]] void refuseFirst(const std::vector<typename W::InputEvent>& events)
{
    using R = Records<typename W::InputEvent>;
    for (const auto& event : events)
        std::visit(
            [](const auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (R::template shared<E>) checkFields<W>(e);
                else W::checkOwn(e);
            },
            event);
    throw std::logic_error("refuseFirst: every member of the batch fits");
}

// The words of a batch, all of them or none: a refused event leaves with the words.
// Without `check`, for events whose fields were checked.
template <class W, bool check = true>
Words encodeEvents(const std::vector<typename W::InputEvent>& events)
{
    using InputEvent = typename W::InputEvent;
    using RunEncoder =
        const InputEvent* (*)(const InputEvent*, const InputEvent*, WordBlock&, Words&, std::uint64_t&);
    static constexpr auto encoders = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<RunEncoder, sizeof...(I)>{
            &encodeRun<W, std::variant_alternative_t<I, InputEvent>, check>...};
    }(std::make_index_sequence<std::variant_size_v<InputEvent>>());
    Words words;
    words.reserve(events.size() * maxWordsPerEvent);
    WordBlock block;
    std::uint64_t excess = 0;
    const InputEvent* current = events.data();
    const InputEvent* const end = current + events.size();
    while (current != end) {
        if (current->valueless_by_exception()) [[unlikely]] {
            // An event before it that does not fit is refused first, as event by event.
            if (excess != 0) refuseFirst<W>(events);
            throw std::bad_variant_access();
        }
        current = encoders[current->index()](current, end, block, words, excess);
    }
    if (excess != 0) [[unlikely]]
        refuseFirst<W>(events);
    block.flushInto(words);
    return words;
}

// ---- parsing -------------------------------------------------------------------------------
// Each parser starts at `position`, appends what it decodes and leaves `position` after
// what it consumed; none reads past `end`. A malformed stream throws std::runtime_error
// with a text that ends in a newline.

template <class InputEvent>
using Inserter = std::back_insert_iterator<std::vector<InputEvent>>;

[[noreturn]] inline void fail(const char* text) { throw std::runtime_error(text); }

// Moves to the next word, which must exist.
inline void step(WordIterator& position, const WordIterator& end, const char* endText)
{
    ++position;
    if (position == end) fail(endText);
}

template <class W>
constexpr bool bothLocksCleared(std::uint64_t lock)
{
    constexpr std::uint64_t both = W::clearPointerLock | W::clearCommandLock;
    return (lock & both) == both;
}
template <class W>
constexpr bool anyLockCleared(std::uint64_t lock)
{
    return (lock & (W::clearPointerLock | W::clearCommandLock)) != 0;
}
// The pointer lock cleared, the command lock kept.
template <class W>
constexpr bool onlyPointerLockCleared(std::uint64_t lock)
{
    return (lock & (W::clearPointerLock | W::clearCommandLock)) == W::clearPointerLock;
}

// Router and DVS runs: pointer words (a DVS run accepts only the DVS input's), data
// words, then a lock word with both locks cleared, the last data word and the closing
// lock. Where the family frames them, the pointer lock cleared alone inside a router run
// announces the last data word under the current pointer, closed like the run's last.
// Entered on the word after the command.
template <class W, bool dvs>
void decodeFramedRun(WordIterator& position, const WordIterator& end, Inserter<typename W::InputEvent>& out)
{
    using R = Records<typename W::InputEvent>;
    const FramedTexts& texts = dvs ? W::texts.dvs : W::texts.router;
    std::uint8_t layer = 0;
    std::uint16_t feature = 0;
    const auto append = [&](std::uint64_t data) {
        if constexpr (dvs)
            *out++ = typename R::DvsEvent{field(data, 16, 1) != 0, static_cast<std::uint8_t>(field(data, 8, 8)),
                                          static_cast<std::uint8_t>(field(data, 0, 8)), 0};
        else
            *out++ = typename R::RouterEvent{layer, feature, static_cast<std::uint8_t>(field(data, 7, 7)),
                                             static_cast<std::uint8_t>(field(data, 0, 7))};
    };
    // The data word after a lock word and the closing word after it; returns the data word.
    const auto lockedData = [&]() {
        step(position, end, texts.end);
        const std::uint64_t data = *position;
        if (kindOf(data) != dataWord) fail(texts.lastData);
        step(position, end, texts.end);
        const std::uint64_t closing = *position;
        if (kindOf(closing) == lockWord && anyLockCleared<W>(closing)) fail(texts.closingLock);
        return data;
    };
    if (position == end) fail(texts.end);
    for (;;) {
        // A pointer, or the run's final lock.
        std::uint64_t word = *position;
        if (kindOf(word) == pointerWord) {
            if constexpr (dvs) {
                if (field(word, 10, 4) != DVS_INPUT_LAYER)
                    fail("Expected pointer word to DVS layer when parsing DVS event\n");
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
                } else if (kind == pointerWord || (kind == lockWord && bothLocksCleared<W>(word))) {
                    break;
                } else if (W::framesPointerChanges && !dvs && kind == lockWord && onlyPointerLockCleared<W>(word)) {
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

// Kill and reset pixels, which may alternate in one run. Entered on the command word.
template <class W>
void decodeSensorRun(WordIterator& position, const WordIterator& end, Inserter<typename W::InputEvent>& out)
{
    using R = Records<typename W::InputEvent>;
    constexpr const char* endText = "Unexpected end of events stream when parsing sensor config event\n";
    constexpr const char* dataText = "Expected data word when parsing sensor config event\n";
    const auto pixel = [](std::uint64_t data) -> typename W::InputEvent {
        const auto y = static_cast<std::uint8_t>(field(data, 7, 7));
        const auto x = static_cast<std::uint8_t>(field(data, 0, 7));
        if (field(data, 14, 1)) return typename R::ResetSensorPixel{y, x};
        return typename R::KillSensorPixel{y, x};
    };
    step(position, end, endText);
    for (;;) {
        const std::uint64_t word = *position;
        const unsigned kind = kindOf(word);
        if (kind == dataWord) {
            *out++ = pixel(word);
            step(position, end, endText);
        } else if (kind == lockWord) {
            if (!bothLocksCleared<W>(word)) fail(W::texts.sensorLock);
            step(position, end, endText);
            const std::uint64_t data = *position;
            if (kindOf(data) != dataWord) fail(dataText);
            step(position, end, endText);
            const std::uint64_t closing = *position;
            if (kindOf(closing) == lockWord && anyLockCleared<W>(closing)) fail(W::texts.sensorClosing);
            *out++ = pixel(data);
            ++position;
            return;
        } else {
            fail(dataText);
        }
    }
}

// The texts of a run of pointer and data pairs.
struct PairTexts {
    std::string end;
    std::string pointer;
    std::string data;
};

inline PairTexts pairTexts(const char* run)
{
    const std::string name(run);
    return {"Unexpected end of events stream when parsing " + name + " event\n",
            "Expected pointer word when parsing " + name + " event\n",
            "Expected data word when parsing " + name + " event\n"};
}

// A pointer and a data word per event until a pointer with bit 16 set; entered on the
// command word. `make` turns a pointer and its data word into an event.
template <class InputEvent, class Make>
void decodePairs(WordIterator& position, const WordIterator& end, Inserter<InputEvent>& out, const char* run, Make make)
{
    const PairTexts texts = pairTexts(run);
    for (;;) {
        step(position, end, texts.end.c_str());
        const std::uint64_t pointer = *position;
        if (kindOf(pointer) != pointerWord) fail(texts.pointer.c_str());
        step(position, end, texts.end.c_str());
        const std::uint64_t data = *position;
        if (kindOf(data) != dataWord) fail(texts.data.c_str());
        *out++ = make(pointer, data);
        if (pointer & lastOfRun) {
            ++position;
            return;
        }
    }
}

// Neuron, weight and bias runs: the command gives the layer of the whole run.
template <class W>
void decodeMemoryRun(RunKind kind, WordIterator& position, const WordIterator& end,
                     Inserter<typename W::InputEvent>& out)
{
    using R = Records<typename W::InputEvent>;
    const auto layer = static_cast<std::uint8_t>(field(*position, 6, 4));
    const auto address16 = [](std::uint64_t pointer) { return static_cast<std::uint32_t>(field(pointer, 0, 16)); };
    const auto decode = [&](const char* run, auto make) {
        decodePairs<typename W::InputEvent>(position, end, out, run, [&](std::uint64_t pointer, std::uint64_t data) {
            return typename W::InputEvent{make(pointer, data)};
        });
    };
    switch (kind) {
    case RunKind::neuronWrite:
        return decode("neuron write", [&](std::uint64_t pointer, std::uint64_t data) {
            return typename R::WriteNeuronValue{layer, address16(pointer), field(data, 16, 1) != 0,
                                                static_cast<std::int16_t>(field(data, 0, 16))};
        });
    case RunKind::neuronRead:
        return decode("neuron read", [&](std::uint64_t pointer, std::uint64_t data) {
            return typename R::ReadNeuronValue{layer, address16(pointer), static_cast<std::uint8_t>(field(data, 0, 5))};
        });
    case RunKind::weightWrite:
        return decode("weight write", [&](std::uint64_t pointer, std::uint64_t data) {
            return typename R::WriteWeightValue{layer, address16(pointer), field(data, 8, 1) != 0,
                                                static_cast<std::int8_t>(field(data, 0, 8))};
        });
    case RunKind::weightRead:
        return decode("weight read", [&](std::uint64_t pointer, std::uint64_t data) {
            return typename R::ReadWeightValue{layer, address16(pointer), static_cast<std::uint8_t>(field(data, 0, 8))};
        });
    case RunKind::biasWrite:
        return decode("bias write", [&](std::uint64_t pointer, std::uint64_t data) {
            return typename R::WriteBiasValue{layer, static_cast<std::uint32_t>(field(pointer, 0, 10)),
                                              field(data, 16, 1) != 0, static_cast<std::int16_t>(field(data, 0, 16))};
        });
    default:
        return decode("bias read", [&](std::uint64_t pointer, std::uint64_t data) {
            return typename R::ReadBiasValue{layer,
                                             static_cast<std::uint32_t>(field(pointer, 0, W::biasReadAddressBits)),
                                             static_cast<std::uint8_t>(field(data, 0, 5))};
        });
    }
}

// Register and memory accesses until the word that ends the sequence; every other word
// met is taken as a synchronous command, its kind unchecked. Entered on the first command.
template <class W>
void decodeSyncSequence(WordIterator& position, const WordIterator& end, Inserter<typename W::InputEvent>& out)
{
    using R = Records<typename W::InputEvent>;
    constexpr const char* registerEnd = "Unexpected end of events stream when parsing sync register event\n";
    constexpr const char* memoryEnd = "Unexpected end of events stream when parsing sync memory event\n";
    for (;;) {
        if (position == end) fail(registerEnd);
        const std::uint64_t command = *position;
        if (W::endsSyncSequence(command)) {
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
                *out++ = typename R::WriteRegisterValue{layer, type, index,
                                                        static_cast<std::uint16_t>(field(*position, 0, 8))};
                step(position, end, registerEnd);
            } else {
                *out++ = typename R::ReadRegisterValue{layer, type, index}; // the next command is this word
            }
            break;
        }
        case 1: fail(W::texts.syncSelector);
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
                *out++ = typename R::ReadMemoryValue{dataSel, id, layer, type, addressValue};
            } else {
                step(position, end, memoryEnd);
                const std::uint64_t data = *position;
                if (kindOf(data) != syncDataWord)
                    fail("Expected memory write data event when parsing synchronous memory write sequence\n");
                *out++ = typename R::WriteMemoryValue{dataSel, id, layer, type, addressValue,
                                                      static_cast<std::uint16_t>(field(data, 0, 9))};
            }
            step(position, end, memoryEnd);
            break;
        }
        }
    }
}

// The events of a stream of words. Lock words and kind 3 are skipped between runs.
template <class W>
std::vector<typename W::InputEvent> decodeEvents(const Words& words)
{
    constexpr const char* topLevelText = "Expected top level command in raw event stream\n";
    std::vector<typename W::InputEvent> events;
    Inserter<typename W::InputEvent> out(events);
    WordIterator position = words.begin();
    const WordIterator end = words.end();
    while (position != end) {
        const std::uint64_t word = *position;
        switch (kindOf(word)) {
        case asyncCommandWord:
            switch (const RunKind run = W::runOf(word)) {
            case RunKind::router:
                // Router and DVS runs share their command; the pointer after it tells them apart.
                step(position, end, W::texts.router.end);
                if (W::opensDvsRun(*position)) decodeFramedRun<W, true>(position, end, out);
                else decodeFramedRun<W, false>(position, end, out);
                break;
            case RunKind::sensor: decodeSensorRun<W>(position, end, out); break;
            case RunKind::own:
                if constexpr (requires { W::decodeOwn(position, end, out); }) W::decodeOwn(position, end, out);
                else fail(topLevelText);
                break;
            case RunKind::none: fail(topLevelText);
            default: decodeMemoryRun<W>(run, position, end, out); break;
            }
            break;
        case syncCommandWord: decodeSyncSequence<W>(position, end, out); break;
        case 3:
        case lockWord: ++position; break;
        default: fail(topLevelText);
        }
    }
    return events;
}

} // namespace chip::cnn::words
