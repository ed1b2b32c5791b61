/*
 * Stores one float per channel and turns the floats into channel words only when an update is
 * sent. The setters change the values under valuesMutex_; updateChannelValues builds its words
 * under the same lock, then sends and waits without it. The number of stored values, not of
 * channel ranges, decides how many words go out.
 */
#include "tolvane/modules/dac/Dac.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "tolvane/Tolvane.hpp"

namespace tolvane::modules::dac {

namespace {

std::vector<DacLinearChannelSpec> checkedSpecs(std::vector<DacLinearChannelSpec> specs)
{
    if (specs.size() > Dac::maxChannels)
        throw std::invalid_argument("a DAC module has at most " + std::to_string(Dac::maxChannels) +
                                    " channels, not " + std::to_string(specs.size()));
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const auto& spec = specs[i];
        // Equal bounds are refused too, because floatToRegisterValue divides by their difference.
        if (!std::isfinite(spec.minimum_value) || !std::isfinite(spec.maximum_value) ||
            !(spec.maximum_value > spec.minimum_value))
            throw std::invalid_argument("DAC channel " + std::to_string(i) + " needs finite bounds with its maximum " +
                                        "above its minimum, not " + std::to_string(spec.minimum_value) + " to " +
                                        std::to_string(spec.maximum_value));
    }
    return specs;
}

std::uint8_t checkedModuleId(std::uint8_t moduleId)
{
    if (moduleId > maxModuleId)
        throw std::invalid_argument("DAC module id " + std::to_string(moduleId) + " is past " +
                                    std::to_string(maxModuleId));
    return moduleId;
}

void checkValue(std::size_t channel, float value)
{
    // Infinities pass and are later clamped to code 0 or 65535.
    if (std::isnan(value))
        throw std::invalid_argument("DAC channel " + std::to_string(channel) + " cannot be set to NaN");
}

} // namespace

Dac::Dac(std::vector<DacLinearChannelSpec> specs, PacketQueue& outgoing, std::uint8_t moduleId)
    : channel_(checkedModuleId(moduleId), outgoing), specs_(checkedSpecs(std::move(specs)))
{
    // Filled here and not in the initializer list, because specs_ is declared after values_ and so
    // is built later. Three specs give three zeros, sixteen give eight.
    values_.assign(std::min(initialChannels, specs_.size()), 0.0f);
}

std::uint16_t Dac::floatToRegisterValue(float value, const DacLinearChannelSpec& spec)
{
    if (value < spec.minimum_value) return 0;
    if (value > spec.maximum_value) return 0xFFFF;
    // In a range of -10 to 10 the value 0 gives 0.5 * 65535 = 32767.5, truncated to 32767.
    const float place = (value - spec.minimum_value) / (spec.maximum_value - spec.minimum_value) * 65535.0f;
    // NaN (a NaN value, or a range without width) and rounding past either end must not
    // reach the conversion, which is undefined outside the code range.
    if (!(place >= 0.0f)) return 0;
    if (place >= 65535.0f) return 0xFFFF;
    return static_cast<std::uint16_t>(place);
}

std::uint32_t Dac::generateDacChannelSetWord(std::uint32_t channel, std::uint16_t code)
{
    // Channel 2 with code 0x1234 gives 0x03212340. The channel must stay below 16: 16 would fall
    // on bit 24, which is set anyway, and the word would address channel 0.
    return ((channel << 20) + (static_cast<std::uint32_t>(code) << 4)) | 0x03000000u;
}

void Dac::setChannelValue(std::uint64_t index, float value)
{
    std::lock_guard lock(valuesMutex_);
    // The limit is the stored count, so a fresh module with 16 channels rejects index 8 until
    // setChannelValues has stored a longer list.
    if (index >= values_.size())
        throw std::invalid_argument("DAC channel index " + std::to_string(index) + " is past the " +
                                    std::to_string(values_.size()) + " channel values");
    checkValue(static_cast<std::size_t>(index), value);
    values_[static_cast<std::size_t>(index)] = value;
}

void Dac::setChannelValues(std::vector<float> values)
{
    if (values.size() > specs_.size())
        throw std::invalid_argument(std::to_string(values.size()) + " DAC channel values are more than the " +
                                    std::to_string(specs_.size()) + " channels");
    for (std::size_t i = 0; i < values.size(); ++i) checkValue(i, values[i]);
    std::lock_guard lock(valuesMutex_);
    // The length changes with the list: after a shorter one, updates send fewer words.
    values_ = std::move(values);
}

std::vector<float> Dac::getChannelValues() const
{
    std::lock_guard lock(valuesMutex_);
    return values_;
}

void Dac::updateChannelValues()
{
    std::vector<std::uint64_t> words;
    {
        // The lock ends with this block, so setters are not held up while the link is awaited.
        // specs_[i] stays in range because no more values than specs are ever stored.
        std::lock_guard lock(valuesMutex_);
        // At most 16 words of 4 bytes: one packet.
        words.resize(values_.size());
        for (std::size_t i = 0; i < values_.size(); ++i)
            words[i] =
                generateDacChannelSetWord(static_cast<std::uint32_t>(i), floatToRegisterValue(values_[i], specs_[i]));
    }
    if (words.empty()) return;
    const Tickets sent = channel_.sendExtendedWords(static_cast<std::uint8_t>(HdrExtFmt::dacChannelWords), words, 4);
    channel_.requireDelivered(sent, kestrum::rowOf<Dac>("updateChannelValues"));
}

void Dac::resetDevice()
{
    channel_.requireDelivered(channel_.sendAction(resetAction), kestrum::rowOf<Dac>("reset"));
}

} // namespace tolvane::modules::dac
