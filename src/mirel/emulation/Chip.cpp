#include "mirel/emulation/Chip.hpp"

#include <stdexcept>
#include <string>

namespace mirel::emulated {

namespace {

constexpr std::uint64_t field(std::uint64_t value, unsigned width, unsigned at)
{
    return (value & ((std::uint64_t{1} << width) - 1)) << at;
}
constexpr std::uint64_t bitsOf(std::uint64_t word, unsigned at, unsigned width)
{
    return (word >> at) & ((std::uint64_t{1} << width) - 1);
}

// Kinds of output words (bits 24-26, escape bit 27).
constexpr std::uint64_t escape = std::uint64_t{1} << 27;
constexpr std::uint64_t kind(unsigned k) { return escape | std::uint64_t{k} << 24; }

// Extension codes of the module's packets.
enum : std::uint8_t {
    inputInterfaceCode = 1,
    writeRegisterCode = 3,
    readRegisterCode = 4,
    writeMemoryCode = 5,
    readMemoryCode = 6,
    readProbeCode = 10,
    registerValueCode = 8,
    memoryValueCode = 9,
    probeValueCode = 11,
};
constexpr std::uint16_t resetRegistersAction = 2;

} // namespace

namespace words {
std::uint64_t spike(std::uint8_t layer, std::uint16_t feature, std::uint8_t y, std::uint8_t x, std::uint32_t timestamp)
{
    const std::uint64_t head = layer == 8 ? kind(0) : field(layer, 3, 24);
    return head | field(feature, 10, 14) | field(y, 6, 7) | field(x, 6, 0) | std::uint64_t{timestamp} << 32;
}
std::uint64_t dvs(bool p, std::uint8_t y, std::uint8_t x, std::uint8_t layer, std::uint32_t timestamp)
{
    return kind(layer == 10 ? 2 : 1) | field(p, 1, 14) | field(y, 7, 7) | field(x, 7, 0) |
           std::uint64_t{timestamp} << 32;
}
std::uint64_t neuronValue(std::uint8_t tag, bool kill, std::int16_t state)
{
    return kind(5) | field(tag, 5, 17) | field(kill, 1, 16) | field(static_cast<std::uint16_t>(state), 16, 0);
}
std::uint64_t biasValue(std::uint8_t tag, bool kill, std::int16_t bias)
{
    return kind(6) | field(tag, 5, 17) | field(kill, 1, 16) | field(static_cast<std::uint16_t>(bias), 16, 0);
}
std::uint64_t weightValue(std::uint8_t tag, bool kill, std::int8_t weight)
{
    return kind(7) | field(tag, 8, 9) | field(kill, 1, 8) | field(static_cast<std::uint8_t>(weight), 8, 0);
}
} // namespace words

Chip::Chip() : ChipModule(ModuleId, OutputWordBytes) {}

template <class Take>
void Chip::takeGroup(unsigned group, std::span<const std::uint8_t> payload, std::size_t bytes, Take take)
{
    if (payload.size() % bytes != 0)
        protocolError("group " + std::to_string(group) + " words of " + std::to_string(bytes) + " bytes in " +
                          std::to_string(payload.size()) + " bytes",
                      static_cast<std::uint32_t>(payload.size()));
    for (std::size_t at = 0; at + bytes <= payload.size(); at += bytes) {
        std::uint64_t word = 0;
        for (std::size_t b = 0; b < bytes; ++b) word |= std::uint64_t{payload[at + b]} << (8 * b);
        ++groupCounts_[group - 1];
        keep(groupWords_[group - 1], word);
        take(word);
    }
}

void Chip::onExtended(std::uint8_t code, std::span<const std::uint8_t> payload)
{
    switch (code) {
    case inputInterfaceCode: takeGroup(1, payload, 6, [this](std::uint64_t w) { takeInputInterfaceWord(w); }); return;
    case writeRegisterCode:
        takeGroup(2, payload, 4, [this](std::uint64_t w) {
            registers_[{static_cast<std::uint8_t>(bitsOf(w, 22, 4)), static_cast<std::uint8_t>(bitsOf(w, 16, 6))}] =
                static_cast<std::uint16_t>(bitsOf(w, 0, 16));
        });
        return;
    case readRegisterCode:
        takeGroup(3, payload, 2, [this](std::uint64_t w) {
            const auto index = static_cast<std::uint8_t>(bitsOf(w, 0, 6));
            const auto core = static_cast<std::uint8_t>(bitsOf(w, 6, 4));
            const auto found = registers_.find({core, index});
            const std::uint16_t data = found == registers_.end() ? 0 : found->second;
            ++readsAnswered_;
            replyExtended(registerValueCode, field(data, 9, 0) | field(index, 6, 16) | field(core, 4, 22), 4);
        });
        return;
    case writeMemoryCode:
        takeGroup(4, payload, 4, [this](std::uint64_t w) {
            memory_[{static_cast<std::uint8_t>(bitsOf(w, 22, 4)), static_cast<std::uint32_t>(bitsOf(w, 9, 13))}] =
                static_cast<std::uint16_t>(bitsOf(w, 0, 9));
        });
        return;
    case readMemoryCode:
        takeGroup(5, payload, 4, [this](std::uint64_t w) {
            const auto address = static_cast<std::uint32_t>(bitsOf(w, 0, 13));
            const auto core = static_cast<std::uint8_t>(bitsOf(w, 13, 4));
            const auto found = memory_.find({core, address});
            const std::uint16_t data = found == memory_.end() ? 0 : found->second;
            ++readsAnswered_;
            replyExtended(memoryValueCode, field(data, 9, 0) | field(address, 13, 9) | field(core, 4, 22), 4);
        });
        return;
    case readProbeCode:
        takeGroup(7, payload, 2, [this](std::uint64_t w) {
            ++readsAnswered_;
            // The probe's value is not modelled: it reads 0.
            replyExtended(probeValueCode, field(bitsOf(w, 0, 4), 4, 5), 4);
        });
        return;
    default: protocolError("an extended packet of code " + std::to_string(code), code); return;
    }
}

// Spikes come as raw packets of 8-byte words.
void Chip::onRaw(std::span<const std::uint8_t> payload) { takeGroup(6, payload, 8, [](std::uint64_t) {}); }

// Bits 38-40 select a sensor-pixel word (7), a router word (6), or else a memory word
// of the layer in bits 37-40 whose sub-kind is in bits 35-36.
void Chip::takeInputInterfaceWord(std::uint64_t w)
{
    const auto selector = bitsOf(w, 38, 3);
    if (selector == 7) {
        if (bitsOf(w, 14, 1) != 0) killedPixels_.clear();
        else killedPixels_.insert({static_cast<std::uint8_t>(bitsOf(w, 7, 7)), static_cast<std::uint8_t>(bitsOf(w, 0, 7))});
        return;
    }
    if (selector == 6) return; // a router event: it passes through the chip's network
    const auto layer = static_cast<std::uint8_t>(bitsOf(w, 37, 4));
    if (layer > 8) {
        protocolError("a memory word of layer " + std::to_string(layer), static_cast<std::uint32_t>(w >> 32));
        return;
    }
    const bool kill = bitsOf(w, 16, 1) != 0;
    switch (bitsOf(w, 35, 2)) {
    case 0:
        neurons_[{layer, static_cast<std::uint32_t>(bitsOf(w, 17, 18))}] =
            Cell{kill, static_cast<std::int16_t>(bitsOf(w, 0, 16))};
        return;
    case 1: {
        const auto found = neurons_.find({layer, static_cast<std::uint32_t>(bitsOf(w, 17, 18))});
        const Cell cell = found == neurons_.end() ? Cell{} : found->second;
        ++readsAnswered_;
        reply(words::neuronValue(static_cast<std::uint8_t>(bitsOf(w, 0, 5)), cell.kill,
                                 static_cast<std::int16_t>(cell.value)));
        return;
    }
    case 2: {
        const Key key{layer, static_cast<std::uint32_t>(bitsOf(w, 9, 21))};
        if (bitsOf(w, 30, 1) != 0) {
            const auto found = weights_.find(key);
            const Cell cell = found == weights_.end() ? Cell{} : found->second;
            ++readsAnswered_;
            reply(words::weightValue(static_cast<std::uint8_t>(bitsOf(w, 0, 8)), cell.kill,
                                     static_cast<std::int8_t>(cell.value)));
        } else {
            weights_[key] = Cell{bitsOf(w, 8, 1) != 0, static_cast<std::int8_t>(bitsOf(w, 0, 8))};
        }
        return;
    }
    default: {
        const Key key{layer, static_cast<std::uint32_t>(bitsOf(w, 17, 10))};
        if (bitsOf(w, 27, 1) != 0) {
            const auto found = biases_.find(key);
            const Cell cell = found == biases_.end() ? Cell{} : found->second;
            ++readsAnswered_;
            reply(words::biasValue(static_cast<std::uint8_t>(bitsOf(w, 0, 5)), cell.kill,
                                   static_cast<std::int16_t>(cell.value)));
        } else {
            biases_[key] = Cell{kill, static_cast<std::int16_t>(bitsOf(w, 0, 16))};
        }
        return;
    }
    }
}

void Chip::onAction(std::uint16_t action)
{
    if (action == resetRegistersAction) registers_.clear();
}

namespace {
// Spikes (escape bit clear, or kind 0) and DVS events (kinds 1 and 2).
bool carriesStamp(std::uint32_t low) { return (low & escape) == 0 || bitsOf(low, 24, 3) <= 2; }
} // namespace

::emulation::ChipModule::Stamp Chip::stamper() const { return &stampHighHalf<carriesStamp>; }

void Chip::clearOwnRecords()
{
    for (auto& list : groupWords_) list.clear();
}

std::vector<std::uint64_t> Chip::groupWords(unsigned group) const
{
    if (group < 1 || group > GroupCount)
        throw std::out_of_range("the chip's input groups are 1 to 7, not " + std::to_string(group));
    std::lock_guard lock(chipMutex());
    return groupWords_[group - 1];
}

Chip::Statistics Chip::statistics() const
{
    Statistics out;
    static_cast<ChipModule::Statistics&>(out) = ChipModule::statistics();
    std::lock_guard lock(chipMutex());
    out.groupWords = groupCounts_;
    out.readsAnswered = readsAnswered_;
    return out;
}

bool Chip::awaitGroupWords(unsigned group, std::uint64_t n, std::chrono::milliseconds timeout) const
{
    if (group < 1 || group > GroupCount)
        throw std::out_of_range("the chip's input groups are 1 to 7, not " + std::to_string(group));
    return awaitCondition(timeout, [&] { return groupCounts_[group - 1] >= n; });
}

std::optional<std::uint16_t> Chip::chipRegister(std::uint8_t core, std::uint8_t index) const
{
    std::lock_guard lock(chipMutex());
    const auto found = registers_.find({core, index});
    if (found == registers_.end()) return std::nullopt;
    return found->second;
}

std::optional<std::uint16_t> Chip::memory(std::uint8_t core, std::uint16_t address) const
{
    std::lock_guard lock(chipMutex());
    const auto found = memory_.find({core, address});
    if (found == memory_.end()) return std::nullopt;
    return found->second;
}

namespace {
template <class Map>
std::optional<Chip::Cell> cellOf(const Map& map, std::uint8_t layer, std::uint32_t address)
{
    const auto found = map.find({layer, address});
    if (found == map.end()) return std::nullopt;
    return found->second;
}
} // namespace

std::optional<Chip::Cell> Chip::neuron(std::uint8_t layer, std::uint32_t address) const
{
    std::lock_guard lock(chipMutex());
    return cellOf(neurons_, layer, address);
}

std::optional<Chip::Cell> Chip::weight(std::uint8_t layer, std::uint32_t address) const
{
    std::lock_guard lock(chipMutex());
    return cellOf(weights_, layer, address);
}

std::optional<Chip::Cell> Chip::bias(std::uint8_t layer, std::uint32_t address) const
{
    std::lock_guard lock(chipMutex());
    return cellOf(biases_, layer, address);
}

bool Chip::pixelKilled(std::uint8_t y, std::uint8_t x) const
{
    std::lock_guard lock(chipMutex());
    return killedPixels_.count({y, x}) != 0;
}

std::size_t Chip::killedPixels() const
{
    std::lock_guard lock(chipMutex());
    return killedPixels_.size();
}

std::size_t Chip::registersWritten() const
{
    std::lock_guard lock(chipMutex());
    return registers_.size();
}

std::size_t Chip::memoryWordsWritten() const
{
    std::lock_guard lock(chipMutex());
    return memory_.size();
}

} // namespace mirel::emulated
