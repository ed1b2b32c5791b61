#pragma once
// A board's supply rails set through a DAC7678 on its I2C master. Each rail is a row:
// its name, its DAC channel, its voltage at code 0 and the volts one code step takes
// off (the higher the voltage, the lower the code). A voltage whose code does not fit
// the DAC is refused before anything is sent, never folded into another code.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "tolvane/LinkPacketDispatcher.hpp"
#include "tolvane/MasterSlaveInterface.hpp"
#include "tolvane/dac/Dac7678.hpp"

namespace boards::common {

struct SupplyRail {
    const char* name; // in refusals: "Vdd <name> of ..."
    std::uint8_t channel;
    double voltsAtCodeZero;
    double voltsPerCode;
    double voltsBeforeSet; // what the rail reads until it is first set
};

// The DAC code of a voltage: ceil((voltsAtCodeZero - volts) / voltsPerCode), computed in
// double precision in that order. std::invalid_argument for a voltage that is not
// finite or whose code falls outside 0 to 4095.
std::uint16_t railCode(const SupplyRail& rail, double volts);

class SupplyRails {
public:
    // The DAC at `dacAddress` on the board's I2C master, which outlives the rails.
    // Sends nothing.
    SupplyRails(tolvane::MasterSlaveInterface& i2c, int dacAddress, std::span<const SupplyRail> rails);
    SupplyRails(const SupplyRails&) = delete;
    SupplyRails& operator=(const SupplyRails&) = delete;

    // Writes the rail's code to its channel (write and update), then records the
    // voltage asked for. A refused voltage or a rail index past the last sends and
    // records nothing (std::invalid_argument); a write that does not reach the board
    // raises and records nothing.
    void set(std::size_t rail, double volts);
    // The voltages last set, by rail index.
    std::vector<double> voltages() const;
    double voltage(std::size_t rail) const;
    const SupplyRail& rail(std::size_t index) const;

    void enableInternalReference(bool enable = true);
    // The DAC's replies arrive on the I2C master's link dispatcher under its address.
    void routeReplies(tolvane::LinkPacketDispatcher& links);

    tolvane::dac::dac7678::Dac7678& dac() { return dac_; }
    const tolvane::dac::dac7678::Dac7678& dac() const { return dac_; }

private:
    tolvane::dac::dac7678::Dac7678 dac_;
    std::vector<SupplyRail> rails_;
    // Setters from several threads (Python, remote calls) send and record in one order.
    mutable std::mutex mutex_;
    std::vector<double> volts_;
};

} // namespace boards::common
