#include "mirel2/EventCodec.hpp"

#include <stdexcept>
#include <string>

#include "chip/cnn/InputWords.hpp"
#include "chip/cnn/RequestMatching.hpp"

namespace mirel2::event {

namespace {

namespace words = chip::cnn::words;

// mirel2's input-interface words: lock words whose bits 12 and 13 clear the pointer and
// the command lock, set both before a run's last data word and both clear after it;
// pointer changes inside a router run are not framed. Bits 7-9 of an asynchronous
// command select its run.
struct Mirel2Words {
    using InputEvent = event::InputEvent;

    static constexpr std::uint64_t clearPointerLock = 1u << 12;
    static constexpr std::uint64_t clearCommandLock = 1u << 13;
    static constexpr std::uint64_t eventExit1 = EVENT_EXIT_CMD_1;
    static constexpr std::uint64_t eventExit2 = EVENT_EXIT_CMD_2;
    static constexpr std::uint64_t regMemExit = REG_MEM_EXIT_CMD;
    static constexpr bool framesPointerChanges = false;
    static constexpr std::uint64_t pointerExit = 0;
    static constexpr unsigned biasReadAddressBits = 16;

    // The DVS block's registers.
    static constexpr unsigned dvsRegisterLayer = 15;

    // The refusals' texts are made out of line, only for an event that is refused: the
    // checks run for every event of a batch.
    static void checkRouterEvent(const RouterEvent& e)
    {
        if (e.layer < CNN_LAYER_COUNT) [[likely]] {
            util::bits::checkFits(e.feature, 10, "RouterEvent", "feature");
            return;
        }
        refuseRouterLayer(e.layer);
    }

    static void checkMemoryLayer(std::uint8_t layer, const char* record)
    {
        if (layer >= CNN_LAYER_COUNT) [[unlikely]]
            refuseMemoryLayer(layer, record);
    }

    // Layers with registers and memories: the CNN layers, the readout, the input interface
    // and the DVS block.
    static void checkRegisterLayer(std::uint8_t layer, const char* record)
    {
        if (layer < CNN_LAYER_COUNT || layer == 12 || layer == 13 || layer == dvsRegisterLayer) [[likely]]
            return;
        refuseRegisterLayer(layer, record);
    }

    // The same tests for a batch's runs, without a branch: the largest layers, and the
    // register layers below the largest that have no registers (9 to 11 and 14).
    static constexpr std::uint8_t largestRouterLayer = CNN_LAYER_COUNT - 1;
    static constexpr std::uint8_t largestMemoryLayer = CNN_LAYER_COUNT - 1;
    static constexpr std::uint8_t largestRegisterLayer = dvsRegisterLayer;
    static constexpr int routerLayerHole = -1;
    static constexpr std::uint64_t registerLayerHole(std::uint8_t layer)
    {
        constexpr std::uint64_t holes = 0b0100'1110'0000'0000;
        return holes >> (layer & 15) & 1;
    }

    // A router pointer to layer 13 is the DVS input's: the chip would read the run as DVS
    // events, at other pixels (camera events go as DvsEvent). Other layers past the CNN's
    // would read as other commands.
    [[noreturn, gnu::cold, gnu::noinline]] static void refuseRouterLayer(std::uint8_t layer)
    {
        if (layer == words::DVS_INPUT_LAYER)
            throw std::invalid_argument("RouterEvent.layer = 13 is the DVS input's pointer, not a router destination");
        throw std::invalid_argument("Cannot encode RouterEvent for layer " + std::to_string(+layer) +
                                    ": the chip routes to layers 0 to " + std::to_string(CNN_LAYER_COUNT - 1));
    }

    [[noreturn, gnu::cold, gnu::noinline]] static void refuseMemoryLayer(std::uint8_t layer, const char* record)
    {
        throw std::invalid_argument(std::string("Cannot encode ") + record + " for layer " + std::to_string(+layer) +
                                    ": the chip has layers 0 to " + std::to_string(CNN_LAYER_COUNT - 1));
    }

    [[noreturn, gnu::cold, gnu::noinline]] static void refuseRegisterLayer(std::uint8_t layer, const char* record)
    {
        throw std::invalid_argument(std::string("Cannot encode ") + record + " for layer " + std::to_string(+layer) +
                                    ": the chip has registers in layers 0 to " + std::to_string(CNN_LAYER_COUNT - 1) +
                                    ", 12, 13 and " + std::to_string(dvsRegisterLayer));
    }

    // Bits 7-9: 7 sensor pixels, 6 router and DVS events, anything else a memory run whose
    // bit 5 tells neurons from weights and biases (bit 3 a read, bit 4 a bias).
    static constexpr words::RunKind runOf(std::uint64_t command)
    {
        switch (words::field(command, 7, 3)) {
        case 7: return words::RunKind::sensor;
        case 6: return words::RunKind::router;
        default: break;
        }
        const auto operation = static_cast<unsigned>(words::field(command, 3, 3));
        if ((operation & 4) == 0) return (operation & 1) ? words::RunKind::neuronRead : words::RunKind::neuronWrite;
        return words::memoryRunOf(operation);
    }

    static constexpr bool opensDvsRun(std::uint64_t pointer) { return (pointer & 0x3400) == 0x3400; }
    static constexpr bool endsSyncSequence(std::uint64_t command) { return words::field(command, 15, 2) == 1; }

    static constexpr words::ParseTexts texts = words::parseTexts({
        .routerClosingLock =
            "Expected clear pointer lock and clear command lock both = 1 word when parsing RouterEvent\n",
        .dvsClosingLock = "Expected clear pointer lock and clear command lock both = 1 word when parsing DvsEvent\n",
        .sensorClosing =
            "Expected clear pointer lock and clear command lock both = 1 word when parsing sensor config event\n",
        // Every command with bits 15-16 at 1 ends the sequence.
        .syncSelector = "",
    });
};

// The batch's layer tests refuse what the checks above refuse.
static_assert([] {
    for (unsigned layer = 0; layer < 256; ++layer) {
        const auto l = static_cast<std::uint8_t>(layer);
        const bool registers = layer < CNN_LAYER_COUNT || layer == 12 || layer == 13 || layer == 15;
        if ((layer > Mirel2Words::largestRegisterLayer || Mirel2Words::registerLayerHole(l) != 0) == registers)
            return false;
    }
    return true;
}());

static_assert(words::kindOf(EVENT_EXIT_CMD_1) == words::lockWord && words::bothLocksCleared<Mirel2Words>(EVENT_EXIT_CMD_1) &&
              !words::anyLockCleared<Mirel2Words>(EVENT_EXIT_CMD_2) && Mirel2Words::endsSyncSequence(REG_MEM_EXIT_CMD));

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

void encodeInputInterfaceEvent(const InputEvent& event, bool first, bool compressible, bool last, WordInserter& out)
{
    Words words;
    std::visit(
        [&](const auto& e) {
            words::checkFields<Mirel2Words>(e);
            words::encodeChecked<Mirel2Words>(e, first, !compressible, last, false, words);
        },
        event);
    for (const std::uint64_t word : words) *out++ = word;
}

Words encodeInputInterfaceEventWords(const InputEvent& event, bool first, bool compressible, bool last)
{
    Words words;
    WordInserter out(words);
    encodeInputInterfaceEvent(event, first, compressible, last, out);
    return words;
}

Words encodeInputInterfaceEvents(const InputEvents& events) { return words::encodeEvents<Mirel2Words>(events); }

Words encodeCheckedInputInterfaceEvents(const InputEvents& events)
{
    return words::encodeEvents<Mirel2Words, false>(events);
}

// ---- parsing -------------------------------------------------------------------------------

InputEvents decodeInputInterfaceEvents(const Words& words) { return words::decodeEvents<Mirel2Words>(words); }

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
