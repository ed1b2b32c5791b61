#include "tolvane/modules/adc/Adc.hpp"

#include <stdexcept>
#include <string>
#include <string_view>

#include "tolvane/PacketQueue.hpp"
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

bool isSample(const PacketBuffer& p) { return (p.header & 0xFF00C000u) == 0x07004000u && p.count >= Adc::samplePayloadBytes; }

std::uint32_t sampleNumber(const PacketBuffer& p)
{
    return static_cast<std::uint32_t>(p.payload[0]) | static_cast<std::uint32_t>(p.payload[1]) << 8 |
           static_cast<std::uint32_t>(p.payload[2]) << 16 | static_cast<std::uint32_t>(p.payload[3]) << 24;
}

// The module numbers its samples one after the other, past those its FIFO let go: a gap
// says how many of its samples never came.
OrderedReplyInbox::Counted counted(const PacketBuffer& p)
{
    if (!isSample(p)) return {false, std::nullopt};
    return {true, sampleNumber(p)};
}

} // namespace

Adc::Adc(std::uint8_t moduleId, PacketQueue& outgoing)
    : channel_(checkedModuleId(moduleId), outgoing),
      input_("The ADC module " + std::to_string(moduleId), Inbox::defaultBound, counted)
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
        channel_.requireDelivered(channel_.sendRegisterPairs({divider_, dividerRegister}),
                                  kestrum::rowOf<Adc>("updateSampleRate"));
        return;
    }
    // The largest n that ends within the period; 1 when none does.
    n_ = divider_ > 1780 ? static_cast<std::uint16_t>((divider_ - 1601) / 180) : 1;
    channel_.requireDelivered(channel_.sendRegisterPairs({n_, nRegister, divider_, dividerRegister}),
                              kestrum::rowOf<Adc>("updateSampleRate"));
}

std::vector<AdcSample> Adc::getSamples()
{
    std::vector<AdcSample> samples;
    for (auto& packet : input_.claim().take()) {
        const PacketBuffer& p = *packet;
        if (!isSample(p)) continue;
        AdcSample sample;
        sample.sample_number = sampleNumber(p);
        for (std::size_t k = 0; k < sample.channel_values.size(); ++k)
            sample.channel_values[k] = static_cast<std::uint32_t>(p.payload[4 + 2 * k]) |
                                       static_cast<std::uint32_t>(p.payload[5 + 2 * k]) << 8;
        samples.push_back(sample);
    }
    return samples;
}

void Adc::start()
{
    channel_.requireDelivered(channel_.sendRegisterPairs({1, runRegister}), kestrum::rowOf<Adc>("start"));
}

void Adc::stop()
{
    channel_.requireDelivered(channel_.sendRegisterPairs({0, runRegister}), kestrum::rowOf<Adc>("stop"));
}

void Adc::reset()
{
    Tickets sent;
    {
        std::lock_guard order(order_);
        input_.awaitBeforeRestart();
        Sending telling{&channel_.outgoing(), 0};
        try {
            sent = channel_.sendRoute({routeValue});
            sent += channel_.sendAction(resetAction);
        } catch (...) {
            input_.restart(telling); // not queued: the module goes on as it was
            throw;
        }
        telling.ticket = sent.last;
        input_.restart(telling);
    }
    channel_.requireDelivered(sent, kestrum::rowOf<Adc>("reset"));
}

void Adc::singleShot()
{
    // Noted and queued in one turn, so that no reset comes between; its delivery is awaited
    // outside it.
    std::unique_lock order(order_);
    // A request whose packet did not reach the board is not awaited.
    input_.request([&](Sending& sending) {
        const Tickets sent = channel_.sendAction(singleShotAction);
        sending = {&channel_.outgoing(), sent.last};
        order.unlock();
        channel_.requireDelivered(sent, kestrum::rowOf<Adc>("singleShot"));
    });
}

} // namespace tolvane::modules::adc
