#pragma once
// The emulated chip of the mirel design behind its FPGA module (module 2) on an emulated
// board link: the chip of every 0x5BC1 board, on an FX3 board's link or an Opal Kelly
// module's, written once over a family's tag (chip/mireldesign/Tag.hpp), so that each
// family of the design has a chip of its own, as it has records of its own. It is
// written from the word layouts alone, so that it checks the host's side instead of
// sharing its code: it keeps the words of each input group as they came, the per-core
// registers, the layer memories with their kill bits, the sensor's kill map and the
// memory space those words write, and answers every read request in its packet kind
// with the request's tag. Records, waits and scripted output come with the chip base.
// Its words are the chip's own: each family decodes them with its own codec.
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "emulation/ChipModule.hpp"

namespace chip::mireldesign::emulated {

// The chip's 64-bit output words, built from their bit fields; fields are cut to their widths.
namespace words {
namespace detail {
constexpr std::uint64_t field(std::uint64_t value, unsigned width, unsigned at)
{
    return (value & ((std::uint64_t{1} << width) - 1)) << at;
}
// Kinds of output words (bits 24-26, escape bit 27).
constexpr std::uint64_t escape = std::uint64_t{1} << 27;
constexpr std::uint64_t kind(unsigned k) { return escape | std::uint64_t{k} << 24; }
} // namespace detail

// Spikes of layers 0 to 7 (layer 8 has a kind of its own), time stamp in bits 32-63.
inline std::uint64_t spike(std::uint8_t layer, std::uint16_t feature, std::uint8_t y, std::uint8_t x,
                           std::uint32_t timestamp)
{
    using namespace detail;
    const std::uint64_t head = layer == 8 ? kind(0) : field(layer, 3, 24);
    return head | field(feature, 10, 14) | field(y, 6, 7) | field(x, 6, 0) | std::uint64_t{timestamp} << 32;
}
// A DVS event of sensor layer 9 or 10.
inline std::uint64_t dvs(bool p, std::uint8_t y, std::uint8_t x, std::uint8_t layer, std::uint32_t timestamp)
{
    using namespace detail;
    return kind(layer == 10 ? 2 : 1) | field(p, 1, 14) | field(y, 7, 7) | field(x, 7, 0) |
           std::uint64_t{timestamp} << 32;
}
inline std::uint64_t neuronValue(std::uint8_t tag, bool kill, std::int16_t state)
{
    using namespace detail;
    return kind(5) | field(tag, 5, 17) | field(kill, 1, 16) | field(static_cast<std::uint16_t>(state), 16, 0);
}
inline std::uint64_t biasValue(std::uint8_t tag, bool kill, std::int16_t bias)
{
    using namespace detail;
    return kind(6) | field(tag, 5, 17) | field(kill, 1, 16) | field(static_cast<std::uint16_t>(bias), 16, 0);
}
inline std::uint64_t weightValue(std::uint8_t tag, bool kill, std::int8_t weight)
{
    using namespace detail;
    return kind(7) | field(tag, 8, 9) | field(kill, 1, 8) | field(static_cast<std::uint8_t>(weight), 8, 0);
}
} // namespace words

template <class Tag>
class Chip : public ::emulation::ChipModule {
public:
    static constexpr unsigned ModuleId = 2;
    static constexpr std::uint16_t VendorId = 0x04B4;
    static constexpr std::uint16_t ProductId = 0x5BC1;
    static constexpr std::size_t OutputWordBytes = 8;
    // The input groups in the order the host sends them: 1 input interface, 2 register
    // writes, 3 register reads, 4 memory writes, 5 memory reads, 6 spikes, 7 probe reads.
    static constexpr std::size_t GroupCount = 7;

    // A layer memory cell: its kill bit and its value (a neuron state, a weight or a bias).
    struct Cell {
        bool kill = false;
        std::int32_t value = 0;
        bool operator==(const Cell&) const = default;
    };

    struct Statistics : ChipModule::Statistics {
        std::array<std::uint64_t, GroupCount> groupWords{};
        std::uint64_t readsAnswered = 0;
    };

    Chip() : ChipModule(ModuleId, OutputWordBytes) {}

    // The words of group 1 to 7 in the order they came (std::out_of_range for another group).
    std::vector<std::uint64_t> groupWords(unsigned group) const
    {
        checkGroup(group);
        std::lock_guard lock(chipMutex());
        return groupWords_[group - 1];
    }
    Statistics statistics() const
    {
        Statistics out;
        static_cast<ChipModule::Statistics&>(out) = ChipModule::statistics();
        std::lock_guard lock(chipMutex());
        out.groupWords = groupCounts_;
        out.readsAnswered = readsAnswered_;
        return out;
    }
    // Waits until group `group` has n words; false when the time-out passes first.
    bool awaitGroupWords(unsigned group, std::uint64_t n, std::chrono::milliseconds timeout) const
    {
        checkGroup(group);
        return awaitCondition(timeout, [&] { return groupCounts_[group - 1] >= n; });
    }

    // ---- The chip's state ----
    std::optional<std::uint16_t> chipRegister(std::uint8_t core, std::uint8_t index) const
    {
        std::lock_guard lock(chipMutex());
        return lookUp(registers_, std::pair{core, index});
    }
    std::optional<std::uint16_t> memory(std::uint8_t core, std::uint16_t address) const
    {
        std::lock_guard lock(chipMutex());
        return lookUp(memory_, Key{core, address});
    }
    std::optional<Cell> neuron(std::uint8_t layer, std::uint32_t address) const
    {
        std::lock_guard lock(chipMutex());
        return lookUp(neurons_, Key{layer, address});
    }
    std::optional<Cell> weight(std::uint8_t layer, std::uint32_t address) const
    {
        std::lock_guard lock(chipMutex());
        return lookUp(weights_, Key{layer, address});
    }
    std::optional<Cell> bias(std::uint8_t layer, std::uint32_t address) const
    {
        std::lock_guard lock(chipMutex());
        return lookUp(biases_, Key{layer, address});
    }
    bool pixelKilled(std::uint8_t y, std::uint8_t x) const
    {
        std::lock_guard lock(chipMutex());
        return killedPixels_.count({y, x}) != 0;
    }
    std::size_t killedPixels() const
    {
        std::lock_guard lock(chipMutex());
        return killedPixels_.size();
    }
    std::size_t registersWritten() const
    {
        std::lock_guard lock(chipMutex());
        return registers_.size();
    }
    std::size_t memoryWordsWritten() const
    {
        std::lock_guard lock(chipMutex());
        return memory_.size();
    }

protected:
    void onAction(std::uint16_t action) override
    {
        if (action == ResetRegistersAction) registers_.clear();
    }

    void onExtended(std::uint8_t code, std::span<const std::uint8_t> payload) override
    {
        using words::detail::field;
        switch (code) {
        case InputInterfaceCode:
            takeGroup(1, payload, 6, [this](std::uint64_t w) { takeInputInterfaceWord(w); });
            return;
        case WriteRegisterCode:
            takeGroup(2, payload, 4, [this](std::uint64_t w) {
                registers_[{static_cast<std::uint8_t>(bitsOf(w, 22, 4)), static_cast<std::uint8_t>(bitsOf(w, 16, 6))}] =
                    static_cast<std::uint16_t>(bitsOf(w, 0, 16));
            });
            return;
        case ReadRegisterCode:
            takeGroup(3, payload, 2, [this](std::uint64_t w) {
                const auto index = static_cast<std::uint8_t>(bitsOf(w, 0, 6));
                const auto core = static_cast<std::uint8_t>(bitsOf(w, 6, 4));
                const std::uint16_t data = lookUp(registers_, std::pair{core, index}).value_or(0);
                ++readsAnswered_;
                replyExtended(RegisterValueCode, field(data, 9, 0) | field(index, 6, 16) | field(core, 4, 22), 4);
            });
            return;
        case WriteMemoryCode:
            takeGroup(4, payload, 4, [this](std::uint64_t w) {
                memory_[{static_cast<std::uint8_t>(bitsOf(w, 22, 4)), static_cast<std::uint32_t>(bitsOf(w, 9, 13))}] =
                    static_cast<std::uint16_t>(bitsOf(w, 0, 9));
            });
            return;
        case ReadMemoryCode:
            takeGroup(5, payload, 4, [this](std::uint64_t w) {
                const auto address = static_cast<std::uint32_t>(bitsOf(w, 0, 13));
                const auto core = static_cast<std::uint8_t>(bitsOf(w, 13, 4));
                const std::uint16_t data = lookUp(memory_, Key{core, address}).value_or(0);
                ++readsAnswered_;
                replyExtended(MemoryValueCode, field(data, 9, 0) | field(address, 13, 9) | field(core, 4, 22), 4);
            });
            return;
        case ReadProbeCode:
            takeGroup(7, payload, 2, [this](std::uint64_t w) {
                ++readsAnswered_;
                // The probe's value is not modelled: it reads 0.
                replyExtended(ProbeValueCode, field(bitsOf(w, 0, 4), 4, 5), 4);
            });
            return;
        default: protocolError("an extended packet of code " + std::to_string(code), code); return;
        }
    }

    // Spikes come as raw packets of 8-byte words.
    void onRaw(std::span<const std::uint8_t> payload) override { takeGroup(6, payload, 8, [](std::uint64_t) {}); }

    // Spikes and DVS events get the running count as their time stamp.
    Stamp stamper() const override { return &stampHighHalf<carriesStamp>; }

    void clearOwnRecords() override
    {
        for (auto& list : groupWords_) this->letGo(list);
    }

private:
    using Key = std::pair<std::uint8_t, std::uint32_t>;

    // Extension codes of the module's packets.
    enum : std::uint8_t {
        InputInterfaceCode = 1,
        WriteRegisterCode = 3,
        ReadRegisterCode = 4,
        WriteMemoryCode = 5,
        ReadMemoryCode = 6,
        ReadProbeCode = 10,
        RegisterValueCode = 8,
        MemoryValueCode = 9,
        ProbeValueCode = 11,
    };
    static constexpr std::uint16_t ResetRegistersAction = 2;

    static constexpr std::uint64_t bitsOf(std::uint64_t word, unsigned at, unsigned width)
    {
        return (word >> at) & ((std::uint64_t{1} << width) - 1);
    }

    // Spikes (escape bit clear, or kind 0) and DVS events (kinds 1 and 2).
    static bool carriesStamp(std::uint32_t low)
    {
        return (low & words::detail::escape) == 0 || bitsOf(low, 24, 3) <= 2;
    }

    static void checkGroup(unsigned group)
    {
        if (group < 1 || group > GroupCount)
            throw std::out_of_range("the chip's input groups are 1 to 7, not " + std::to_string(group));
    }

    template <class Map, class K>
    static std::optional<typename Map::mapped_type> lookUp(const Map& map, const K& key)
    {
        const auto found = map.find(key);
        if (found == map.end()) return std::nullopt;
        return found->second;
    }

    // Splits a payload into words of `bytes` bytes for group `group` (a trailing piece is
    // a protocol error), handing each to take.
    template <class Take>
    void takeGroup(unsigned group, std::span<const std::uint8_t> payload, std::size_t bytes, Take take)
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

    // Bits 38-40 select a sensor-pixel word (7), a router word (6), or else a memory word
    // of the layer in bits 37-40 whose sub-kind is in bits 35-36.
    void takeInputInterfaceWord(std::uint64_t w)
    {
        const auto selector = bitsOf(w, 38, 3);
        if (selector == 7) {
            if (bitsOf(w, 14, 1) != 0) killedPixels_.clear();
            else
                killedPixels_.insert(
                    {static_cast<std::uint8_t>(bitsOf(w, 7, 7)), static_cast<std::uint8_t>(bitsOf(w, 0, 7))});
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
            const Cell cell =
                lookUp(neurons_, Key{layer, static_cast<std::uint32_t>(bitsOf(w, 17, 18))}).value_or(Cell{});
            ++readsAnswered_;
            reply(words::neuronValue(static_cast<std::uint8_t>(bitsOf(w, 0, 5)), cell.kill,
                                     static_cast<std::int16_t>(cell.value)));
            return;
        }
        case 2: {
            const Key key{layer, static_cast<std::uint32_t>(bitsOf(w, 9, 21))};
            if (bitsOf(w, 30, 1) != 0) {
                const Cell cell = lookUp(weights_, key).value_or(Cell{});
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
                const Cell cell = lookUp(biases_, key).value_or(Cell{});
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

    std::array<std::vector<std::uint64_t>, GroupCount> groupWords_;
    std::array<std::uint64_t, GroupCount> groupCounts_{};
    std::uint64_t readsAnswered_ = 0;
    std::map<std::pair<std::uint8_t, std::uint8_t>, std::uint16_t> registers_;
    std::map<Key, std::uint16_t> memory_;
    std::map<Key, Cell> neurons_, weights_, biases_;
    std::set<std::pair<std::uint8_t, std::uint8_t>> killedPixels_;
};

} // namespace chip::mireldesign::emulated
