#pragma once
// The chip's 16-bit configuration registers as data: each core's registers (index, reset
// value, valid mask) and one row per field (the register, its bits, the configuration
// member that feeds it and its value from the core's records). One encoder makes a core's
// words from its rows: each register starts from its reset value and takes every field
// from its source, cut to the field's width; only a probe point that names no enumerator
// is refused (it would be cut into another probe). The fields of a register cover exactly
// its valid bits.
//
// Cores: the nine CNN layers (0 to 8), the readout (12), the input interface (13) and the
// DVS (14); a register map holds a core's words by index, in the order they are written.
#include <cstdint>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "chip/mireldesign/ConfigRecords.hpp"
#include "kestrum/meta/EnumCheck.hpp"
#include "util/BitField.hpp"

namespace chip::mireldesign::registers {

using RegisterMap = std::map<std::uint16_t, std::uint16_t>;
using util::bits::Field;

// 2 -> 1, 4 -> 2; anything else -> 0.
constexpr std::uint16_t translateDVSPooling(std::uint64_t n) { return n == 2 ? 1 : n == 4 ? 2 : 0; }
// 4 -> 1; anything else -> 0.
constexpr std::uint16_t translateIODriveStrength(std::uint8_t n) { return n == 4 ? 1 : 0; }
// 2 -> 1, 4 -> 2, 8 -> 3; anything else -> 0.
constexpr std::uint16_t translateCNNPooling(std::uint64_t n)
{
    constexpr std::uint16_t codes[7] = {1, 0, 2, 0, 0, 0, 3};
    return n >= 2 && n <= 8 ? codes[n - 2] : 0;
}
constexpr std::uint16_t translateCNNStride(std::uint64_t n) { return translateCNNPooling(n); }

struct Register {
    std::uint8_t index;
    std::uint16_t resetValue;
    std::uint16_t validMask;
};

template <class Sources>
struct FieldRow {
    std::uint8_t index; // the register
    Field field;
    const char* source; // the member, as the records name it
    std::uint64_t (*value)(const Sources&);
};

// The records each core's registers read.
template <class Tag>
struct LayerSources {
    const configuration::CNNLayerConfig<Tag>& layer;
    const configuration::CNNLayerFactorySettings<Tag>& factory;
    const configuration::CNNLayerDebugConfig<Tag>& debug;
    std::uint64_t index; // the layer's own index, in register 36
};
template <class Tag>
struct ReadoutSources {
    const configuration::ReadoutConfig<Tag>& readout;
    const configuration::FactorySettings<Tag>& factory;
    typename configuration::ProbePoints<Tag>::ReadoutProbePoint probe;
};
template <class Tag>
struct InputInterfaceSources {
    const configuration::DebugConfig<Tag>& debug;
    const configuration::FactorySettings<Tag>& factory;
};
template <class Tag>
struct DvsSources {
    const configuration::DVSLayerConfig<Tag>& dvs;
    typename configuration::ProbePoints<Tag>::DVSProbePoint probe;
};

// ---- registers --------------------------------------------------------------------------

inline constexpr Register layerRegisters[] = {
    {0, 0x00, 0xff},  {1, 0x00, 0x3f},  {2, 0x00, 0xff},  {3, 0x00, 0xff},  {4, 0x00, 0xff},  {5, 0x00, 0xff},
    {6, 0x20, 0xff},  {7, 0x50, 0xff},  {8, 0x40, 0xff},  {9, 0x00, 0x1f},  {16, 0x00, 0xff}, {17, 0x00, 0x7f},
    {18, 0x00, 0xff}, {19, 0x40, 0xff}, {20, 0x41, 0xff}, {21, 0x04, 0xff}, {32, 0x00, 0xff}, {33, 0x00, 0xff},
    {34, 0x00, 0xff}, {35, 0x00, 0x7f}, {36, 0x00, 0xff}, {37, 0x00, 0xff}, {38, 0x00, 0xff}, {39, 0x00, 0xff},
    {40, 0x00, 0xff}, {41, 0x00, 0xff}, {42, 0x00, 0xff}, {43, 0x40, 0xff}, {44, 0x41, 0xff}, {45, 0x40, 0xff},
    {46, 0x00, 0x1f},
};

// Registers 00 to 11 hold the sixteen readout neurons' delays as one 96-bit string, 3
// bits of clock delay then 3 of reset delay per neuron; register k holds string bits 8k
// to 8k+7, so three registers carry four neurons.
inline constexpr Register readoutRegisters[] = {
    {0, 0x3c, 0xff},  {1, 0xcf, 0xff},  {2, 0xf3, 0xff},  {3, 0x3c, 0xff},  {4, 0xcf, 0xff},  {5, 0xf3, 0xff},
    {6, 0x3c, 0xff},  {7, 0xcf, 0xff},  {8, 0xf3, 0xff},  {9, 0x3c, 0xff},  {10, 0xcf, 0xff}, {11, 0xf3, 0xff},
    {12, 0x00, 0xff}, {13, 0x00, 0xff}, {14, 0x02, 0x0f}, {15, 0x00, 0x0f},
};

// Bit 2 of register 00 is no field and not a valid bit.
inline constexpr Register inputInterfaceRegisters[] = {{0, 0x03, 0xfb}, {1, 0x00, 0xff}, {2, 0x00, 0x7f}};

inline constexpr Register dvsRegisters[] = {
    {0, 0x00, 0xff}, {1, 0x00, 0xff}, {2, 0x00, 0xff}, {3, 0x00, 0xff}, {4, 0x00, 0xff},  {5, 0x00, 0xff},
    {6, 0x00, 0xff}, {7, 0x40, 0xff}, {8, 0x00, 0xff}, {9, 0x10, 0x7f}, {10, 0x00, 0x0f}, {11, 0x00, 0xff},
};

namespace detail {
// The numeric value of a probe point; std::invalid_argument naming the member when the
// value names no enumerator.
template <class E>
std::uint64_t probe(E value, const char* member)
{
    if (!kestrum::namesEnumerator(value))
        throw std::invalid_argument(std::string(member) + ": " + kestrum::enumValueError(value));
    return static_cast<std::uint64_t>(static_cast<std::underlying_type_t<E>>(value));
}

// m - 1 on the member's own width: a zero member gives all ones.
constexpr std::uint16_t less1(std::uint16_t m) { return static_cast<std::uint16_t>(m - 1); }
constexpr std::uint8_t less1(std::uint8_t m) { return static_cast<std::uint8_t>(m - 1); }

// Input and output feature counts minus 1, output sizes minus 1.
template <class S>
std::uint16_t fi(const S& s) { return less1(s.layer.dimensions.input_shape.feature_count); }
template <class S>
std::uint16_t fo(const S& s) { return less1(s.layer.dimensions.output_shape.feature_count); }
template <class S>
std::uint8_t xo(const S& s) { return less1(s.layer.dimensions.output_shape.size.x); }
template <class S>
std::uint8_t yo(const S& s) { return less1(s.layer.dimensions.output_shape.size.y); }

// Readout neuron N's delays, each cut to its 3 bits, from bit From on.
template <std::size_t N, unsigned From = 0, class S>
std::uint64_t clockDelay(const S& s) { return (s.factory.readout[N].clock_delay & 0x7u) >> From; }
template <std::size_t N, unsigned From = 0, class S>
std::uint64_t resetDelay(const S& s) { return (s.factory.readout[N].reset_delay & 0x7u) >> From; }
} // namespace detail

// ---- fields -----------------------------------------------------------------------------

template <class Tag>
struct Fields {
    using L = LayerSources<Tag>;
    using R = ReadoutSources<Tag>;
    using I = InputInterfaceSources<Tag>;
    using D = DvsSources<Tag>;
    using U = std::uint64_t;

    static constexpr FieldRow<L> layer[] = {
        {0, {0, 3}, "dimensions.padding.x", [](const L& s) -> U { return s.layer.dimensions.padding.x; }},
        {0, {3, 3}, "dimensions.padding.y", [](const L& s) -> U { return s.layer.dimensions.padding.y; }},
        {0, {6, 2}, "dimensions.stride.x",
         [](const L& s) -> U { return translateCNNStride(s.layer.dimensions.stride.x); }},
        {1, {0, 2}, "dimensions.stride.y",
         [](const L& s) -> U { return translateCNNStride(s.layer.dimensions.stride.y); }},
        {1, {2, 4}, "dimensions.kernel_size",
         [](const L& s) -> U { return detail::less1(s.layer.dimensions.kernel_size); }},
        {2, {0, 8}, "input feature count", [](const L& s) -> U { return detail::fi(s); }},
        {3, {0, 2}, "input feature count", [](const L& s) -> U { return detail::fi(s) >> 8; }},
        {3, {2, 6}, "output size x", [](const L& s) -> U { return detail::xo(s); }},
        {4, {0, 6}, "output size y", [](const L& s) -> U { return detail::yo(s); }},
        {4, {6, 2}, "output feature count", [](const L& s) -> U { return detail::fo(s); }},
        {5, {0, 8}, "output feature count", [](const L& s) -> U { return detail::fo(s) >> 2; }},
        {6, {0, 1}, "enable_kernel_skip_memory_cell",
         [](const L& s) -> U { return s.factory.enable_kernel_skip_memory_cell; }},
        {6, {1, 7}, "kernel.clock_pulse", [](const L& s) -> U { return s.factory.kernel.clock_pulse; }},
        {7, {0, 6}, "kernel.clock_setup", [](const L& s) -> U { return s.factory.kernel.clock_setup; }},
        {7, {6, 2}, "kernel.macro_read", [](const L& s) -> U { return s.factory.kernel.macro_read; }},
        {8, {0, 3}, "kernel.memory_sub_block", [](const L& s) -> U { return s.debug.kernel.memory_sub_block; }},
        {8, {3, 2}, "kernel.word_part", [](const L& s) -> U { return s.debug.kernel.word_part; }},
        {8, {5, 1}, "kernel.enable", [](const L& s) -> U { return s.debug.kernel.enable; }},
        {8, {6, 2}, "kernel.read_timing", [](const L& s) -> U { return s.debug.kernel.read_timing; }},
        {9, {0, 4}, "probe_points.kernel",
         [](const L& s) -> U { return detail::probe(s.debug.probe_points.kernel, "CNNLayerProbePoints.kernel"); }},
        {9, {4, 1}, "probe_points.kernel_enable", [](const L& s) -> U { return s.debug.probe_points.kernel_enable; }},
        {16, {0, 6}, "output size x", [](const L& s) -> U { return detail::xo(s); }},
        {16, {6, 1}, "leak_enable", [](const L& s) -> U { return s.layer.leak_enable; }},
        {16, {7, 1}, "probe_points.leak_enable", [](const L& s) -> U { return s.debug.probe_points.leak_enable; }},
        {17, {0, 6}, "output size y", [](const L& s) -> U { return detail::yo(s); }},
        {17, {6, 1}, "enable_leak_skip_memory_cell",
         [](const L& s) -> U { return s.factory.enable_leak_skip_memory_cell; }},
        {18, {0, 8}, "output feature count", [](const L& s) -> U { return detail::fo(s); }},
        {19, {0, 2}, "output feature count", [](const L& s) -> U { return detail::fo(s) >> 8; }},
        {19, {2, 6}, "leak.clock_setup", [](const L& s) -> U { return s.factory.leak.clock_setup; }},
        {20, {0, 2}, "leak.macro_read", [](const L& s) -> U { return s.factory.leak.macro_read; }},
        {20, {2, 6}, "leak.clock_pulse", [](const L& s) -> U { return s.factory.leak.clock_pulse; }},
        {21, {0, 1}, "leak.word_part", [](const L& s) -> U { return s.debug.leak.word_part; }},
        {21, {1, 1}, "leak.enable", [](const L& s) -> U { return s.debug.leak.enable; }},
        {21, {2, 2}, "leak.read_timing", [](const L& s) -> U { return s.debug.leak.read_timing; }},
        {21, {4, 4}, "probe_points.leak",
         [](const L& s) -> U { return detail::probe(s.debug.probe_points.leak, "CNNLayerProbePoints.leak"); }},
        {32, {0, 2}, "destinations[0].pooling",
         [](const L& s) -> U { return translateCNNPooling(s.layer.destinations[0].pooling); }},
        {32, {2, 2}, "destinations[1].pooling",
         [](const L& s) -> U { return translateCNNPooling(s.layer.destinations[1].pooling); }},
        {32, {4, 4}, "destinations[0].layer", [](const L& s) -> U { return s.layer.destinations[0].layer; }},
        {33, {0, 8}, "destinations[0].feature_shift",
         [](const L& s) -> U { return s.layer.destinations[0].feature_shift; }},
        {34, {0, 2}, "destinations[0].feature_shift",
         [](const L& s) -> U { return s.layer.destinations[0].feature_shift >> 8; }},
        {34, {2, 6}, "destinations[1].feature_shift",
         [](const L& s) -> U { return s.layer.destinations[1].feature_shift; }},
        {35, {0, 4}, "destinations[1].feature_shift",
         [](const L& s) -> U { return s.layer.destinations[1].feature_shift >> 6; }},
        {35, {4, 1}, "destinations[0].enable", [](const L& s) -> U { return s.layer.destinations[0].enable; }},
        {35, {5, 1}, "destinations[1].enable", [](const L& s) -> U { return s.layer.destinations[1].enable; }},
        {35, {6, 1}, "monitor_enable", [](const L& s) -> U { return s.layer.monitor_enable; }},
        {36, {0, 4}, "destinations[1].layer", [](const L& s) -> U { return s.layer.destinations[1].layer; }},
        {36, {4, 4}, "the layer's index", [](const L& s) -> U { return s.index; }},
        {37, {0, 6}, "output size x", [](const L& s) -> U { return detail::xo(s); }},
        {37, {6, 2}, "output feature count", [](const L& s) -> U { return detail::fo(s); }},
        {38, {0, 8}, "output feature count", [](const L& s) -> U { return detail::fo(s) >> 2; }},
        {39, {0, 8}, "threshold_high",
         [](const L& s) -> U { return static_cast<std::uint16_t>(s.layer.threshold_high); }},
        {40, {0, 8}, "threshold_high",
         [](const L& s) -> U { return static_cast<std::uint16_t>(s.layer.threshold_high) >> 8; }},
        {41, {0, 8}, "threshold_low",
         [](const L& s) -> U { return static_cast<std::uint16_t>(s.layer.threshold_low); }},
        {42, {0, 8}, "threshold_low",
         [](const L& s) -> U { return static_cast<std::uint16_t>(s.layer.threshold_low) >> 8; }},
        {43, {0, 1}, "return_to_zero", [](const L& s) -> U { return s.layer.return_to_zero; }},
        {43, {1, 1}, "enable_neuron_skip_memory_defect",
         [](const L& s) -> U { return s.factory.enable_neuron_skip_memory_defect; }},
        {43, {2, 6}, "neuron.clock_setup", [](const L& s) -> U { return s.factory.neuron.clock_setup; }},
        {44, {0, 2}, "neuron.macro_read", [](const L& s) -> U { return s.factory.neuron.macro_read; }},
        {44, {2, 6}, "neuron.clock_pulse", [](const L& s) -> U { return s.factory.neuron.clock_pulse; }},
        {45, {0, 3}, "neuron.memory_sub_block", [](const L& s) -> U { return s.debug.neuron.memory_sub_block; }},
        {45, {3, 2}, "neuron.word_part", [](const L& s) -> U { return s.debug.neuron.word_part; }},
        {45, {5, 1}, "neuron.enable", [](const L& s) -> U { return s.debug.neuron.enable; }},
        {45, {6, 2}, "neuron.read_timing", [](const L& s) -> U { return s.debug.neuron.read_timing; }},
        {46, {0, 1}, "probe_points.neuron_enable", [](const L& s) -> U { return s.debug.probe_points.neuron_enable; }},
        {46, {1, 4}, "probe_points.neuron",
         [](const L& s) -> U { return detail::probe(s.debug.probe_points.neuron, "CNNLayerProbePoints.neuron"); }},
    };

    static constexpr FieldRow<R> readout[] = {
        {0, {0, 3}, "readout[0].clock_delay", &detail::clockDelay<0, 0, R>},
        {0, {3, 3}, "readout[0].reset_delay", &detail::resetDelay<0, 0, R>},
        {0, {6, 2}, "readout[1].clock_delay", &detail::clockDelay<1, 0, R>},
        {1, {0, 1}, "readout[1].clock_delay", &detail::clockDelay<1, 2, R>},
        {1, {1, 3}, "readout[1].reset_delay", &detail::resetDelay<1, 0, R>},
        {1, {4, 3}, "readout[2].clock_delay", &detail::clockDelay<2, 0, R>},
        {1, {7, 1}, "readout[2].reset_delay", &detail::resetDelay<2, 0, R>},
        {2, {0, 2}, "readout[2].reset_delay", &detail::resetDelay<2, 1, R>},
        {2, {2, 3}, "readout[3].clock_delay", &detail::clockDelay<3, 0, R>},
        {2, {5, 3}, "readout[3].reset_delay", &detail::resetDelay<3, 0, R>},
        {3, {0, 3}, "readout[4].clock_delay", &detail::clockDelay<4, 0, R>},
        {3, {3, 3}, "readout[4].reset_delay", &detail::resetDelay<4, 0, R>},
        {3, {6, 2}, "readout[5].clock_delay", &detail::clockDelay<5, 0, R>},
        {4, {0, 1}, "readout[5].clock_delay", &detail::clockDelay<5, 2, R>},
        {4, {1, 3}, "readout[5].reset_delay", &detail::resetDelay<5, 0, R>},
        {4, {4, 3}, "readout[6].clock_delay", &detail::clockDelay<6, 0, R>},
        {4, {7, 1}, "readout[6].reset_delay", &detail::resetDelay<6, 0, R>},
        {5, {0, 2}, "readout[6].reset_delay", &detail::resetDelay<6, 1, R>},
        {5, {2, 3}, "readout[7].clock_delay", &detail::clockDelay<7, 0, R>},
        {5, {5, 3}, "readout[7].reset_delay", &detail::resetDelay<7, 0, R>},
        {6, {0, 3}, "readout[8].clock_delay", &detail::clockDelay<8, 0, R>},
        {6, {3, 3}, "readout[8].reset_delay", &detail::resetDelay<8, 0, R>},
        {6, {6, 2}, "readout[9].clock_delay", &detail::clockDelay<9, 0, R>},
        {7, {0, 1}, "readout[9].clock_delay", &detail::clockDelay<9, 2, R>},
        {7, {1, 3}, "readout[9].reset_delay", &detail::resetDelay<9, 0, R>},
        {7, {4, 3}, "readout[10].clock_delay", &detail::clockDelay<10, 0, R>},
        {7, {7, 1}, "readout[10].reset_delay", &detail::resetDelay<10, 0, R>},
        {8, {0, 2}, "readout[10].reset_delay", &detail::resetDelay<10, 1, R>},
        {8, {2, 3}, "readout[11].clock_delay", &detail::clockDelay<11, 0, R>},
        {8, {5, 3}, "readout[11].reset_delay", &detail::resetDelay<11, 0, R>},
        {9, {0, 3}, "readout[12].clock_delay", &detail::clockDelay<12, 0, R>},
        {9, {3, 3}, "readout[12].reset_delay", &detail::resetDelay<12, 0, R>},
        {9, {6, 2}, "readout[13].clock_delay", &detail::clockDelay<13, 0, R>},
        {10, {0, 1}, "readout[13].clock_delay", &detail::clockDelay<13, 2, R>},
        {10, {1, 3}, "readout[13].reset_delay", &detail::resetDelay<13, 0, R>},
        {10, {4, 3}, "readout[14].clock_delay", &detail::clockDelay<14, 0, R>},
        {10, {7, 1}, "readout[14].reset_delay", &detail::resetDelay<14, 0, R>},
        {11, {0, 2}, "readout[14].reset_delay", &detail::resetDelay<14, 1, R>},
        {11, {2, 3}, "readout[15].clock_delay", &detail::clockDelay<15, 0, R>},
        {11, {5, 3}, "readout[15].reset_delay", &detail::resetDelay<15, 0, R>},
        {12, {0, 8}, "threshold", [](const R& s) -> U { return s.readout.threshold; }},
        {13, {0, 8}, "threshold", [](const R& s) -> U { return s.readout.threshold >> 8; }},
        {14, {0, 1}, "low_pass_filter_disable", [](const R& s) -> U { return s.readout.low_pass_filter_disable; }},
        {14, {1, 1}, "low_pass_filter_32_not_16", [](const R& s) -> U { return s.readout.low_pass_filter_32_not_16; }},
        {14, {2, 2}, "input_address_interpretation",
         [](const R& s) -> U { return s.readout.input_address_interpretation; }},
        {15, {0, 4}, "readout probe point",
         [](const R& s) -> U { return detail::probe(s.probe, "DebugConfig.readout"); }},
    };

    static constexpr FieldRow<I> inputInterface[] = {
        {0, {0, 1}, "monitor_input_enable", [](const I& s) -> U { return s.factory.monitor_input_enable; }},
        {0, {1, 1}, "io_drive_strength",
         [](const I& s) -> U { return translateIODriveStrength(s.factory.io_drive_strength); }},
        {0, {3, 5}, "router0", [](const I& s) -> U { return detail::probe(s.debug.router0, "DebugConfig.router0"); }},
        {1, {0, 5}, "router1", [](const I& s) -> U { return detail::probe(s.debug.router1, "DebugConfig.router1"); }},
        {1, {5, 3}, "router2", [](const I& s) -> U { return detail::probe(s.debug.router2, "DebugConfig.router2"); }},
        {2, {0, 2}, "router2",
         [](const I& s) -> U { return detail::probe(s.debug.router2, "DebugConfig.router2") >> 3; }},
        {2, {2, 5}, "router3", [](const I& s) -> U { return detail::probe(s.debug.router3, "DebugConfig.router3"); }},
    };

    static constexpr FieldRow<D> dvs[] = {
        {0, {0, 1}, "off_channel", [](const D& s) -> U { return !s.dvs.off_channel; }},
        {0, {1, 1}, "on_channel", [](const D& s) -> U { return !s.dvs.on_channel; }},
        {0, {2, 1}, "merge", [](const D& s) -> U { return !s.dvs.merge; }},
        {0, {3, 1}, "mirror_diagonal", [](const D& s) -> U { return s.dvs.mirror_diagonal; }},
        {0, {4, 1}, "destinations[0].enable", [](const D& s) -> U { return s.dvs.destinations[0].enable; }},
        {0, {5, 1}, "destinations[1].enable", [](const D& s) -> U { return s.dvs.destinations[1].enable; }},
        {0, {6, 1}, "monitor_enable", [](const D& s) -> U { return s.dvs.monitor_enable; }},
        {0, {7, 1}, "monitor_sensor_enable", [](const D& s) -> U { return s.dvs.monitor_sensor_enable; }},
        {1, {0, 1}, "pooling.x", [](const D& s) -> U { return s.dvs.pooling.x == 2; }},
        {1, {1, 7}, "origin.x", [](const D& s) -> U { return s.dvs.origin.x; }},
        {2, {0, 1}, "pooling.y", [](const D& s) -> U { return s.dvs.pooling.y == 2; }},
        {2, {1, 7}, "origin.y", [](const D& s) -> U { return s.dvs.origin.y; }},
        {3, {0, 1}, "mirror.x", [](const D& s) -> U { return s.dvs.mirror.x; }},
        {3, {1, 7}, "cut.x", [](const D& s) -> U { return s.dvs.cut.x; }},
        {4, {0, 1}, "mirror.y", [](const D& s) -> U { return s.dvs.mirror.y; }},
        {4, {1, 7}, "cut.y", [](const D& s) -> U { return s.dvs.cut.y; }},
        {5, {0, 4}, "destinations[0].layer", [](const D& s) -> U { return s.dvs.destinations[0].layer; }},
        {5, {4, 4}, "destinations[1].layer", [](const D& s) -> U { return s.dvs.destinations[1].layer; }},
        {6, {0, 4}, "the constant 9", [](const D&) -> U { return 9; }},
        {6, {4, 4}, "the constant 10", [](const D&) -> U { return 10; }},
        {7, {0, 8}, "sensor_timing", [](const D& s) -> U { return s.dvs.sensor_timing; }},
        {8, {0, 4}, "current_control_p3", [](const D& s) -> U { return s.dvs.current_control_p3; }},
        {8, {4, 4}, "current_control_p4", [](const D& s) -> U { return s.dvs.current_control_p4; }},
        {9, {0, 4}, "current_control_p5", [](const D& s) -> U { return s.dvs.current_control_p5; }},
        {9, {4, 1}, "pass_sensor_events", [](const D& s) -> U { return s.dvs.pass_sensor_events; }},
        {9, {5, 1}, "pooling.x", [](const D& s) -> U { return s.dvs.pooling.x == 4; }},
        {9, {6, 1}, "pooling.y", [](const D& s) -> U { return s.dvs.pooling.y == 4; }},
        {10, {0, 4}, "DVS probe point",
         [](const D& s) -> U { return detail::probe(s.probe, "DebugConfig.dvs_probe_point"); }},
        {11, {0, 4}, "current_control_p6", [](const D& s) -> U { return s.dvs.current_control_p6; }},
        {11, {4, 4}, "current_control_p7", [](const D& s) -> U { return s.dvs.current_control_p7; }},
    };
};

// ---- the encoder --------------------------------------------------------------------------

// The words of a core's registers: each register's reset value with every field of its
// rows written in, in row order (a probe point that names no enumerator is refused there).
template <class Sources>
RegisterMap encode(std::span<const Register> registers, std::span<const FieldRow<Sources>> fields,
                   const Sources& sources)
{
    RegisterMap words;
    for (const Register& r : registers) words.emplace(r.index, r.resetValue);
    for (const FieldRow<Sources>& row : fields) {
        auto& word = words.at(row.index);
        word = static_cast<std::uint16_t>(util::bits::insert(word, row.value(sources), row.field));
    }
    return words;
}

template <class Tag>
RegisterMap toCnnRegisterValues(const configuration::CNNLayerConfig<Tag>& layer, std::uint64_t layerIndex,
                                const configuration::CNNLayerFactorySettings<Tag>& factory,
                                const configuration::CNNLayerDebugConfig<Tag>& debug)
{
    return encode<LayerSources<Tag>>(layerRegisters, Fields<Tag>::layer, {layer, factory, debug, layerIndex});
}

template <class Tag>
RegisterMap toReadoutRegisterValues(const configuration::ReadoutConfig<Tag>& readout,
                                    const configuration::FactorySettings<Tag>& factory,
                                    typename configuration::ProbePoints<Tag>::ReadoutProbePoint probe)
{
    return encode<ReadoutSources<Tag>>(readoutRegisters, Fields<Tag>::readout, {readout, factory, probe});
}

template <class Tag>
RegisterMap toInputInterfaceRegisterValues(const configuration::DebugConfig<Tag>& debug,
                                           const configuration::FactorySettings<Tag>& factory)
{
    return encode<InputInterfaceSources<Tag>>(inputInterfaceRegisters, Fields<Tag>::inputInterface, {debug, factory});
}

template <class Tag>
RegisterMap toDVSRegisterValues(const configuration::DVSLayerConfig<Tag>& dvs,
                                typename configuration::ProbePoints<Tag>::DVSProbePoint probe)
{
    return encode<DvsSources<Tag>>(dvsRegisters, Fields<Tag>::dvs, {dvs, probe});
}

} // namespace chip::mireldesign::registers
