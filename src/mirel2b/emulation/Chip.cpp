#include "mirel2b/emulation/Chip.hpp"

template class emulation::CnnChip<mirel2b::emulated::Records>;

namespace mirel2b::emulated {

namespace {

// The lock words' clear flags: bit 11 the pointer lock, bit 12 the command lock, bit 13
// the memory and register enables.
constexpr std::uint32_t lockFlags(std::uint32_t word) { return (word >> 11) & 7; }
constexpr std::uint32_t ClearPointer = 1, ClearBoth = 3, ClearEnables = 4;

// Command targets (bits 6-9): the filter cells, the router input, the sensor pixels;
// any other is a CNN layer's memories.
constexpr std::uint32_t FilterTarget = 10, RouterTarget = 12, SensorTarget = 14;

} // namespace

namespace words {

std::uint64_t filterCurrent(std::uint16_t counter) { return withKind(10, 4u << 19 | counter); }

std::uint64_t filterDvs(bool p, std::uint8_t y, std::uint8_t x)
{
    return withKind(10, 6u << 19 | (p ? 1u : 0u) << 14 | (y & 0x7Fu) << 7 | (x & 0x7Fu));
}

} // namespace words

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
    switch (run_) {
    case Run::none: return takeCommand(word);
    case Run::router:
    case Run::sensor: return takeRouterRun(word);
    case Run::memory:
    case Run::filter: return takeMemoryRun(word);
    case Run::sync: return takeSyncRun(word);
    }
}

void Chip::takeRouterRun(std::uint32_t word)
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
        if (kind == DataWord) return takeRouterData(run_ == Run::sensor, dvsRun_, layer_, feature_, word);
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
        takeRouterData(run_ == Run::sensor, dvsRun_, layer_, feature_, word);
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

void Chip::takeMemoryRun(std::uint32_t word)
{
    const unsigned kind = kindOf(word);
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
}

void Chip::takeSyncRun(std::uint32_t word)
{
    const unsigned kind = kindOf(word);
    switch (step_) {
    case Step::registerNext: {
        const auto [layer, type, index] = register_;
        step_ = Step::syncCommand;
        if (kind == SyncData) return writeRegister(layer, type, index, static_cast<std::uint8_t>(bits(word, 0, 8)));
        readRegister(register_);
        return takeWord(word); // a read has no word of its own: this one is the next
    }
    case Step::syncAddress:
        if (kind != SyncAddress) return fail("a memory access without its address", word);
        std::get<4>(memoryAccess_) = static_cast<std::uint16_t>(bits(word, 0, 13));
        if (!memoryRead_) {
            step_ = Step::syncData;
            return;
        }
        readMemory(memoryAccess_);
        step_ = Step::syncCommand;
        return;
    case Step::syncData:
        if (kind != SyncData) return fail("a memory write without its data", word);
        writeMemory(memoryAccess_, static_cast<std::uint16_t>(bits(word, 0, 9)));
        step_ = Step::syncCommand;
        return;
    case Step::syncCommand:
        if (kind == SyncCommand) return takeSyncCommand(word);
        if (kind == LockWord && (lockFlags(word) & ClearEnables) != 0) {
            run_ = Run::none;
            return;
        }
        fail("a register or memory sequence without its end", word);
        return takeWord(word);
    default: return fail("a register or memory sequence in a state it cannot have", word);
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
    // Operations 0 and 1 the neuron states, 4 and 5 the weights, 6 and 7 the biases; odd ones read.
    const CellKind cell = operation_ >= 6 ? CellKind::bias : operation_ >= 4 ? CellKind::weight : CellKind::neuron;
    const std::uint32_t address = cell == CellKind::bias ? bits(address_, 0, 10) : address_;
    takeCell(cell, (operation_ & 1) != 0, layer_, address, word);
}

void Chip::onAction(std::uint16_t action)
{
    switch (action) {
    case 0: // everything but the memories: registers, the filter, the input interface
        clearRegisters();
        filterCells_.clear();
        run_ = Run::none;
        break;
    case 1: run_ = Run::none; break; // the input interface's logic
    case 2: dvsEnabled_ = false; break;
    case 3: dvsEnabled_ = true; break;
    case 4: clearRegisters(); break;
    default: break; // clock pulses
    }
}

std::optional<std::uint16_t> Chip::filterCell(std::uint8_t y, std::uint8_t x) const
{
    std::lock_guard lock(chipMutex());
    return lookUp(filterCells_, PixelKey{y, x});
}

} // namespace mirel2b::emulated
