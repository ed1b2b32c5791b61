#pragma once
// The host's side of an FPGA DAC module on the board link: channel values in physical
// units, turned into 16-bit codes through each channel's linear range and sent in one
// packet.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "kestrum/meta/Meta.hpp"
#include "tolvane/ModuleChannel.hpp"
#include "tolvane/PacketQueue.hpp"

namespace tolvane::modules::dac {

// The linear range of one channel: the values that give code 0 and code 65535.
struct DacLinearChannelSpec {
    float minimum_value = 0.0f;
    float maximum_value = 0.0f;
};

class Dac {
public:
    // A fresh module holds this many values of 0 (fewer when it has fewer channels).
    static constexpr std::size_t initialChannels = 8;
    // The channel field of a channel word is 4 bits wide.
    static constexpr std::size_t maxChannels = 16;
    static constexpr std::uint16_t resetAction = 0x1000;

    // Channel i uses specs[i]. std::invalid_argument for more than maxChannels specs, a
    // spec whose bounds are not finite or whose maximum is not above its minimum, or a
    // module id past 63. The queue must outlive the module.
    Dac(std::vector<DacLinearChannelSpec> specs, PacketQueue& outgoing, std::uint8_t moduleId);

    // 0 below the minimum, 65535 above the maximum, otherwise the value's place in the
    // range times 65535, truncated (in single precision). A NaN value gives 0.
    static std::uint16_t floatToRegisterValue(float value, const DacLinearChannelSpec& spec);
    // The value 3 in bits 24-27, the channel in bits 20-23, the code in bits 4-19.
    static std::uint32_t generateDacChannelSetWord(std::uint32_t channel, std::uint16_t code);

    // Store values; nothing is sent until updateChannelValues. std::invalid_argument,
    // with nothing changed, for an index past the stored values, more values than
    // channel specs, or a NaN value.
    void setChannelValue(std::uint64_t index, float value);
    void setChannelValues(std::vector<float> values);
    std::vector<float> getChannelValues() const;
    // One packet of one channel word per stored value, channel 0 first; nothing when no
    // value is stored. Both calls return once the link has sent what they queued
    // (tolvane::ModuleChannel::requireDelivered, naming the rows as Python knows them).
    void updateChannelValues();
    // The module's reset action.
    void resetDevice();

private:
    ModuleChannel channel_;
    // updateChannelValues runs beside the calls that store values (it waits for the link):
    // what it reads is read under the lock.
    mutable std::mutex valuesMutex_;
    std::vector<float> values_;
    std::vector<DacLinearChannelSpec> specs_;
};

} // namespace tolvane::modules::dac

KESTRUM_MEMBERS(tolvane::modules::dac::DacLinearChannelSpec, "tolvane::modules::dac::DacLinearChannelSpec",
                (KESTRUM_MEMBER(minimum_value), KESTRUM_MEMBER(maximum_value)), (kestrum::Constructor<>{}));

KESTRUM_MEMBERS(tolvane::modules::dac::Dac, "tolvane::modules::dac::Dac", (), ());
KESTRUM_FUNCTIONS(tolvane::modules::dac::Dac,
                  KESTRUM_NAMED_FUNCTION("set_channel_value", setChannelValue, "index", "value"),
                  KESTRUM_NAMED_FUNCTION("set_channel_values", setChannelValues, "values")
                      .documented("Stores one value per DAC channel, channel 0 first; update_channel_values() sends "
                                  "them."),
                  KESTRUM_NAMED_FUNCTION("get_channel_values", getChannelValues),
                  KESTRUM_NAMED_WAITING_FUNCTION("update_channel_values", updateChannelValues)
                      .documented("Sends the stored channel values to the DAC."),
                  KESTRUM_NAMED_WAITING_FUNCTION("reset", resetDevice)
                      .documented("Resets the DAC module."));
