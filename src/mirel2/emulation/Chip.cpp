#include "mirel2/emulation/Chip.hpp"

template class emulation::CnnChip<mirel2::emulated::Records>;

namespace mirel2::emulated {

namespace {
// The two clear-lock flags of a lock word, bits 12 and 13.
constexpr unsigned lockFlags(std::uint32_t word) { return (word >> 12) & 3; }
} // namespace

namespace words {

std::uint64_t inputInterface(std::uint32_t value, bool msp) { return withKind(msp ? 12 : 11, value & 0xFFFFFu); }

std::uint64_t monitor(std::uint32_t value) { return withKind(12, 1u << 21 | (value & 0xFFFFFu)); }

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
    switch (run_) {
    case Run::none: return takeCommand(word);
    case Run::routerOrDvs:
    case Run::sensor: return takeRouterRun(word);
    case Run::neuron:
    case Run::weight:
    case Run::bias: return takeMemoryRun(word);
    case Run::sync: return takeSyncRun(word);
    }
}

void Chip::takeRouterRun(std::uint32_t word)
{
    const unsigned kind = kindOf(word);
    switch (step_) {
    case Step::pointer:
        if (kind != PointerWord) return fail("a router run without its pointer", word);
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
        return fail("a word in a run that is neither data, pointer nor its last lock", word);
    case Step::lastData:
        if (kind != DataWord) return fail("no data word after a run's last lock", word);
        takeRunData(word);
        step_ = Step::closing;
        return;
    case Step::closing:
        if (kind != LockWord || lockFlags(word) != 0) return fail("a run not closed by a clear lock word", word);
        run_ = Run::none;
        return;
    default: return fail("a run in a state it cannot have", word);
    }
}

void Chip::takeMemoryRun(std::uint32_t word)
{
    const unsigned kind = kindOf(word);
    if (step_ == Step::pointer) {
        if (kind != PointerWord) return fail("a memory run without its pointer", word);
        address_ = bits(word, 0, run_ == Run::bias ? 10 : 16);
        lastOfRun_ = (word & 0x10000) != 0;
        step_ = Step::data;
        return;
    }
    if (kind != DataWord) return fail("a memory run's pointer without data", word);
    takeRunData(word);
    if (lastOfRun_) run_ = Run::none;
    else step_ = Step::pointer;
}

void Chip::takeSyncRun(std::uint32_t word)
{
    const unsigned kind = kindOf(word);
    switch (step_) {
    case Step::afterRegister: {
        const auto [layer, type, index] = register_;
        step_ = Step::next;
        if (kind == SyncData) return writeRegister(layer, type, index, static_cast<std::uint8_t>(bits(word, 0, 8)));
        readRegister(register_);
        return takeWord(word); // a read consumes no word: this one is the next command
    }
    case Step::address:
        if (kind != SyncAddress) return fail("a memory command without its address", word);
        std::get<4>(memoryCommand_) = static_cast<std::uint16_t>(bits(word, 0, 13));
        if (!read_) {
            step_ = Step::memoryData;
            return;
        }
        readMemory(memoryCommand_);
        step_ = Step::next;
        return;
    case Step::memoryData:
        if (kind != SyncData) return fail("a memory write without its data", word);
        writeMemory(memoryCommand_, static_cast<std::uint16_t>(bits(word, 0, 9)));
        step_ = Step::next;
        return;
    case Step::next:
        if (kind != SyncCommand) {
            fail("a synchronous sequence without its end", word);
            return takeWord(word);
        }
        return takeSyncCommand(word);
    default: return fail("a synchronous sequence in a state it cannot have", word);
    }
}

void Chip::takeRunData(std::uint32_t word)
{
    switch (run_) {
    case Run::routerOrDvs:
    case Run::sensor: return takeRouterData(run_ == Run::sensor, dvsRun_, layer_, feature_, word);
    case Run::neuron: return takeCell(CellKind::neuron, read_, layer_, address_, word);
    case Run::weight: return takeCell(CellKind::weight, read_, layer_, address_, word);
    case Run::bias: return takeCell(CellKind::bias, read_, layer_, address_, word);
    default: return;
    }
}

void Chip::onAction(std::uint16_t action)
{
    switch (action) {
    case 0: // everything
        clearRegisters();
        neurons_.clear();
        weights_.clear();
        biases_.clear();
        memories_.clear();
        run_ = Run::none;
        break;
    case 1: run_ = Run::none; break; // the input interface's logic
    case 2: dvsEnabled_ = false; break;
    case 3: dvsEnabled_ = true; break;
    case 4: clearRegisters(); break;
    default: break; // clock pulses
    }
}

} // namespace mirel2::emulated
