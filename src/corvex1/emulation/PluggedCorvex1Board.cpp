/*
 * Gives a program a handle on an emulated board with plain argument and result types. Each call
 * checks and narrows its numbers with inRange, forwards to the shared Board, and flattens
 * structured answers into lists, with an empty list or -1 where the board has no value. The handle
 * keeps no state besides the pointer, so its copies all act on the same board. plugCorvex1Board is
 * the way in: it sets up the back end, the board and the bus before it hands out a handle.
 */
#include "corvex1/emulation/PluggedCorvex1Board.hpp"

#include <limits>
#include <stdexcept>

#include "emulation/EmulatedBus.hpp"

namespace corvex1::emulated {

using emulation::inRange;

// The base is initialised first and gets a copy; only then is the pointer moved into board_.
PluggedCorvex1Board::PluggedCorvex1Board(std::shared_ptr<Board> board)
    : PluggedUsbDevice(board, "no corvex1 board"), board_(std::move(board))
{
}

void PluggedCorvex1Board::plugIn()
{
    if (!board_->plugged()) emulation::EmulatedBus::instance().plug(board_);
}

void PluggedCorvex1Board::setLogicVersion(int version)
{
    // Checked before narrowing, since a bare cast would turn 40000 into -25536.
    board_->setLogicVersion(inRange<std::int16_t>(version, INT16_MIN, INT16_MAX, "logic version"));
}

void PluggedCorvex1Board::emitSpikes(const std::vector<corvex1::Spike>& spikes, int overflow)
{
    std::vector<libcaer::events::SpikeEvent> events;
    events.reserve(spikes.size());
    // spikeWord throws on a spike out of range, which happens before emit, so a list with one bad
    // spike sends nothing.
    for (const auto& s : spikes)
        events.push_back({spikeWord(s.chipId, s.coreId, s.neuronId), static_cast<std::int32_t>(s.timestamp)});
    board_->emit(std::move(events), inRange<std::int32_t>(overflow, 0, INT32_MAX, "overflow counter"));
}

// The words skip spikeWord's checks, which lets a caller send words that are no spikes, such as
// WrapWord. An empty list still sends a packet, one without events.
void PluggedCorvex1Board::emitWords(const std::vector<std::uint32_t>& wordsAndTimestamps, int overflow)
{
    if (wordsAndTimestamps.size() % 2 != 0)
        throw std::invalid_argument("spike events come as data word and timestamp pairs");
    std::vector<libcaer::events::SpikeEvent> events(wordsAndTimestamps.size() / 2);
    // Event i takes elements 2i and 2i + 1: in a list of four, event 1 is made of elements 2 and
    // 3.
    for (std::size_t i = 0; i < events.size(); ++i)
        events[i] = {wordsAndTimestamps[2 * i], static_cast<std::int32_t>(wordsAndTimestamps[2 * i + 1])};
    board_->emit(std::move(events), inRange<std::int32_t>(overflow, 0, INT32_MAX, "overflow counter"));
}

void PluggedCorvex1Board::startGenerator(double eventsPerSecond, int eventsPerPacket)
{
    board_->startGenerator(eventsPerSecond, inRange<std::size_t>(eventsPerPacket, 1, 1 << 20, "spikes per packet"));
}

void PluggedCorvex1Board::stopGenerator() { board_->stopGenerator(); }
void PluggedCorvex1Board::setPlayback(bool on) { board_->setPlayback(on); }

void PluggedCorvex1Board::setFault(BoardStep step, int skip, int count)
{
    // The lower bound of count is -1 because that value means every later call fails. Skip 2 with
    // count 1 passes two calls and fails the third.
    board_->setFault(step, inRange<unsigned>(skip, 0, INT32_MAX, "skip"), inRange<int>(count, -1, INT32_MAX, "count"));
}

void PluggedCorvex1Board::clearFaults() { board_->clearFaults(); }

// Three elements per triple, so triple i starts at 3i. The elements are 64 bits wide because a
// value can use all 32 unsigned bits.
std::vector<std::int64_t> PluggedCorvex1Board::configTriples() const
{
    std::vector<std::int64_t> flat;
    for (const auto& t : board_->configTriples()) {
        flat.push_back(t.module);
        flat.push_back(t.parameter);
        flat.push_back(t.value);
    }
    return flat;
}

void PluggedCorvex1Board::clearConfigTriples() { board_->clearConfigTriples(); }
int PluggedCorvex1Board::selectedChip() const { return board_->selectedChip(); }

std::vector<int> PluggedCorvex1Board::bias(int chip, int address) const
{
    // The limits here and in the queries below repeat the sizes Board keeps (4 chips, 1024
    // neurons, 64 CAM and 4 SRAM entries) and have to change with them.
    const auto b = board_->bias(inRange<std::uint8_t>(chip, 0, 3, "chip"), inRange<std::uint8_t>(address, 0, 127, "bias address"));
    if (!b) return {};
    // Callers read these lists by position, so the order is part of the interface.
    return {b->coarseValue, b->fineValue, b->sexN, b->enabled, b->typeNormal, b->biasHigh};
}

std::vector<int> PluggedCorvex1Board::camEntry(int chip, int neuronAddress, int camId) const
{
    const auto e = board_->camEntry(inRange<std::uint8_t>(chip, 0, 3, "chip"),
                                    inRange<std::uint16_t>(neuronAddress, 0, 1023, "neuron address"),
                                    inRange<std::uint8_t>(camId, 0, 63, "CAM index"));
    if (!e) return {};
    return {e->inputNeuronAddress, e->synapseType};
}

std::vector<int> PluggedCorvex1Board::sramEntry(int chip, int neuronAddress, int sramId) const
{
    const auto e = board_->sramEntry(inRange<std::uint8_t>(chip, 0, 3, "chip"),
                                     inRange<std::uint16_t>(neuronAddress, 0, 1023, "neuron address"),
                                     inRange<std::uint8_t>(sramId, 0, 3, "SRAM index"));
    if (!e) return {};
    return {e->virtualCoreId, e->sx, e->dx, e->sy, e->dy, e->destinationCore};
}

std::vector<int> PluggedCorvex1Board::fpgaSramWords(std::int64_t base, int count) const
{
    // base comes in as 64 bits so that the upper half of the 32-bit address space can be named.
    const auto words = board_->fpgaSramWords(inRange<std::uint32_t>(base, 0, UINT32_MAX, "base address"),
                                             inRange<std::size_t>(count, 0, 1 << 20, "word count"));
    return {words.begin(), words.end()};
}

double PluggedCorvex1Board::poissonRate(int neuron) const
{
    const auto rate = board_->poissonRate(inRange<std::uint16_t>(neuron, 0, 1023, "neuron"));
    // The stored float is widened: a rate written as 0.1 reads back as about 0.100000001.
    return rate ? *rate : -1.0;
}

std::uint64_t PluggedCorvex1Board::poissonRateWrites() const { return board_->poissonRateWrites(); }

std::int64_t PluggedCorvex1Board::moduleRegister(int module, int parameter) const
{
    const auto value = board_->moduleRegister(inRange<std::int8_t>(module, INT8_MIN, INT8_MAX, "module"),
                                              inRange<std::uint8_t>(parameter, 0, 255, "parameter"));
    // In 64 bits, -1 for a register never set stays distinct from a stored 0xFFFFFFFF.
    return value ? static_cast<std::int64_t>(*value) : -1;
}

std::uint64_t PluggedCorvex1Board::wordSends() const { return board_->wordSends(); }
std::uint64_t PluggedCorvex1Board::wordsReceived() const { return board_->wordsReceived(); }
bool PluggedCorvex1Board::isOpen() const { return board_->isOpen(); }

int PluggedCorvex1Board::openedId() const
{
    const auto id = board_->openedId();
    return id ? *id : -1;
}

bool PluggedCorvex1Board::isAcquiring() const { return board_->isAcquiring(); }
std::uint64_t PluggedCorvex1Board::eventsDelivered() const { return board_->eventsDelivered(); }

bool PluggedCorvex1Board::awaitEventsDelivered(std::uint64_t n, int timeoutMs) const
{
    // A negative timeout counts as 0.
    return board_->awaitEventsDelivered(n, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs));
}

PluggedCorvex1Board plugCorvex1Board(const std::string& serialNumber)
{
    // The back end goes in first, so the board is never on the bus without it.
    emulation::installEmulatedCameraBackend();
    auto board = std::make_shared<Board>(serialNumber);
    emulation::EmulatedBus::instance().plug(board);
    // The pointer is moved only after plug has used it.
    return PluggedCorvex1Board(std::move(board));
}

} // namespace corvex1::emulated
