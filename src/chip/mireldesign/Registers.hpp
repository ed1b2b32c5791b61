#pragma once
// The chip's 16-bit configuration registers, one class per register, declared as data:
// reset value, valid mask and fields (lowest bit, width), each field with an accessor
// named after the configuration member that feeds it. A field written through its
// accessor takes the value's low bits and leaves every other bit of the word alone.
// Shared by every family built on this design.
#include <cstddef>
#include <cstdint>

#include "util/BitField.hpp"

namespace chip::mireldesign::registers {

struct FieldRow {
    const char* name;
    unsigned low;
    unsigned width;
};

// A field of one register object's word.
class FieldRef {
public:
    constexpr FieldRef(std::uint16_t& word, unsigned low, unsigned width) : word_(word), low_(low), width_(width) {}
    constexpr operator std::uint16_t() const { return static_cast<std::uint16_t>(util::bits::extract(word_, low_, width_)); }
    constexpr FieldRef& operator=(std::uint64_t value)
    {
        word_ = static_cast<std::uint16_t>(util::bits::insert(word_, value, low_, width_));
        return *this;
    }

private:
    std::uint16_t& word_;
    unsigned low_;
    unsigned width_;
};

#define MIRELDESIGN_FIELD_ROW(NAME, LOW, WIDTH) FieldRow{#NAME, LOW, WIDTH},
#define MIRELDESIGN_FIELD_ACCESSOR(NAME, LOW, WIDTH)                                                   \
    constexpr FieldRef NAME() { return FieldRef(word, LOW, WIDTH); }                                 \
    constexpr std::uint16_t NAME() const                                                             \
    {                                                                                                \
        return static_cast<std::uint16_t>(util::bits::extract(word, LOW, WIDTH));                    \
    }

// One register: NAME, its reset value, its valid mask and its fields as
// F(accessor, lowest bit, width) rows, lowest field first.
#define MIRELDESIGN_REGISTER(NAME, RESET, VALID, FIELDS)                                               \
    struct NAME {                                                                                    \
        static constexpr std::uint16_t resetValue = RESET;                                           \
        static constexpr std::uint16_t validMask = VALID;                                            \
        static constexpr FieldRow fields[] = {FIELDS(MIRELDESIGN_FIELD_ROW)};                        \
        std::uint16_t word = RESET;                                                                  \
        constexpr NAME() = default;                                                                  \
        constexpr explicit NAME(std::uint16_t value) : word(static_cast<std::uint16_t>(value & VALID)) {} \
        FIELDS(MIRELDESIGN_FIELD_ACCESSOR)                                                           \
    }

namespace dvscore {
#define F00(F) F(not_off_channel, 0, 1) F(not_on_channel, 1, 1) F(not_merge, 2, 1) F(mirror_diagonal, 3, 1) \
    F(destination0_enable, 4, 1) F(destination1_enable, 5, 1) F(monitor_enable, 6, 1) F(monitor_sensor_enable, 7, 1)
#define F01(F) F(pooling_x_2, 0, 1) F(origin_x, 1, 7)
#define F02(F) F(pooling_y_2, 0, 1) F(origin_y, 1, 7)
#define F03(F) F(mirror_x, 0, 1) F(cut_x, 1, 7)
#define F04(F) F(mirror_y, 0, 1) F(cut_y, 1, 7)
#define F05(F) F(destination0_layer, 0, 4) F(destination1_layer, 4, 4)
#define F06(F) F(constant_9, 0, 4) F(constant_10, 4, 4)
#define F07(F) F(sensor_timing, 0, 8)
#define F08(F) F(current_control_p3, 0, 4) F(current_control_p4, 4, 4)
#define F09(F) F(current_control_p5, 0, 4) F(pass_sensor_events, 4, 1) F(pooling_x_4, 5, 1) F(pooling_y_4, 6, 1)
#define F10(F) F(dvs_probe_point, 0, 4)
#define F11(F) F(current_control_p6, 0, 4) F(current_control_p7, 4, 4)
MIRELDESIGN_REGISTER(Register00, 0x0000, 0x00ff, F00);
MIRELDESIGN_REGISTER(Register01, 0x0000, 0x00ff, F01);
MIRELDESIGN_REGISTER(Register02, 0x0000, 0x00ff, F02);
MIRELDESIGN_REGISTER(Register03, 0x0000, 0x00ff, F03);
MIRELDESIGN_REGISTER(Register04, 0x0000, 0x00ff, F04);
MIRELDESIGN_REGISTER(Register05, 0x0000, 0x00ff, F05);
MIRELDESIGN_REGISTER(Register06, 0x0000, 0x00ff, F06);
MIRELDESIGN_REGISTER(Register07, 0x0040, 0x00ff, F07);
MIRELDESIGN_REGISTER(Register08, 0x0000, 0x00ff, F08);
MIRELDESIGN_REGISTER(Register09, 0x0010, 0x007f, F09);
MIRELDESIGN_REGISTER(Register10, 0x0000, 0x000f, F10);
MIRELDESIGN_REGISTER(Register11, 0x0000, 0x00ff, F11);
#undef F00
#undef F01
#undef F02
#undef F03
#undef F04
#undef F05
#undef F06
#undef F07
#undef F08
#undef F09
#undef F10
#undef F11
} // namespace dvscore

namespace inputinterface {
// Bit 2 of register 00 is no field and not a valid bit.
#define F00(F) F(monitor_input_enable, 0, 1) F(io_drive_strength_4, 1, 1) F(router0, 3, 5)
#define F01(F) F(router1, 0, 5) F(router2_low, 5, 3)
#define F02(F) F(router2_high, 0, 2) F(router3, 2, 5)
MIRELDESIGN_REGISTER(Register00, 0x0003, 0x00fb, F00);
MIRELDESIGN_REGISTER(Register01, 0x0000, 0x00ff, F01);
MIRELDESIGN_REGISTER(Register02, 0x0000, 0x007f, F02);
#undef F00
#undef F01
#undef F02
} // namespace inputinterface

namespace layercore {
// FI, FO: input and output feature counts minus 1; XO, YO: output sizes minus 1.
#define F00(F) F(padding_x, 0, 3) F(padding_y, 3, 3) F(stride_x, 6, 2)
#define F01(F) F(stride_y, 0, 2) F(kernel_size, 2, 4)
#define F02(F) F(input_feature_count_low, 0, 8)
#define F03(F) F(input_feature_count_high, 0, 2) F(output_size_x, 2, 6)
#define F04(F) F(output_size_y, 0, 6) F(output_feature_count_low, 6, 2)
#define F05(F) F(output_feature_count_high, 0, 8)
#define F06(F) F(enable_kernel_skip_memory_cell, 0, 1) F(kernel_clock_pulse, 1, 7)
#define F07(F) F(kernel_clock_setup, 0, 6) F(kernel_macro_read, 6, 2)
#define F08(F) F(kernel_memory_sub_block, 0, 3) F(kernel_word_part, 3, 2) F(kernel_enable, 5, 1) \
    F(kernel_read_timing, 6, 2)
#define F09(F) F(probe_kernel, 0, 4) F(probe_kernel_enable, 4, 1)
#define F16(F) F(output_size_x, 0, 6) F(leak_enable, 6, 1) F(probe_leak_enable, 7, 1)
#define F17(F) F(output_size_y, 0, 6) F(enable_leak_skip_memory_cell, 6, 1)
#define F18(F) F(output_feature_count_low, 0, 8)
#define F19(F) F(output_feature_count_high, 0, 2) F(leak_clock_setup, 2, 6)
#define F20(F) F(leak_macro_read, 0, 2) F(leak_clock_pulse, 2, 6)
#define F21(F) F(leak_word_part, 0, 1) F(leak_enable, 1, 1) F(leak_read_timing, 2, 2) F(probe_leak, 4, 4)
#define F32(F) F(destination0_pooling, 0, 2) F(destination1_pooling, 2, 2) F(destination0_layer, 4, 4)
#define F33(F) F(destination0_feature_shift_low, 0, 8)
#define F34(F) F(destination0_feature_shift_high, 0, 2) F(destination1_feature_shift_low, 2, 6)
#define F35(F) F(destination1_feature_shift_high, 0, 4) F(destination0_enable, 4, 1) F(destination1_enable, 5, 1) \
    F(monitor_enable, 6, 1)
#define F36(F) F(destination1_layer, 0, 4) F(layer_index, 4, 4)
#define F37(F) F(output_size_x, 0, 6) F(output_feature_count_low, 6, 2)
#define F38(F) F(output_feature_count_high, 0, 8)
#define F39(F) F(threshold_high_low, 0, 8)
#define F40(F) F(threshold_high_high, 0, 8)
#define F41(F) F(threshold_low_low, 0, 8)
#define F42(F) F(threshold_low_high, 0, 8)
#define F43(F) F(return_to_zero, 0, 1) F(enable_neuron_skip_memory_defect, 1, 1) F(neuron_clock_setup, 2, 6)
#define F44(F) F(neuron_macro_read, 0, 2) F(neuron_clock_pulse, 2, 6)
#define F45(F) F(neuron_memory_sub_block, 0, 3) F(neuron_word_part, 3, 2) F(neuron_enable, 5, 1) \
    F(neuron_read_timing, 6, 2)
#define F46(F) F(probe_neuron_enable, 0, 1) F(probe_neuron, 1, 4)
MIRELDESIGN_REGISTER(Register00, 0x0000, 0x00ff, F00);
MIRELDESIGN_REGISTER(Register01, 0x0000, 0x003f, F01);
MIRELDESIGN_REGISTER(Register02, 0x0000, 0x00ff, F02);
MIRELDESIGN_REGISTER(Register03, 0x0000, 0x00ff, F03);
MIRELDESIGN_REGISTER(Register04, 0x0000, 0x00ff, F04);
MIRELDESIGN_REGISTER(Register05, 0x0000, 0x00ff, F05);
MIRELDESIGN_REGISTER(Register06, 0x0020, 0x00ff, F06);
MIRELDESIGN_REGISTER(Register07, 0x0050, 0x00ff, F07);
MIRELDESIGN_REGISTER(Register08, 0x0040, 0x00ff, F08);
MIRELDESIGN_REGISTER(Register09, 0x0000, 0x001f, F09);
MIRELDESIGN_REGISTER(Register16, 0x0000, 0x00ff, F16);
MIRELDESIGN_REGISTER(Register17, 0x0000, 0x007f, F17);
MIRELDESIGN_REGISTER(Register18, 0x0000, 0x00ff, F18);
MIRELDESIGN_REGISTER(Register19, 0x0040, 0x00ff, F19);
MIRELDESIGN_REGISTER(Register20, 0x0041, 0x00ff, F20);
MIRELDESIGN_REGISTER(Register21, 0x0004, 0x00ff, F21);
MIRELDESIGN_REGISTER(Register32, 0x0000, 0x00ff, F32);
MIRELDESIGN_REGISTER(Register33, 0x0000, 0x00ff, F33);
MIRELDESIGN_REGISTER(Register34, 0x0000, 0x00ff, F34);
MIRELDESIGN_REGISTER(Register35, 0x0000, 0x007f, F35);
MIRELDESIGN_REGISTER(Register36, 0x0000, 0x00ff, F36);
MIRELDESIGN_REGISTER(Register37, 0x0000, 0x00ff, F37);
MIRELDESIGN_REGISTER(Register38, 0x0000, 0x00ff, F38);
MIRELDESIGN_REGISTER(Register39, 0x0000, 0x00ff, F39);
MIRELDESIGN_REGISTER(Register40, 0x0000, 0x00ff, F40);
MIRELDESIGN_REGISTER(Register41, 0x0000, 0x00ff, F41);
MIRELDESIGN_REGISTER(Register42, 0x0000, 0x00ff, F42);
MIRELDESIGN_REGISTER(Register43, 0x0040, 0x00ff, F43);
MIRELDESIGN_REGISTER(Register44, 0x0041, 0x00ff, F44);
MIRELDESIGN_REGISTER(Register45, 0x0040, 0x00ff, F45);
MIRELDESIGN_REGISTER(Register46, 0x0000, 0x001f, F46);
#undef F00
#undef F01
#undef F02
#undef F03
#undef F04
#undef F05
#undef F06
#undef F07
#undef F08
#undef F09
#undef F16
#undef F17
#undef F18
#undef F19
#undef F20
#undef F21
#undef F32
#undef F33
#undef F34
#undef F35
#undef F36
#undef F37
#undef F38
#undef F39
#undef F40
#undef F41
#undef F42
#undef F43
#undef F44
#undef F45
#undef F46
} // namespace layercore

namespace readoutcore {
// Registers 00 to 11 hold the sixteen readout neurons' delays as one 96-bit string,
// 3 bits of clock delay then 3 of reset delay per neuron; register k holds string bits
// 8k to 8k+7, so three registers carry four neurons: n0 to n3 below.
#define FA(F) F(n0_clock_delay, 0, 3) F(n0_reset_delay, 3, 3) F(n1_clock_delay_low, 6, 2)
#define FB(F) F(n1_clock_delay_high, 0, 1) F(n1_reset_delay, 1, 3) F(n2_clock_delay, 4, 3) F(n2_reset_delay_low, 7, 1)
#define FC(F) F(n2_reset_delay_high, 0, 2) F(n3_clock_delay, 2, 3) F(n3_reset_delay, 5, 3)
#define F12(F) F(threshold_low, 0, 8)
#define F13(F) F(threshold_high, 0, 8)
#define F14(F) F(low_pass_filter_disable, 0, 1) F(low_pass_filter_32_not_16, 1, 1) \
    F(input_address_interpretation, 2, 2)
#define F15(F) F(readout_probe_point, 0, 4)
MIRELDESIGN_REGISTER(Register00, 0x003c, 0x00ff, FA);
MIRELDESIGN_REGISTER(Register01, 0x00cf, 0x00ff, FB);
MIRELDESIGN_REGISTER(Register02, 0x00f3, 0x00ff, FC);
MIRELDESIGN_REGISTER(Register03, 0x003c, 0x00ff, FA);
MIRELDESIGN_REGISTER(Register04, 0x00cf, 0x00ff, FB);
MIRELDESIGN_REGISTER(Register05, 0x00f3, 0x00ff, FC);
MIRELDESIGN_REGISTER(Register06, 0x003c, 0x00ff, FA);
MIRELDESIGN_REGISTER(Register07, 0x00cf, 0x00ff, FB);
MIRELDESIGN_REGISTER(Register08, 0x00f3, 0x00ff, FC);
MIRELDESIGN_REGISTER(Register09, 0x003c, 0x00ff, FA);
MIRELDESIGN_REGISTER(Register10, 0x00cf, 0x00ff, FB);
MIRELDESIGN_REGISTER(Register11, 0x00f3, 0x00ff, FC);
MIRELDESIGN_REGISTER(Register12, 0x0000, 0x00ff, F12);
MIRELDESIGN_REGISTER(Register13, 0x0000, 0x00ff, F13);
MIRELDESIGN_REGISTER(Register14, 0x0002, 0x000f, F14);
MIRELDESIGN_REGISTER(Register15, 0x0000, 0x000f, F15);
#undef FA
#undef FB
#undef FC
#undef F12
#undef F13
#undef F14
#undef F15
} // namespace readoutcore

#undef MIRELDESIGN_REGISTER
#undef MIRELDESIGN_FIELD_ACCESSOR
#undef MIRELDESIGN_FIELD_ROW

} // namespace chip::mireldesign::registers
