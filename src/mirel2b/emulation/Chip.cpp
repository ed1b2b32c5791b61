#include "mirel2b/emulation/Chip.hpp"

#include <string>

namespace mirel2b::emulated {

namespace {

// Bits 17-19 of an input-interface word.
enum WordKind : unsigned { DataWord = 0, PointerWord = 1, AsyncCommand = 2, SyncData = 4, SyncAddress = 5, SyncCommand = 6, LockWord = 7 };

constexpr unsigned kindOf(std::uint32_t word) { return (word >> 17) & 7; }
constexpr std::uint32_t bits(std::uint32_t word, unsigned low, unsigned count)
{
    return (word >> low) & ((1u << count) - 1);
}
// The lock words' clear flags: bit 11 the pointer lock, bit 12 the command lock, bit 13
// the memory and register enables.
constexpr std::uint32_t lockFlags(std::uint32_t word) { return bits(word, 11, 3); }
constexpr std::uint32_t ClearPointer = 1, ClearBoth = 3, ClearEnables = 4;

// Command targets (bits 6-9): the filter cells, the router input, the sensor pixels;
// any other is a CNN layer's memories.
constexpr std::uint32_t FilterTarget = 10, RouterTarget = 12, SensorTarget = 14;
// The layer of a router pointer that names the DVS input.
constexpr std::uint8_t DvsLayer = 13;
constexpr std::uint8_t ReadoutLayer = 12;
constexpr std::uint8_t ReadoutConfigurationIndex = 14;

std::uint64_t withKind(unsigned kind, std::uint64_t payload) { return std::uint64_t{kind & 0xF} << 22 | payload; }

template <class Map, class Key>
auto lookUp(const Map& map, const Key& key) -> std::optional<typename Map::mapped_type>
{
    const auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

// Kinds 0 to 10, the spikes and DVS events, carry a time stamp.
bool carriesStamp(std::uint32_t low) { return ((low >> 22) & 0xF) <= 10; }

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

std::uint64_t filterCurrent(std::uint16_t counter) { return withKind(10, 4u << 19 | counter); }

std::uint64_t filterDvs(bool p, std::uint8_t y, std::uint8_t x)
{
    return withKind(10, 6u << 19 | (p ? 1u : 0u) << 14 | (y & 0x7Fu) << 7 | (x & 0x7Fu));
}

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

Chip::Chip() : ChipModule(ModuleId, OutputWordBytes) {}

void Chip::fail(const char* what, std::uint32_t word)
{
    protocolError(what, word);
    run_ = Run::none;
}

void Chip::takeCommand(std::uint32_t word)
{
    switch (kindOf(word)) {
    case AsyncCommand: {
        const std::uint32_t target = bits(word, 6, 4), operation = bits(word, 3, 3);
        if (target == RouterTarget) {
            run_ = Run::router;
            step_ = Step::pointer;
        } else if (target == SensorTarget) {
            run_ = Run::sensor;
            step_ = Step::data;
        } else if (target == FilterTarget) {
            if (operation > 1) return fail("a filter command of no operation", word);
            run_ = Run::filter;
            operation_ = operation;
            step_ = Step::memoryPointer;
        } else {
            if (target >= LayerCount) return fail("a memory command of a layer the chip does not have", word);
            if (operation == 2 || operation == 3) return fail("a memory command of no operation", word);
            run_ = Run::memory;
            operation_ = operation;
            layer_ = static_cast<std::uint8_t>(target);
            step_ = Step::memoryPointer;
        }
        return;
    }
    case SyncCommand:
        run_ = Run::sync;
        takeSyncCommand(word);
        return;
    case 3: return; // never sent; skipped
    case LockWord: return; // nothing to unlock between runs
    default: return fail("a word outside a run that is no command", word);
    }
}

void Chip::takeSyncCommand(std::uint32_t word)
{
    if ((word & 0x10000) == 0) {
        if (bits(word, 10, 7) != 0) return fail("a register command with bits set outside its address", word);
        register_ = {static_cast<std::uint8_t>(bits(word, 6, 4)), static_cast<std::uint8_t>(bits(word, 4, 2)),
                     static_cast<std::uint8_t>(bits(word, 0, 4))};
        step_ = Step::registerNext;
        return;
    }
    memoryAccess_ = {static_cast<std::uint8_t>(bits(word, 14, 2)), static_cast<std::uint8_t>(bits(word, 11, 2)),
                     static_cast<std::uint8_t>(bits(word, 6, 4)), static_cast<std::uint8_t>(bits(word, 4, 2)), 0};
    memoryRead_ = (word & 0x400) != 0;
    step_ = Step::syncAddress;
}

void Chip::takeWord(std::uint32_t word)
{
    if (run_ == Run::none) return takeCommand(word);
    const unsigned kind = kindOf(word);
    const bool lock = kind == LockWord;
    switch (run_) {
    case Run::router:
    case Run::sensor:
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
            if (lock && lockFlags(word) == ClearBoth) {
                step_ = Step::lastData;
                return;
            }
            if (lock && lockFlags(word) == ClearPointer && run_ == Run::router && !dvsRun_) {
                step_ = Step::pointerLastData;
                return;
            }
            return fail("a word in a run that is neither data nor the lock before its last data word", word);
        case Step::pointerLastData:
        case Step::lastData:
            if (kind != DataWord) return fail("no data word after a lock word that announced one", word);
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
    case Run::memory:
    case Run::filter:
        if (step_ == Step::memoryPointer) {
            if (kind != PointerWord) return fail("a memory or filter run without its pointer", word);
            address_ = bits(word, 0, 16);
            lastOfRun_ = (word & 0x10000) != 0;
            step_ = Step::memoryData;
            return;
        }
        if (kind != DataWord) return fail("a memory or filter pointer without data", word);
        takeMemoryData(word);
        if (lastOfRun_) run_ = Run::none;
        else step_ = Step::memoryPointer;
        return;
    case Run::sync:
        switch (step_) {
        case Step::registerNext: {
            const auto [layer, type, index] = register_;
            if (kind == SyncData) {
                writeRegister(layer, type, index, static_cast<std::uint8_t>(bits(word, 0, 8)));
                step_ = Step::syncCommand;
                return;
            }
            record(event::ReadRegisterValue{layer, type, index});
            if (answering_) reply(words::reply(lookUp(registers_, register_).value_or(0)));
            step_ = Step::syncCommand;
            return takeWord(word); // a read has no word of its own: this one is the next
        }
        case Step::syncAddress: {
            if (kind != SyncAddress) return fail("a memory access without its address", word);
            std::get<4>(memoryAccess_) = static_cast<std::uint16_t>(bits(word, 0, 13));
            if (!memoryRead_) {
                step_ = Step::syncData;
                return;
            }
            const auto [dataSel, id, layer, type, address] = memoryAccess_;
            record(event::ReadMemoryValue{dataSel, id, layer, type, address});
            if (answering_) reply(words::reply(lookUp(memories_, memoryAccess_).value_or(0)));
            step_ = Step::syncCommand;
            return;
        }
        case Step::syncData: {
            if (kind != SyncData) return fail("a memory write without its data", word);
            const auto data = static_cast<std::uint16_t>(bits(word, 0, 9));
            const auto [dataSel, id, layer, type, address] = memoryAccess_;
            memories_[memoryAccess_] = data;
            record(event::WriteMemoryValue{dataSel, id, layer, type, address, data});
            step_ = Step::syncCommand;
            return;
        }
        case Step::syncCommand:
            if (kind == SyncCommand) return takeSyncCommand(word);
            if (lock && (lockFlags(word) & ClearEnables) != 0) {
                run_ = Run::none;
                return;
            }
            fail("a register or memory sequence without its end", word);
            return takeWord(word);
        default: return fail("a register or memory sequence in a state it cannot have", word);
        }
    case Run::none: return;
    }
}

void Chip::takeRouterData(std::uint32_t word)
{
    const auto y7 = static_cast<std::uint8_t>(bits(word, 7, 7));
    const auto x7 = static_cast<std::uint8_t>(bits(word, 0, 7));
    if (run_ == Run::sensor) {
        if (word & 0x4000) record(event::ResetSensorPixel{y7, x7});
        else record(event::KillSensorPixel{y7, x7});
    } else if (dvsRun_) {
        record(event::DvsEvent{(word & 0x10000) != 0, static_cast<std::uint8_t>(bits(word, 8, 8)),
                               static_cast<std::uint8_t>(bits(word, 0, 8)), 0});
    } else {
        record(event::RouterEvent{layer_, feature_, y7, x7});
    }
}

void Chip::takeMemoryData(std::uint32_t word)
{
    if (run_ == Run::filter) {
        const auto y = static_cast<std::uint8_t>(bits(address_, 7, 7));
        const auto x = static_cast<std::uint8_t>(bits(address_, 0, 7));
        if (operation_ == 1) {
            const auto data = static_cast<std::uint16_t>(bits(word, 0, 16));
            filterCells_[{y, x}] = data;
            record(event::WriteFilterValue{x, y, data});
        } else {
            record(event::ReadFilterValue{x, y});
            // The cell's current counter answers a filter read.
            reply(words::filterCurrent(lookUp(filterCells_, PixelKey{y, x}).value_or(0)));
        }
        return;
    }
    const bool bias = operation_ >= 6, weight = operation_ == 4 || operation_ == 5;
    const bool read = (operation_ & 1) != 0;
    const std::uint32_t address = bias ? bits(address_, 0, 10) : address_;
    auto& cells = bias ? biases_ : weight ? weights_ : neurons_;
    const CellKey key{layer_, address};
    if (read) {
        const auto tag = static_cast<std::uint8_t>(bits(word, 0, weight ? 8 : 5));
        const Cell cell = lookUp(cells, key).value_or(Cell{});
        if (weight) {
            record(event::ReadWeightValue{layer_, address, tag});
            reply(words::weightValue(tag, cell.kill, static_cast<std::int8_t>(cell.value)));
        } else if (bias) {
            record(event::ReadBiasValue{layer_, address, tag});
            reply(words::biasValue(tag, cell.kill, static_cast<std::int16_t>(cell.value)));
        } else {
            record(event::ReadNeuronValue{layer_, address, tag});
            reply(words::neuronValue(tag, cell.kill, static_cast<std::int16_t>(cell.value)));
        }
        return;
    }
    if (weight) {
        const Cell cell{(word & 0x100) != 0, static_cast<std::int8_t>(bits(word, 0, 8))};
        cells[key] = cell;
        record(event::WriteWeightValue{layer_, address, cell.kill, static_cast<std::int8_t>(cell.value)});
        return;
    }
    const Cell cell{(word & 0x10000) != 0, static_cast<std::int16_t>(bits(word, 0, 16))};
    cells[key] = cell;
    if (bias) record(event::WriteBiasValue{layer_, address, cell.kill, static_cast<std::int16_t>(cell.value)});
    else record(event::WriteNeuronValue{layer_, address, cell.kill, static_cast<std::int16_t>(cell.value)});
}

void Chip::writeRegister(std::uint8_t layer, std::uint8_t type, std::uint8_t index, std::uint8_t data)
{
    // A register write is answered once for each side of it on which the readout
    // configuration asks for answers: twice while it does, once where the write turns it
    // on or off.
    const bool before = answering_;
    registers_[{layer, type, index}] = data;
    if (layer == ReadoutLayer && index == ReadoutConfigurationIndex) answering_ = (data & 0xC0) != 0;
    record(event::WriteRegisterValue{layer, type, index, data});
    if (before) reply(words::reply(data));
    if (answering_) reply(words::reply(data));
}

void Chip::onAction(std::uint16_t action)
{
    switch (action) {
    case 0: // everything but the memories: registers, the filter, the input interface
        registers_.clear();
        filterCells_.clear();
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

void Chip::record(event::InputEvent event)
{
    ++inputEvents_;
    keep(events_, std::move(event));
}

void Chip::onRegisterWrite(std::uint16_t address, std::uint16_t value) { moduleRegisters_[address] = value; }

void Chip::onExtended(std::uint8_t code, std::span<const std::uint8_t> payload)
{
    if (code != InputWordsExtension) return ChipModule::onExtended(code, payload);
    // Input-interface words: three bytes each.
    takeInputWords(payload, 3, [this](std::uint32_t word) { takeWord(word); });
}

Chip::Stamp Chip::stamper() const { return &stampHighHalf<carriesStamp>; }

void Chip::clearOwnRecords() { events_.clear(); }

bool Chip::awaitInputEvents(std::uint64_t n, std::chrono::milliseconds timeout) const
{
    return awaitCondition(timeout, [&] { return inputEvents_ >= n; });
}

std::vector<event::InputEvent> Chip::inputEvents() const
{
    std::lock_guard lock(chipMutex());
    return events_;
}

std::uint64_t Chip::inputEventCount() const
{
    std::lock_guard lock(chipMutex());
    return inputEvents_;
}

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

std::optional<std::uint16_t> Chip::filterCell(std::uint8_t y, std::uint8_t x) const
{
    std::lock_guard lock(chipMutex());
    return lookUp(filterCells_, PixelKey{y, x});
}

std::size_t Chip::registerCount() const
{
    std::lock_guard lock(chipMutex());
    return registers_.size();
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

} // namespace mirel2b::emulated
