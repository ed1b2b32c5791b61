/*
 * Turns a rail's voltage into a DAC code, writes it and remembers the voltage asked for. set
 * checks the index and the voltage first, then writes and records under one mutex, so volts_
 * changes only after the write has returned. voltages and voltage answer from that record, not
 * from the DAC.
 */
#include "boards/common/SupplyRails.hpp"

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

namespace boards::common {

// With 2.0 V at code 0 and 0.25 V per code, 1.4 V gives 0.6 / 0.25 = 2.4, rounded up to code 3,
// which stands for 1.25 V: the rail lands at or below the voltage asked for.
std::uint16_t railCode(const SupplyRail& rail, double volts)
{
    constexpr std::uint16_t maxCode = tolvane::dac::dac7678::Dac7678::maxCode;
    // In double precision, in this order, rounded up.
    const double code = std::ceil((rail.voltsAtCodeZero - volts) / rail.voltsPerCode);
    // The range test is written as a negation because comparisons with NaN are false, so a NaN
    // code is refused too.
    if (!std::isfinite(volts) || !(code >= 0.0 && code <= maxCode)) {
        std::ostringstream text;
        text.precision(10);
        text << "Vdd " << rail.name << " of " << volts << " V is out of the DAC's range: the rail takes "
             << rail.voltsAtCodeZero - maxCode * rail.voltsPerCode << " V to " << rail.voltsAtCodeZero
             << " V (codes 0 to " << maxCode << ")";
        if (std::isfinite(code)) text << ", this voltage would need code " << code;
        throw std::invalid_argument(text.str());
    }
    return static_cast<std::uint16_t>(code);
}

SupplyRails::SupplyRails(tolvane::MasterSlaveInterface& i2c, int dacAddress, std::span<const SupplyRail> rails)
    : dac_(dacAddress, i2c), rails_(rails.begin(), rails.end())
{
    for (const auto& rail : rails_) {
        if (rail.channel >= tolvane::dac::dac7678::Dac7678::channels)
            throw std::invalid_argument(std::string("supply rail ") + rail.name + " on DAC channel " +
                                        std::to_string(rail.channel) + ": the DAC has 8");
        // Keeps volts_ parallel to rails_, one entry per rail at the same index.
        volts_.push_back(rail.voltsBeforeSet);
    }
}

const SupplyRail& SupplyRails::rail(std::size_t index) const
{
    if (index >= rails_.size())
        throw std::invalid_argument("no supply rail " + std::to_string(index) + ": the board has " +
                                    std::to_string(rails_.size()));
    return rails_[index];
}

void SupplyRails::set(std::size_t index, double volts)
{
    const SupplyRail& row = rail(index);
    const std::uint16_t code = railCode(row, volts);
    std::lock_guard guard(mutex_);
    dac_.writeSingleChannelAndUpdate(row.channel, code);
    volts_[index] = volts;
}

std::vector<double> SupplyRails::voltages() const
{
    std::lock_guard guard(mutex_);
    return volts_;
}

double SupplyRails::voltage(std::size_t index) const
{
    // Called only for its bounds check, which throws before volts_ is indexed.
    rail(index);
    std::lock_guard guard(mutex_);
    return volts_[index];
}

void SupplyRails::enableInternalReference(bool enable)
{
    std::lock_guard guard(mutex_);
    dac_.setInternalReferenceEnable(enable);
}

void SupplyRails::routeReplies(tolvane::LinkPacketDispatcher& links)
{
    // The entry captures this, so the rails must outlive its use by the dispatcher. Replies are
    // delivered without taking mutex_.
    links.setDispatchEntry(dac_.address(),
                           [this](tolvane::PacketBufferPtr packet) { dac_.deliverReply(std::move(packet)); });
}

} // namespace boards::common
