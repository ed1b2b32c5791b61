#include "mirel2/emulation/Chip.hpp"

#include <algorithm>

namespace mirel2::emulated {

namespace {

// Bits 17-19 of an input-interface word.
enum WordKind : unsigned { DataWord = 0, PointerWord = 1, AsyncCommand = 2, SyncData = 4, SyncAddress = 5, SyncCommand = 6, LockWord = 7 };

constexpr unsigned kindOf(std::uint32_t word) { return (word >> 17) & 7; }
// The two clear-lock flags of a lock word, bits 12 and 13.
constexpr unsigned lockFlags(std::uint32_t word) { return (word >> 12) & 3; }
constexpr std::uint32_t bits(std::uint32_t word, unsigned low, unsigned count)
{
    return (word >> low) & ((1u << count) - 1);
}

// The layer of the DVS block: a router pointer to it opens a run of DVS events.
constexpr std::uint8_t DvsLayer = 13;
constexpr std::uint8_t ReadoutLayer = 12;
constexpr std::uint8_t ReadoutConfigurationIndex = 14;

std::uint64_t withKind(unsigned kind, std::uint64_t payload) { return std::uint64_t{kind & 0xF} << 22 | payload; }

} // namespace

namespace words {

std::uint64_t spike(std::uint8_t layer, std::uint16_t feature, std::uint8_t y, std::uint8_t x, std::uint32_t timestamp)
{
    const std::uint64_t stamp = std::uint64_t{timestamp} << 32;
    if (layer == 9) // the one-bit feature form of kind 9
        return stamp | withKind(9, (feature & 1u) << 14 | (y & 0x7Fu) << 7 | (x & 0x7Fu));
    return stamp | withKind(layer, (feature & 0x3FFu) << 12 | (y & 0x3Fu) << 6 | (x & 0x3Fu));
}

std::uint64_t dvs(bool p, std::uint8_t y, std::uint8_t x, std::uint32_t timestamp)
{
    return std::uint64_t{timestamp} << 32 | withKind(10, (p ? 1u : 0u) << 14 | (y & 0x7Fu) << 7 | (x & 0x7Fu));
}

std::uint64_t inputInterface(std::uint32_t value, bool msp) { return withKind(msp ? 12 : 11, value & 0xFFFFFu); }

std::uint64_t monitor(std::uint32_t value) { return withKind(12, 1u << 21 | (value & 0xFFFFFu)); }

std::uint64_t reply(std::uint32_t value) { return withKind(15, 1u << 21 | (value & 0x1FFFFFu)); }

std::uint64_t neuronValue(std::uint8_t tag, bool kill, std::int16_t state)
{
    return withKind(13, (tag & 0x1Fu) << 17 | (kill ? 1u : 0u) << 16 | static_cast<std::uint16_t>(state));
}

std::uint64_t biasValue(std::uint8_t tag, bool kill, std::int16_t bias)
{
    return withKind(14, (tag & 0x1Fu) << 17 | (kill ? 1u : 0u) << 16 | static_cast<std::uint16_t>(bias));
}

std::uint64_t weightValue(std::uint8_t tag, bool kill, std::int8_t weight)
{
    return withKind(15, std::uint32_t{tag} << 9 | (kill ? 1u : 0u) << 8 | static_cast<std::uint8_t>(weight));
}

} // namespace words

void Chip::takeCommand(std::uint32_t word)
{
    switch (kindOf(word)) {
    case AsyncCommand: {
        const std::uint32_t selector = bits(word, 7, 3);
        if (selector == 7) {
            run_ = Run::sensor;
            step_ = Step::data;
        } else if (selector == 6) {
            run_ = Run::routerOrDvs;
            step_ = Step::pointer;
        } else {
            // bit 5: weight or bias, bit 4: bias, bit 3: read
            run_ = !(word & 0x20) ? Run::neuron : (word & 0x10) ? Run::bias : Run::weight;
            read_ = (word & 0x08) != 0;
            layer_ = static_cast<std::uint8_t>(bits(word, 6, 4));
            step_ = Step::pointer;
        }
        break;
    }
    case SyncCommand:
        run_ = Run::sync;
        takeSyncCommand(word);
        break;
    case 3:
    case LockWord: break; // nothing to do between runs
    default: protocolError("a word outside a run that is no command", word); break;
    }
}

void Chip::takeSyncCommand(std::uint32_t word)
{
    switch (bits(word, 15, 2)) {
    case 0:
        register_ = {static_cast<std::uint8_t>(bits(word, 6, 4)), static_cast<std::uint8_t>(bits(word, 4, 2)),
                     static_cast<std::uint8_t>(bits(word, 0, 4))};
        step_ = Step::afterRegister;
        break;
    case 1: run_ = Run::none; break; // the end of the sequence
    default:
        memoryCommand_ = {static_cast<std::uint8_t>(bits(word, 14, 2)), static_cast<std::uint8_t>(bits(word, 11, 2)),
                          static_cast<std::uint8_t>(bits(word, 6, 4)), static_cast<std::uint8_t>(bits(word, 4, 2)), 0};
        read_ = (word & 0x400) != 0;
        step_ = Step::address;
        break;
    }
}

void Chip::takeWord(std::uint32_t word)
{
    if (run_ == Run::none) {
        takeCommand(word);
        return;
    }
    const unsigned kind = kindOf(word);
    const auto fail = [&](const char* what) {
        protocolError(what, word);
        run_ = Run::none;
    };
    switch (run_) {
    case Run::routerOrDvs:
    case Run::sensor:
        switch (step_) {
        case Step::pointer:
            if (kind != PointerWord) return fail("a router run without its pointer");
            layer_ = static_cast<std::uint8_t>(bits(word, 10, 4));
            feature_ = static_cast<std::uint16_t>(bits(word, 0, 10));
            dvsRun_ = layer_ == DvsLayer;
            step_ = Step::data;
            return;
        case Step::data:
            if (kind == DataWord) return takeRunData(word);
            if (kind == PointerWord && run_ == Run::routerOrDvs) {
                step_ = Step::pointer;
                return takeWord(word);
            }
            if (kind == LockWord && lockFlags(word) == 3) {
                step_ = Step::lastData;
                return;
            }
            return fail("a word in a run that is neither data, pointer nor its last lock");
        case Step::lastData:
            if (kind != DataWord) return fail("no data word after a run's last lock");
            takeRunData(word);
            step_ = Step::closing;
            return;
        case Step::closing:
            if (kind != LockWord || lockFlags(word) != 0) return fail("a run not closed by a clear lock word");
            run_ = Run::none;
            return;
        default: return fail("a run in a state it cannot have");
        }
    case Run::neuron:
    case Run::weight:
    case Run::bias:
        if (step_ == Step::pointer) {
            if (kind != PointerWord) return fail("a memory run without its pointer");
            address_ = bits(word, 0, run_ == Run::bias ? 10 : 16);
            lastOfRun_ = (word & 0x10000) != 0;
            step_ = Step::data;
            return;
        }
        if (kind != DataWord) return fail("a memory run's pointer without data");
        takeRunData(word);
        if (lastOfRun_) run_ = Run::none;
        else step_ = Step::pointer;
        return;
    case Run::sync:
        switch (step_) {
        case Step::afterRegister: {
            const auto [layer, type, index] = register_;
            step_ = Step::next;
            if (kind == SyncData) {
                writeRegister(layer, type, index, static_cast<std::uint8_t>(bits(word, 0, 8)));
                return;
            }
            record(ReadRegisterValue{layer, type, index});
            if (answering_) {
                const auto it = registers_.find(register_);
                reply(words::reply(it == registers_.end() ? 0 : it->second));
            }
            return takeWord(word); // a read consumes no word: this one is the next command
        }
        case Step::address: {
            if (kind != SyncAddress) return fail("a memory command without its address");
            std::get<4>(memoryCommand_) = static_cast<std::uint16_t>(bits(word, 0, 13));
            const auto [dataSel, id, layer, type, address] = memoryCommand_;
            if (!read_) {
                step_ = Step::memoryData;
                return;
            }
            record(ReadMemoryValue{dataSel, id, layer, type, address});
            if (answering_) {
                const auto it = memories_.find(memoryCommand_);
                reply(words::reply(it == memories_.end() ? 0 : it->second));
            }
            step_ = Step::next;
            return;
        }
        case Step::memoryData: {
            if (kind != SyncData) return fail("a memory write without its data");
            const auto data = static_cast<std::uint16_t>(bits(word, 0, 9));
            const auto [dataSel, id, layer, type, address] = memoryCommand_;
            memories_[memoryCommand_] = data;
            record(WriteMemoryValue{dataSel, id, layer, type, address, data});
            step_ = Step::next;
            return;
        }
        case Step::next:
            if (kind != SyncCommand) {
                fail("a synchronous sequence without its end");
                return takeWord(word);
            }
            return takeSyncCommand(word);
        default: return fail("a synchronous sequence in a state it cannot have");
        }
    case Run::none: return;
    }
}

void Chip::takeRunData(std::uint32_t word)
{
    const CellKey key{layer_, address_};
    switch (run_) {
    case Run::routerOrDvs:
        if (dvsRun_)
            record(DvsEvent{(word & 0x10000) != 0, static_cast<std::uint8_t>(bits(word, 8, 8)),
                            static_cast<std::uint8_t>(bits(word, 0, 8)), 0});
        else
            record(RouterEvent{layer_, feature_, static_cast<std::uint8_t>(bits(word, 7, 7)),
                               static_cast<std::uint8_t>(bits(word, 0, 7))});
        return;
    case Run::sensor: {
        const auto y = static_cast<std::uint8_t>(bits(word, 7, 7));
        const auto x = static_cast<std::uint8_t>(bits(word, 0, 7));
        if (word & 0x4000) record(ResetSensorPixel{y, x});
        else record(KillSensorPixel{y, x});
        return;
    }
    case Run::neuron:
        if (read_) {
            const auto tag = static_cast<std::uint8_t>(bits(word, 0, 5));
            record(ReadNeuronValue{{layer_, address_, tag}});
            const Cell cell = neurons_.count(key) ? neurons_[key] : Cell{};
            reply(words::neuronValue(tag, cell.kill, static_cast<std::int16_t>(cell.value)));
        } else {
            const Cell cell{(word & 0x10000) != 0, static_cast<std::int16_t>(bits(word, 0, 16))};
            neurons_[key] = cell;
            record(WriteNeuronValue{{layer_, address_, cell.kill, static_cast<std::int16_t>(cell.value)}});
        }
        return;
    case Run::weight:
        if (read_) {
            const auto tag = static_cast<std::uint8_t>(bits(word, 0, 8));
            record(ReadWeightValue{{layer_, address_, tag}});
            const Cell cell = weights_.count(key) ? weights_[key] : Cell{};
            reply(words::weightValue(tag, cell.kill, static_cast<std::int8_t>(cell.value)));
        } else {
            const Cell cell{(word & 0x100) != 0, static_cast<std::int8_t>(bits(word, 0, 8))};
            weights_[key] = cell;
            record(WriteWeightValue{{layer_, address_, cell.kill, static_cast<std::int8_t>(cell.value)}});
        }
        return;
    case Run::bias:
        if (read_) {
            const auto tag = static_cast<std::uint8_t>(bits(word, 0, 5));
            record(ReadBiasValue{{layer_, address_, tag}});
            const Cell cell = biases_.count(key) ? biases_[key] : Cell{};
            reply(words::biasValue(tag, cell.kill, static_cast<std::int16_t>(cell.value)));
        } else {
            const Cell cell{(word & 0x10000) != 0, static_cast<std::int16_t>(bits(word, 0, 16))};
            biases_[key] = cell;
            record(WriteBiasValue{{layer_, address_, cell.kill, static_cast<std::int16_t>(cell.value)}});
        }
        return;
    default: return;
    }
}

void Chip::writeRegister(std::uint8_t layer, std::uint8_t type, std::uint8_t index, std::uint8_t data)
{
    // A register write is answered once for each side of it on which the readout
    // configuration asks for answers: twice while it does, once where the write turns it
    // on or off.
    const bool before = answering_;
    registers_[{layer, type, index}] = data;
    if (layer == ReadoutLayer && index == ReadoutConfigurationIndex) answering_ = (data & 0xC0) != 0;
    record(WriteRegisterValue{layer, type, index, data});
    if (before) reply(words::reply(data));
    if (answering_) reply(words::reply(data));
}

void Chip::onAction(std::uint16_t action)
{
    switch (action) {
    case 0: // everything
        registers_.clear();
        neurons_.clear();
        weights_.clear();
        biases_.clear();
        memories_.clear();
        answering_ = false;
        run_ = Run::none;
        break;
    case 1: run_ = Run::none; break; // the input interface's logic
    case 2: dvsEnabled_ = false; break;
    case 3: dvsEnabled_ = true; break;
    case 4:
        registers_.clear();
        answering_ = false;
        break;
    default: break; // clock pulses
    }
}

void Chip::record(InputEvent event)
{
    ++inputEvents_;
    keep(events_, std::move(event));
}

Chip::Chip() : ChipModule(ModuleId, OutputWordBytes) {}

void Chip::onRegisterWrite(std::uint16_t address, std::uint16_t value) { moduleRegisters_[address] = value; }

void Chip::onExtended(std::uint8_t code, std::span<const std::uint8_t> payload)
{
    if (code != InputWordsExtension) return ChipModule::onExtended(code, payload);
    // Input-interface words: three bytes each.
    takeInputWords(payload, 3, [this](std::uint32_t word) { takeWord(word); });
}

namespace {
// Kinds 0 to 10, the spikes and DVS events, carry a time stamp.
bool carriesStamp(std::uint32_t low) { return ((low >> 22) & 0xF) <= 10; }
} // namespace

Chip::Stamp Chip::stamper() const { return &stampHighHalf<carriesStamp>; }

void Chip::clearOwnRecords() { events_.clear(); }

bool Chip::awaitInputEvents(std::uint64_t n, std::chrono::milliseconds timeout) const
{
    return awaitCondition(timeout, [&] { return inputEvents_ >= n; });
}

std::vector<InputEvent> Chip::inputEvents() const
{
    std::lock_guard lock(chipMutex());
    return events_;
}

Chip::Statistics Chip::statistics() const
{
    Statistics out{ChipModule::statistics()};
    std::lock_guard lock(chipMutex());
    out.inputEvents = inputEvents_;
    return out;
}

namespace {
template <class Map, class Key>
auto lookUp(const Map& map, const Key& key) -> std::optional<typename Map::mapped_type>
{
    const auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
}
} // namespace

std::optional<std::uint8_t> Chip::chipRegister(std::uint8_t layer, std::uint8_t type, std::uint8_t index) const
{
    std::lock_guard lock(chipMutex());
    return lookUp(registers_, RegisterKey{layer, type, index});
}

std::optional<std::uint16_t> Chip::moduleRegister(std::uint16_t address) const
{
    std::lock_guard lock(chipMutex());
    return lookUp(moduleRegisters_, address);
}

std::optional<Chip::Cell> Chip::neuron(std::uint8_t layer, std::uint32_t address) const
{
    std::lock_guard lock(chipMutex());
    return lookUp(neurons_, CellKey{layer, address});
}

std::optional<Chip::Cell> Chip::weight(std::uint8_t layer, std::uint32_t address) const
{
    std::lock_guard lock(chipMutex());
    return lookUp(weights_, CellKey{layer, address});
}

std::optional<Chip::Cell> Chip::bias(std::uint8_t layer, std::uint32_t address) const
{
    std::lock_guard lock(chipMutex());
    return lookUp(biases_, CellKey{layer, address});
}

std::optional<std::uint16_t> Chip::memory(std::uint8_t dataSel, std::uint8_t id, std::uint8_t layer, std::uint8_t type,
                                          std::uint16_t address) const
{
    std::lock_guard lock(chipMutex());
    return lookUp(memories_, MemoryKey{dataSel, id, layer, type, address});
}

bool Chip::answersRequests() const
{
    std::lock_guard lock(chipMutex());
    return answering_;
}

bool Chip::dvsEnabled() const
{
    std::lock_guard lock(chipMutex());
    return dvsEnabled_;
}

} // namespace mirel2::emulated
