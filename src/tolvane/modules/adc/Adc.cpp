#include "tolvane/modules/adc/Adc.hpp"

#include <stdexcept>
#include <string>

#include "tolvane/Tolvane.hpp"

namespace tolvane::modules::adc {

namespace {

std::uint8_t checkedModuleId(std::uint8_t moduleId)
{
    if (moduleId > maxModuleId)
        throw std::invalid_argument("ADC module id " + std::to_string(moduleId) + " is past " +
                                    std::to_string(maxModuleId));
    return moduleId;
}

// n sets a time within the sample period: it must end before the period does.
bool nFits(std::uint32_t n, std::uint32_t divider) { return n * 180 + 1600 < divider; }

} // namespace

Adc::Adc(std::uint8_t moduleId, PacketQueue& outgoing, PacketQueue& input)
    : moduleId_(checkedModuleId(moduleId)), outgoing_(outgoing), input_(input)
{
}

std::uint16_t Adc::setSampleRate(std::uint32_t rate)
{
    // Outside this range the divider, or the rate answered, would not fit 16 bits and
    // would wrap into another rate (a rate of 0 would divide by zero).
    if (rate < minSampleRate || rate > maxSampleRate)
        throw std::invalid_argument("ADC sample rate " + std::to_string(rate) + " Hz is outside " +
                                    std::to_string(minSampleRate) + " to " + std::to_string(maxSampleRate) +
                                    " Hz (the 100 MHz clock divided by a 16-bit divider)");
    divider_ = static_cast<std::uint16_t>(clockHz / rate);
    return getSampleRate();
}

std::uint16_t Adc::getSampleRate() const { return static_cast<std::uint16_t>(clockHz / divider_); }

void Adc::updateSampleRate()
{
    if (nFits(n_, divider_)) {
        sendRegisterPairs({divider_, dividerRegister});
        return;
    }
    // The largest n that ends within the period; 1 when none does.
    n_ = divider_ > 1780 ? static_cast<std::uint16_t>((divider_ - 1601) / 180) : 1;
    sendRegisterPairs({n_, nRegister, divider_, dividerRegister});
}

std::vector<AdcSample> Adc::getSamples()
{
    std::vector<AdcSample> samples;
    while (auto packet = input_.dequeue()) {
        const PacketBuffer& p = **packet;
        if ((p.header & 0xFF00C000u) != 0x07004000u || p.count < samplePayloadBytes) continue;
        AdcSample sample;
        sample.sample_number = static_cast<std::uint32_t>(p.payload[0]) | static_cast<std::uint32_t>(p.payload[1]) << 8 |
                               static_cast<std::uint32_t>(p.payload[2]) << 16 |
                               static_cast<std::uint32_t>(p.payload[3]) << 24;
        for (std::size_t k = 0; k < sample.channel_values.size(); ++k)
            sample.channel_values[k] = static_cast<std::uint32_t>(p.payload[4 + 2 * k]) |
                                       static_cast<std::uint32_t>(p.payload[5 + 2 * k]) << 8;
        samples.push_back(sample);
    }
    return samples;
}

void Adc::start() { sendRegisterPairs({1, runRegister}); }

void Adc::stop() { sendRegisterPairs({0, runRegister}); }

void Adc::reset()
{
    PacketBufferPtr route = Tolvane::getRawPacketBuffer(moduleId_, HdrExtFmt::action, PktFmt::route);
    route->push_back(routeValue, 2);
    route->prepToSend();
    outgoing_.enqueue(std::move(route));
    outgoing_.enqueue(Tolvane::getActionPacketBuffer(moduleId_, resetAction));
}

void Adc::singleShot() { outgoing_.enqueue(Tolvane::getActionPacketBuffer(moduleId_, singleShotAction)); }

void Adc::sendRegisterPairs(std::initializer_list<std::uint16_t> values)
{
    PacketBufferPtr packet = Tolvane::getRawPacketBuffer(moduleId_, HdrExtFmt::action, PktFmt::registerPairs);
    for (const std::uint16_t value : values) packet->push_back(value, 2);
    packet->prepToSend();
    outgoing_.enqueue(std::move(packet));
}

} // namespace tolvane::modules::adc
