#pragma once
// The word protocol of the chip module of this design on a board link, for every family
// of the design, as a template over the family's tag (Tag.hpp).
//
// Input events go out in seven word groups, one table row each, in the row order: a
// batch's groups leave in that order whatever the order of its events (so a
// configuration's memory writes precede its register writes). A batch is checked whole
// before anything is queued. Received packets are decoded by format and extension code;
// kinds the table does not name are let go.
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "chip/LinkModule.hpp"
#include "chip/mireldesign/EventCodec.hpp"
#include "kestrum/meta/RowName.hpp"
#include "tolvane/ModuleChannel.hpp"
#include "tolvane/PacketBuffer.hpp"
#include "util/BitField.hpp"

namespace chip::mireldesign {

// The module's action codes.
namespace action {
enum : std::uint16_t { resetRegisters = 2, assertReset = 4, deassertReset = 5, pulseReadoutClk = 7 };
} // namespace action

// Extension codes of the module's extended packets, both ways.
namespace code {
enum : std::uint8_t {
    inputInterface = 1,
    writeRegister = 3,
    readRegister = 4,
    writeMemory = 5,
    readMemory = 6,
    readProbe = 10,
    registerValue = 8,
    memoryValue = 9,
    probeValue = 11,
    bistValue = 12,
    readoutValue = 13,
};
} // namespace code

// The module's id on the board link and the values of its route packet.
inline constexpr std::uint8_t chipModuleId = 2;
inline constexpr std::array<std::uint16_t, 1> chipRouteValues{64};
// The chip's CNN layers are 0 to 8: memory words of another layer reach nothing.
inline constexpr unsigned largestCnnLayer = 8;
// Register, memory and probe words name their core in 4 bits (0 to 8 the layers, 12
// the readout, 13 the input interface, 14 the DVS).
inline constexpr unsigned coreBits = 4;

template <class Tag>
struct LinkProtocol : chip::ProtocolBase {
    using Codec = mireldesign::Codec<Tag>;
    using InputEvent = event::InputEvent<Tag>;
    using OutputEvent = event::OutputEvent<Tag>;

    // One group of input words: the alternatives it carries (a bit per alternative index),
    // the word of an event, its bytes on the link, and its packets' kind.
    struct Group {
        std::uint32_t alternatives;
        std::uint64_t (*word)(const InputEvent&);
        std::size_t wordBytes;
        tolvane::PktFmt format;
        std::uint8_t extension;
    };

    static constexpr std::uint32_t bit(std::size_t alternative) { return std::uint32_t{1} << alternative; }

    template <std::size_t I>
    static const InputAt<Tag, I>& as(const InputEvent& event)
    {
        return *std::get_if<I>(&event);
    }

    static std::uint64_t inputInterfaceWord(const InputEvent& e) { return Codec::encodeCheckedInputInterfaceEvent(e); }
    static std::uint64_t writeRegisterWord(const InputEvent& event)
    {
        const auto& e = as<input::writeRegister>(event);
        return std::uint64_t{e.data} | std::uint64_t{e.index} << 16 | std::uint64_t{e.layer} << 22;
    }
    static std::uint64_t readRegisterWord(const InputEvent& event)
    {
        const auto& e = as<input::readRegister>(event);
        return std::uint64_t{e.index} | std::uint64_t{e.layer} << 6;
    }
    static std::uint64_t writeMemoryWord(const InputEvent& event)
    {
        const auto& e = as<input::writeMemory>(event);
        return std::uint64_t{e.data} | std::uint64_t{e.address} << 9 | std::uint64_t{e.layer} << 22;
    }
    static std::uint64_t readMemoryWord(const InputEvent& event)
    {
        const auto& e = as<input::readMemory>(event);
        return std::uint64_t{e.address} | std::uint64_t{e.layer} << 13;
    }
    static std::uint64_t spikeWord(const InputEvent& event)
    {
        const auto& e = as<input::spike>(event);
        return std::uint64_t{e.x} | std::uint64_t{e.y} << 7 | std::uint64_t{e.feature} << 14 |
               std::uint64_t{e.layer} << 24 | std::uint64_t{e.timestamp} << 32;
    }
    static std::uint64_t readProbeWord(const InputEvent& event) { return as<input::readProbe>(event).core; }

    static constexpr std::size_t groupCount = 7;
    static constexpr std::array<Group, groupCount> groups{{
        {bit(input::router) | bit(input::killSensorPixel) | bit(input::resetSensorPixel) | bit(input::writeNeuron) |
             bit(input::readNeuron) | bit(input::writeWeight) | bit(input::readWeight) | bit(input::writeBias) |
             bit(input::readBias),
         &inputInterfaceWord, 6, tolvane::PktFmt::extended, code::inputInterface},
        {bit(input::writeRegister), &writeRegisterWord, 4, tolvane::PktFmt::extended, code::writeRegister},
        {bit(input::readRegister), &readRegisterWord, 2, tolvane::PktFmt::extended, code::readRegister},
        {bit(input::writeMemory), &writeMemoryWord, 4, tolvane::PktFmt::extended, code::writeMemory},
        {bit(input::readMemory), &readMemoryWord, 4, tolvane::PktFmt::extended, code::readMemory},
        {bit(input::spike), &spikeWord, 8, tolvane::PktFmt::raw, 0},
        {bit(input::readProbe), &readProbeWord, 2, tolvane::PktFmt::extended, code::readProbe},
    }};

    // The group of each alternative index.
    static constexpr std::array<std::uint8_t, input::count> groupOf = [] {
        std::array<std::uint8_t, input::count> of{};
        for (std::size_t g = 0; g < groupCount; ++g)
            for (std::size_t a = 0; a < input::count; ++a)
                if (groups[g].alternatives & bit(a)) of[a] = static_cast<std::uint8_t>(g);
        return of;
    }();

    // std::invalid_argument when a member does not fit its group's word, or a memory word
    // names a layer the chip does not have.
    static void check(const InputEvent& event)
    {
        using util::bits::checkAtMost;
        using util::bits::checkFits;
        switch (event.index()) {
        case input::spike: {
            const auto& e = as<input::spike>(event);
            checkFits(e.x, 7, "Spike", "x");
            checkFits(e.y, 7, "Spike", "y");
            checkFits(e.feature, 10, "Spike", "feature");
            return;
        }
        case input::writeNeuron: return checkLayer(as<input::writeNeuron>(event), "WriteNeuronValue", event);
        case input::readNeuron: return checkLayer(as<input::readNeuron>(event), "ReadNeuronValue", event);
        case input::writeWeight: return checkLayer(as<input::writeWeight>(event), "WriteWeightValue", event);
        case input::readWeight: return checkLayer(as<input::readWeight>(event), "ReadWeightValue", event);
        case input::writeBias: return checkLayer(as<input::writeBias>(event), "WriteBiasValue", event);
        case input::readBias: return checkLayer(as<input::readBias>(event), "ReadBiasValue", event);
        case input::writeRegister: {
            const auto& e = as<input::writeRegister>(event);
            checkFits(e.index, 6, "WriteRegisterValue", "index");
            checkFits(e.layer, coreBits, "WriteRegisterValue", "layer");
            return;
        }
        case input::readRegister: {
            const auto& e = as<input::readRegister>(event);
            checkFits(e.index, 6, "ReadRegisterValue", "index");
            checkFits(e.layer, coreBits, "ReadRegisterValue", "layer");
            return;
        }
        case input::writeMemory: {
            const auto& e = as<input::writeMemory>(event);
            checkFits(e.data, 9, "WriteMemoryValue", "data");
            checkFits(e.address, 13, "WriteMemoryValue", "address");
            checkFits(e.layer, coreBits, "WriteMemoryValue", "layer");
            return;
        }
        case input::readMemory: {
            const auto& e = as<input::readMemory>(event);
            checkFits(e.address, 13, "ReadMemoryValue", "address");
            checkFits(e.layer, coreBits, "ReadMemoryValue", "layer");
            return;
        }
        case input::readProbe: checkFits(as<input::readProbe>(event).core, coreBits, "ReadProbe", "core"); return;
        default: Codec::checkEncodable(event); return;
        }
    }

    // The whole batch, refused (std::invalid_argument naming the event's position) before
    // anything is queued; a valueless event throws std::bad_variant_access.
    static void checkBatch(const std::vector<InputEvent>& events)
    {
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events[i].valueless_by_exception()) throw std::bad_variant_access();
            try {
                check(events[i]);
            } catch (const std::invalid_argument& e) {
                throw std::invalid_argument("Event " + std::to_string(i) + " of the batch: " + e.what());
            }
        }
    }

    // Checks the batch, then queues its groups in table order, each cut into packets of
    // its words per packet. The chip's answers carry what they answer: nothing is noted.
    static void send(const tolvane::ModuleChannel& channel, const std::vector<InputEvent>& events, NoReplies&)
    {
        send(channel, events);
    }
    static void send(const tolvane::ModuleChannel& channel, const std::vector<InputEvent>& events)
    {
        checkBatch(events);
        thread_local std::array<std::vector<std::uint64_t>, groupCount> words;
        for (auto& list : words) list.clear();
        for (const InputEvent& event : events) {
            const auto& group = groups[groupOf[event.index()]];
            words[groupOf[event.index()]].push_back(group.word(event));
        }
        for (std::size_t g = 0; g < groupCount; ++g) {
            if (words[g].empty()) continue;
            if (groups[g].format == tolvane::PktFmt::raw) channel.sendRawWords(words[g], groups[g].wordBytes);
            else channel.sendExtendedWords(groups[g].extension, words[g], groups[g].wordBytes);
        }
    }

    // ---- Receiving ----
    static void decodeOutput(std::uint64_t w, OutputEvent& out) { Codec::decodeOutputEventInto(w, out); }
    static void decodeRegister(std::uint64_t w, OutputEvent& out) { out = Codec::decodeRegisterValueEvent(w); }
    static void decodeMemory(std::uint64_t w, OutputEvent& out) { out = Codec::decodeMemoryValueEvent(w); }
    static void decodeProbe(std::uint64_t w, OutputEvent& out) { out = Codec::decodeProbeValueEvent(w); }
    static void decodeBist(std::uint64_t w, OutputEvent& out) { out = Codec::decodeBistValueEvent(w); }
    static void decodeReadout(std::uint64_t w, OutputEvent& out) { out = Codec::decodeReadoutValueEvent(w); }

    static constexpr std::size_t maxUnitsPerPacket = tolvane::maxPayloadBytes / 4;

    // A trailing piece shorter than a unit is dropped (and counted by the module).
    static chip::PacketUnit<OutputEvent> unitOf(const tolvane::PacketView& packet)
    {
        if (packet.format() == tolvane::PktFmt::raw) return {8, 8, &decodeOutput};
        if (packet.format() != tolvane::PktFmt::extended) return {};
        switch (static_cast<std::uint8_t>(packet.extension())) {
        case code::registerValue: return {4, 4, &decodeRegister};
        case code::memoryValue: return {4, 4, &decodeMemory};
        case code::probeValue: return {4, 4, &decodeProbe};
        case code::bistValue: return {6, 6, &decodeBist};
        case code::readoutValue: return {4, 4, &decodeReadout};
        default: return {};
        }
    }

private:
    template <class E>
    static void checkLayer(const E& e, const char* record, const InputEvent& event)
    {
        util::bits::checkAtMost(e.layer, largestCnnLayer, record, "layer");
        Codec::checkEncodable(event);
    }
};

// The chip module of a family F of the design (F::Protocol a LinkProtocol, F::routeValues):
// the generic link module with the module's actions and register writes. Made, it queues
// the route packet on `outgoing`, ahead of everything the module sends later.
template <class F>
class ChipModule : public chip::LinkModule<F> {
public:
    explicit ChipModule(tolvane::PacketQueue& outgoing, std::uint8_t moduleId = chipModuleId)
        : chip::LinkModule<F>(moduleId, outgoing)
    {
    }

    tolvane::ReceivedQueue& getIncomingQueue() { return this->inbox(); }

    // Each returns once its packet reached the board, and raises when the link lost it
    // ("... did not reach the board: ..."); queued before the link starts, it waits for
    // the link and returns at once.
    // One register packet: the address, then the value.
    void writeConfig(std::uint16_t address, std::uint16_t value)
    {
        this->answer(this->channel().sendRegisterWrite(address, value), kestrum::rowOf<ChipModule>("writeConfig"));
    }
    void assertReset()
    {
        this->answer(this->channel().sendAction(action::assertReset), kestrum::rowOf<ChipModule>("assertReset"));
    }
    void deassertReset()
    {
        this->answer(this->channel().sendAction(action::deassertReset), kestrum::rowOf<ChipModule>("deassertReset"));
    }
    // A row where the family serves it (fennic); the mirel kit only calls it itself.
    void resetRegisters()
    {
        this->answer(this->channel().sendAction(action::resetRegisters),
                     KESTRUM_ROW_OR_CALL(ChipModule, resetRegisters));
    }
    void pulseReadoutClk()
    {
        this->answer(this->channel().sendAction(action::pulseReadoutClk),
                     kestrum::rowOf<ChipModule>("pulseReadoutClk"));
    }
};

} // namespace chip::mireldesign
