#pragma once
// The emulated CNN chip behind its FPGA module (module 2) on an emulated board link,
// written once for the CNN chips over a family's input-word format W. It is written
// from the word formats alone, so that it checks the host's side instead of sharing its
// code: it parses the input-interface words that reach it into the events they carry
// (router, DVS and sensor runs with their lock framing; neuron, weight and bias runs
// closed by their last pointer; register and memory accesses), keeps the registers, the
// layer memories with their kill bits and the memory space, answers neuron, weight and
// bias reads with the value words carrying the read's tag and (while the readout
// configuration asks for them) register and memory accesses with reply words. A word it
// cannot take is counted as a protocol error, never thrown into the link. Records, waits
// and scripted output come with the chip base.
//
// Bits 17-19 of an input-interface word are its kind: 0 data, 1 pointer, 2 asynchronous
// command (bits 6-9 its target, bits 3-5 its operation), 4 synchronous data, 5
// synchronous address, 6 synchronous command, 7 lock word. What sets the chips apart, W
// gives as rows:
//
//   struct W {
//       using InputEvent = ...;   // the family's variant, the shared records first
//       static constexpr std::uint8_t chipSetId;  // the daughter board's, for its profile
//       // Lock words: the flags that clear the pointer and the command lock (both cleared
//       // announce a run's last data word; none closes it), and the one that ends a
//       // register and memory sequence (0: a synchronous command ends it instead).
//       static constexpr std::uint32_t clearPointerLock, clearCommandLock, clearEnables;
//       // Whether the last data word under a router pointer that changes next is framed
//       // (the pointer lock cleared alone before it, a clear lock word after it); if not,
//       // a pointer word inside a router run changes the pointer.
//       static constexpr bool framesPointerChanges;
//       // Whether resetting the chip (action 0) clears the layer memories and memory space.
//       static constexpr bool resetClearsMemories;
//       // The run an asynchronous command opens, and what a synchronous command does.
//       static Command runOf(std::uint32_t command);
//       static Access accessOf(std::uint32_t command);
//       static constexpr Texts texts;  // the protocol errors the chips word their own way
//   };
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "chip/cnn/EventRecords.hpp"
#include "emulation/ChipModule.hpp"

namespace chip::cnn::emulated {

// The chip's 64-bit output words, built from their bit fields (bits 22-25 the kind,
// bits 32-63 the time stamp of spikes and DVS events). Fields are cut to their widths.
namespace words {
constexpr std::uint64_t withKind(unsigned kind, std::uint64_t payload)
{
    return std::uint64_t{kind & 0xF} << 22 | payload;
}

inline std::uint64_t spike(std::uint8_t layer, std::uint16_t feature, std::uint8_t y, std::uint8_t x,
                           std::uint32_t timestamp)
{
    const std::uint64_t stamp = std::uint64_t{timestamp} << 32;
    if (layer == 9) // the one-bit feature form of kind 9
        return stamp | withKind(9, (feature & 1u) << 14 | (y & 0x7Fu) << 7 | (x & 0x7Fu));
    return stamp | withKind(layer, (feature & 0x3FFu) << 12 | (y & 0x3Fu) << 6 | (x & 0x3Fu));
}

inline std::uint64_t dvs(bool p, std::uint8_t y, std::uint8_t x, std::uint32_t timestamp)
{
    return std::uint64_t{timestamp} << 32 | withKind(10, (p ? 1u : 0u) << 14 | (y & 0x7Fu) << 7 | (x & 0x7Fu));
}

// A reply word; with no request pending the host reads it as a readout value.
inline std::uint64_t reply(std::uint32_t value) { return withKind(15, 1u << 21 | (value & 0x1FFFFFu)); }

inline std::uint64_t neuronValue(std::uint8_t tag, bool kill, std::int16_t state)
{
    return withKind(13, (tag & 0x1Fu) << 17 | (kill ? 1u : 0u) << 16 | static_cast<std::uint16_t>(state));
}

inline std::uint64_t biasValue(std::uint8_t tag, bool kill, std::int16_t bias)
{
    return withKind(14, (tag & 0x1Fu) << 17 | (kill ? 1u : 0u) << 16 | static_cast<std::uint16_t>(bias));
}

inline std::uint64_t weightValue(std::uint8_t tag, bool kill, std::int8_t weight)
{
    return withKind(15, std::uint32_t{tag} << 9 | (kill ? 1u : 0u) << 8 | static_cast<std::uint8_t>(weight));
}
} // namespace words

// The run an asynchronous command opens: a router or DVS run (the pointer after the
// command tells them apart), a sensor run, a run on a layer's memories (bits 3-5 of the
// command: bit 0 read, bit 1 bias, bit 2 weight or bias), a run of the chip's own, or
// none: the command is refused with that text.
struct Command {
    enum Run { router, sensor, memory, own, refused } run = refused;
    const char* refusal = nullptr;
};

// What a synchronous command does: a register access, a memory access, the end of the
// sequence, or none: refused with that text.
struct Access {
    enum Kind { registerAccess, memoryAccess, end, refused } kind = refused;
    const char* refusal = nullptr;
};

// The protocol errors each chip words its own way.
struct Texts {
    const char* runWord;       // a word in a router or sensor run that is neither data nor its framing
    const char* lastData;      // no data word after a lock word that announced one
    const char* memoryPointer; // a word in a memory run where its pointer belongs
    const char* memoryData;    // ... and where the data word after it belongs
    const char* accessAddress; // a memory access without its address
    const char* sequenceEnd;   // a word in a register and memory sequence that is no access and no end
    const char* sequenceState; // a register and memory sequence in a state it cannot have
};

template <class W>
class Chip : public ::emulation::ChipModule {
public:
    using InputEvent = typename W::InputEvent;

    static constexpr unsigned ModuleId = 2;
    static constexpr std::uint8_t InputWordsExtension = 15;
    static constexpr std::size_t OutputWordBytes = 8;
    static constexpr std::uint8_t ChipSetId = W::chipSetId;

    // A memory cell of a CNN layer: its kill bit and its value (a neuron state, a
    // weight or a bias).
    struct Cell {
        bool kill = false;
        std::int32_t value = 0;
        bool operator==(const Cell&) const = default;
    };

    Chip() : ChipModule(ModuleId, OutputWordBytes) {}

    // The events the chip parsed from the host's words, in order (the first million).
    std::vector<InputEvent> inputEvents() const
    {
        std::lock_guard lock(chipMutex());
        return events_;
    }
    std::uint64_t inputEventCount() const
    {
        std::lock_guard lock(chipMutex());
        return inputEvents_;
    }
    // Waits until the chip has parsed n input events; false when the time-out passes first.
    bool awaitInputEvents(std::uint64_t n, std::chrono::milliseconds timeout) const
    {
        return awaitCondition(timeout, [&] { return inputEvents_ >= n; });
    }

    // ---- The chip's state ----
    std::optional<std::uint8_t> chipRegister(std::uint8_t layer, std::uint8_t type, std::uint8_t index) const
    {
        std::lock_guard lock(chipMutex());
        return lookUp(registers_, RegisterKey{layer, type, index});
    }
    std::optional<std::uint16_t> moduleRegister(std::uint16_t address) const
    {
        std::lock_guard lock(chipMutex());
        return lookUp(moduleRegisters_, address);
    }
    std::optional<Cell> neuron(std::uint8_t layer, std::uint32_t address) const
    {
        std::lock_guard lock(chipMutex());
        return lookUp(neurons_, CellKey{layer, address});
    }
    std::optional<Cell> weight(std::uint8_t layer, std::uint32_t address) const
    {
        std::lock_guard lock(chipMutex());
        return lookUp(weights_, CellKey{layer, address});
    }
    std::optional<Cell> bias(std::uint8_t layer, std::uint32_t address) const
    {
        std::lock_guard lock(chipMutex());
        return lookUp(biases_, CellKey{layer, address});
    }
    std::optional<std::uint16_t> memory(std::uint8_t dataSel, std::uint8_t id, std::uint8_t layer, std::uint8_t type,
                                        std::uint16_t address) const
    {
        std::lock_guard lock(chipMutex());
        return lookUp(memories_, MemoryKey{dataSel, id, layer, type, address});
    }
    std::size_t registerCount() const
    {
        std::lock_guard lock(chipMutex());
        return registers_.size();
    }
    // Whether register writes and reads and memory reads are answered with reply words:
    // bit 6 or 7 of the readout configuration register (layer 12, index 14).
    bool answersRequests() const
    {
        std::lock_guard lock(chipMutex());
        return answering_;
    }

protected:
    using F = event::FamilyOf<InputEvent>;

    enum WordKind : unsigned {
        DataWord = 0,
        PointerWord = 1,
        AsyncCommand = 2,
        SyncData = 4,
        SyncAddress = 5,
        SyncCommand = 6,
        LockWord = 7
    };
    static constexpr unsigned kindOf(std::uint32_t word) { return (word >> 17) & 7; }
    static constexpr std::uint32_t bits(std::uint32_t word, unsigned low, unsigned count)
    {
        return (word >> low) & ((1u << count) - 1);
    }

    // A run of the chip's own (Command::own): each data word under its pointer, with
    // the command's operation (bits 3-5); and its state, which resetting the chip clears.
    virtual void takeOwnData(unsigned /*operation*/, std::uint32_t /*pointer*/, std::uint32_t word)
    {
        protocolError("a run of no kind the chip has", word);
    }
    virtual void resetOwnState() {}

    void onRegisterWrite(std::uint16_t address, std::uint16_t value) override { moduleRegisters_[address] = value; }

    void onExtended(std::uint8_t code, std::span<const std::uint8_t> payload) override
    {
        if (code != InputWordsExtension) return ChipModule::onExtended(code, payload);
        // Input-interface words: three bytes each.
        takeInputWords(payload, 3, [this](std::uint32_t word) { takeWord(word); });
    }

    void onAction(std::uint16_t action) override
    {
        switch (action) {
        case 0: // everything, the memories where the chip clears them
            clearRegisters();
            if constexpr (W::resetClearsMemories) {
                neurons_.clear();
                weights_.clear();
                biases_.clear();
                memories_.clear();
            }
            resetOwnState();
            run_ = Run::none;
            break;
        case 1: run_ = Run::none; break; // the input interface's logic
        case 4: clearRegisters(); break;
        default: break; // the DVS input's enables (2, 3), clock pulses
        }
    }

    // Spikes and DVS events (kinds 0 to 10) get the count as their time stamp.
    Stamp stamper() const override { return &stampHighHalf<carriesStamp>; }
    void clearOwnRecords() override { this->letGo(events_); }

    void record(InputEvent event)
    {
        ++inputEvents_;
        keep(events_, std::move(event));
    }

    template <class Map, class Key>
    static std::optional<typename Map::mapped_type> lookUp(const Map& map, const Key& key)
    {
        const auto it = map.find(key);
        if (it == map.end()) return std::nullopt;
        return it->second;
    }

private:
    using RegisterKey = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t>;
    using CellKey = std::pair<std::uint8_t, std::uint32_t>;
    using MemoryKey = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint16_t>;
    enum class CellKind { neuron, weight, bias };

    // Input-interface parsing, word by word across packets: a command opens a run, and
    // each kind of run takes its words.
    enum class Run { none, router, sensor, memory, own, sync };
    enum class Step {
        pointer,         // a router run's pointer word
        data,            // data, or framing announcing the last word under a pointer or of the run
        pointerLastData, // the last data word under a pointer that changes next
        pointerClosing,  // the lock word that ends it
        lastData,        // the run's last data word
        closing,         // the lock word that ends the run
        memoryPointer,   // a memory run: its next pointer
        memoryData,      // ... and the data word under it
        accessNext,      // a register or memory access, or the end of the sequence
        registerNext,    // a register's data word (a write), or the next access (a read)
        accessAddress,   // a memory access's address
        accessData,      // a memory write's data
    };

    static constexpr std::uint32_t lockFlags(std::uint32_t word)
    {
        return word & (W::clearPointerLock | W::clearCommandLock | W::clearEnables);
    }
    static constexpr std::uint32_t BothLocksCleared = W::clearPointerLock | W::clearCommandLock;

    static constexpr std::uint8_t ReadoutLayer = 12;
    static constexpr std::uint8_t ReadoutConfigurationIndex = 14;
    // The layer of a router pointer that names the DVS input.
    static constexpr std::uint8_t DvsLayer = 13;

    // Kinds 0 to 10, the spikes and DVS events, carry a time stamp.
    static bool carriesStamp(std::uint32_t low) { return ((low >> 22) & 0xF) <= 10; }

    void fail(const char* what, std::uint32_t word)
    {
        protocolError(what, word);
        run_ = Run::none;
    }

    void takeWord(std::uint32_t word)
    {
        switch (run_) {
        case Run::none: return takeCommand(word);
        case Run::router:
        case Run::sensor: return takeRouterRun(word);
        case Run::memory:
        case Run::own: return takeMemoryRun(word);
        case Run::sync: return takeSyncRun(word);
        }
    }

    void takeCommand(std::uint32_t word)
    {
        switch (kindOf(word)) {
        case AsyncCommand: {
            const Command command = W::runOf(word);
            switch (command.run) {
            case Command::router:
                run_ = Run::router;
                step_ = Step::pointer;
                return;
            case Command::sensor:
                run_ = Run::sensor;
                step_ = Step::data;
                return;
            case Command::memory:
            case Command::own:
                run_ = command.run == Command::own ? Run::own : Run::memory;
                layer_ = static_cast<std::uint8_t>(bits(word, 6, 4));
                operation_ = bits(word, 3, 3);
                step_ = Step::memoryPointer;
                return;
            case Command::refused: return fail(command.refusal, word);
            }
            return;
        }
        case SyncCommand:
            run_ = Run::sync;
            return takeAccess(word);
        case 3:
        case LockWord: return; // nothing to do between runs
        default: return fail("a word outside a run that is no command", word);
        }
    }

    void takeAccess(std::uint32_t word)
    {
        const Access access = W::accessOf(word);
        switch (access.kind) {
        case Access::registerAccess:
            register_ = {static_cast<std::uint8_t>(bits(word, 6, 4)), static_cast<std::uint8_t>(bits(word, 4, 2)),
                         static_cast<std::uint8_t>(bits(word, 0, 4))};
            step_ = Step::registerNext;
            return;
        case Access::memoryAccess:
            memoryAccess_ = {static_cast<std::uint8_t>(bits(word, 14, 2)), static_cast<std::uint8_t>(bits(word, 11, 2)),
                             static_cast<std::uint8_t>(bits(word, 6, 4)), static_cast<std::uint8_t>(bits(word, 4, 2)),
                             0};
            memoryRead_ = (word & 0x400) != 0;
            step_ = Step::accessAddress;
            return;
        case Access::end: run_ = Run::none; return;
        case Access::refused: return fail(access.refusal, word);
        }
    }

    void takeRouterRun(std::uint32_t word)
    {
        const unsigned kind = kindOf(word);
        const bool lock = kind == LockWord;
        switch (step_) {
        case Step::pointer:
            if (kind != PointerWord) return fail("a router run without its pointer", word);
            layer_ = static_cast<std::uint8_t>(bits(word, 10, 4));
            feature_ = static_cast<std::uint16_t>(bits(word, 0, 10));
            dvsRun_ = layer_ == DvsLayer;
            step_ = Step::data;
            return;
        case Step::data:
            if (kind == DataWord) return takeRouterData(word);
            if constexpr (!W::framesPointerChanges) {
                if (kind == PointerWord && run_ == Run::router) {
                    step_ = Step::pointer;
                    return takeWord(word);
                }
            }
            if (lock && lockFlags(word) == BothLocksCleared) {
                step_ = Step::lastData;
                return;
            }
            if constexpr (W::framesPointerChanges) {
                if (lock && lockFlags(word) == W::clearPointerLock && run_ == Run::router && !dvsRun_) {
                    step_ = Step::pointerLastData;
                    return;
                }
            }
            return fail(W::texts.runWord, word);
        case Step::pointerLastData:
        case Step::lastData:
            if (kind != DataWord) return fail(W::texts.lastData, word);
            takeRouterData(word);
            step_ = step_ == Step::lastData ? Step::closing : Step::pointerClosing;
            return;
        case Step::pointerClosing:
            if (!lock || lockFlags(word) != 0) return fail("a pointer change not closed by a clear lock word", word);
            step_ = Step::pointer;
            return;
        case Step::closing:
            if (!lock || lockFlags(word) != 0) return fail("a run not closed by a clear lock word", word);
            run_ = Run::none;
            return;
        default: return fail("a run in a state it cannot have", word);
        }
    }

    // A router or sensor run's data word: a sensor pixel to kill or reset, a DVS event
    // under a pointer to the DVS layer, a router event otherwise.
    void takeRouterData(std::uint32_t word)
    {
        const auto y7 = static_cast<std::uint8_t>(bits(word, 7, 7));
        const auto x7 = static_cast<std::uint8_t>(bits(word, 0, 7));
        if (run_ == Run::sensor) {
            if (word & 0x4000) record(event::ResetSensorPixel<F>{y7, x7});
            else record(event::KillSensorPixel<F>{y7, x7});
        } else if (dvsRun_) {
            record(event::DvsEvent<F>{(word & 0x10000) != 0, static_cast<std::uint8_t>(bits(word, 8, 8)),
                                      static_cast<std::uint8_t>(bits(word, 0, 8)), 0});
        } else {
            record(event::RouterEvent<F>{layer_, feature_, y7, x7});
        }
    }

    // A pointer (bit 16 marks the run's last) and a data word per event.
    void takeMemoryRun(std::uint32_t word)
    {
        const unsigned kind = kindOf(word);
        if (step_ == Step::memoryPointer) {
            if (kind != PointerWord) return fail(W::texts.memoryPointer, word);
            address_ = bits(word, 0, 16);
            lastOfRun_ = (word & 0x10000) != 0;
            step_ = Step::memoryData;
            return;
        }
        if (kind != DataWord) return fail(W::texts.memoryData, word);
        if (run_ == Run::own) {
            takeOwnData(operation_, address_, word);
        } else {
            // Operation bit 2: weight or bias, bit 1: bias, bit 0: read.
            const CellKind cell = !(operation_ & 4) ? CellKind::neuron : (operation_ & 2) ? CellKind::bias : CellKind::weight;
            takeCell(cell, (operation_ & 1) != 0, cell == CellKind::bias ? bits(address_, 0, 10) : address_, word);
        }
        if (lastOfRun_) run_ = Run::none;
        else step_ = Step::memoryPointer;
    }

    // A data word of a memory run on one cell: a read answers with the cell's value word
    // carrying the read's tag; a write keeps the word's kill bit and value.
    void takeCell(CellKind kind, bool read, std::uint32_t address, std::uint32_t word)
    {
        const bool weight = kind == CellKind::weight;
        auto& cells = kind == CellKind::bias ? biases_ : weight ? weights_ : neurons_;
        const CellKey key{layer_, address};
        if (read) {
            const auto tag = static_cast<std::uint8_t>(bits(word, 0, weight ? 8 : 5));
            const Cell cell = lookUp(cells, key).value_or(Cell{});
            switch (kind) {
            case CellKind::neuron:
                record(event::ReadNeuronValue<F>{layer_, address, tag});
                return reply(words::neuronValue(tag, cell.kill, static_cast<std::int16_t>(cell.value)));
            case CellKind::weight:
                record(event::ReadWeightValue<F>{layer_, address, tag});
                return reply(words::weightValue(tag, cell.kill, static_cast<std::int8_t>(cell.value)));
            case CellKind::bias:
                record(event::ReadBiasValue<F>{layer_, address, tag});
                return reply(words::biasValue(tag, cell.kill, static_cast<std::int16_t>(cell.value)));
            }
            return;
        }
        if (weight) {
            const Cell cell{(word & 0x100) != 0, static_cast<std::int8_t>(bits(word, 0, 8))};
            cells[key] = cell;
            record(event::WriteWeightValue<F>{layer_, address, cell.kill, static_cast<std::int8_t>(cell.value)});
            return;
        }
        const Cell cell{(word & 0x10000) != 0, static_cast<std::int16_t>(bits(word, 0, 16))};
        cells[key] = cell;
        const auto value = static_cast<std::int16_t>(cell.value);
        if (kind == CellKind::bias) record(event::WriteBiasValue<F>{layer_, address, cell.kill, value});
        else record(event::WriteNeuronValue<F>{layer_, address, cell.kill, value});
    }

    // Register and memory accesses until the end of the sequence.
    void takeSyncRun(std::uint32_t word)
    {
        const unsigned kind = kindOf(word);
        switch (step_) {
        case Step::registerNext: {
            const auto [layer, type, index] = register_;
            step_ = Step::accessNext;
            if (kind == SyncData) return writeRegister(layer, type, index, static_cast<std::uint8_t>(bits(word, 0, 8)));
            readRegister(register_);
            return takeWord(word); // a read has no word of its own: this one is the next
        }
        case Step::accessAddress:
            if (kind != SyncAddress) return fail(W::texts.accessAddress, word);
            std::get<4>(memoryAccess_) = static_cast<std::uint16_t>(bits(word, 0, 13));
            if (!memoryRead_) {
                step_ = Step::accessData;
                return;
            }
            readMemory(memoryAccess_);
            step_ = Step::accessNext;
            return;
        case Step::accessData:
            if (kind != SyncData) return fail("a memory write without its data", word);
            writeMemory(memoryAccess_, static_cast<std::uint16_t>(bits(word, 0, 9)));
            step_ = Step::accessNext;
            return;
        case Step::accessNext:
            if (kind == SyncCommand) return takeAccess(word);
            if (kind == LockWord && (word & W::clearEnables) != 0) {
                run_ = Run::none;
                return;
            }
            fail(W::texts.sequenceEnd, word);
            return takeWord(word);
        default: return fail(W::texts.sequenceState, word);
        }
    }

    void writeRegister(std::uint8_t layer, std::uint8_t type, std::uint8_t index, std::uint8_t data)
    {
        // A register write is answered once for each side of it on which the readout
        // configuration asks for answers: twice while it does, once where the write turns
        // it on or off.
        const bool before = answering_;
        registers_[{layer, type, index}] = data;
        if (layer == ReadoutLayer && index == ReadoutConfigurationIndex) answering_ = (data & 0xC0) != 0;
        record(event::WriteRegisterValue<F>{layer, type, index, data});
        if (before) reply(words::reply(data));
        if (answering_) reply(words::reply(data));
    }

    void readRegister(const RegisterKey& key)
    {
        const auto [layer, type, index] = key;
        record(event::ReadRegisterValue<F>{layer, type, index});
        if (answering_) reply(words::reply(lookUp(registers_, key).value_or(0)));
    }

    void writeMemory(const MemoryKey& key, std::uint16_t data)
    {
        const auto [dataSel, id, layer, type, address] = key;
        memories_[key] = data;
        record(event::WriteMemoryValue<F>{dataSel, id, layer, type, address, data});
    }

    void readMemory(const MemoryKey& key)
    {
        const auto [dataSel, id, layer, type, address] = key;
        record(event::ReadMemoryValue<F>{dataSel, id, layer, type, address});
        if (answering_) reply(words::reply(lookUp(memories_, key).value_or(0)));
    }

    // The registers go back to their reset state, and with them the readout's answers.
    void clearRegisters()
    {
        registers_.clear();
        answering_ = false;
    }

    // State.
    std::map<RegisterKey, std::uint8_t> registers_;
    std::map<std::uint16_t, std::uint16_t> moduleRegisters_;
    std::map<CellKey, Cell> neurons_, weights_, biases_;
    std::map<MemoryKey, std::uint16_t> memories_;
    bool answering_ = false;
    std::vector<InputEvent> events_;
    std::uint64_t inputEvents_ = 0;
    // Parser.
    Run run_ = Run::none;
    Step step_ = Step::pointer;
    unsigned operation_ = 0; // of a memory run or a run of the chip's own
    bool dvsRun_ = false;
    std::uint8_t layer_ = 0;
    std::uint16_t feature_ = 0;
    std::uint32_t address_ = 0;
    bool lastOfRun_ = false;
    RegisterKey register_{};
    MemoryKey memoryAccess_{};
    bool memoryRead_ = false;
};

} // namespace chip::cnn::emulated
