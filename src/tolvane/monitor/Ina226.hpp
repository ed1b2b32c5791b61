#pragma once
// Driver of a Texas Instruments INA226 (current, voltage and power monitor) on an I2C
// master: configuration, calibration, tagged register and measurement reads, and the
// conversion of the replies into volts, amperes and watts.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <cstdint>
#include <variant>
#include <vector>

#include "kestrum/meta/Meta.hpp"
#include "tolvane/MasterSlaveInterface.hpp"
#include "tolvane/I2cReply.hpp"
#include "tolvane/ReplyInbox.hpp"

namespace tolvane::monitor::ina226 {

// Codes of the configuration register (register 0), low three bits of each used.
struct Configuration {
    std::uint8_t operatingMode = 7;
    std::uint8_t vShuntConversionTime = 4;
    std::uint8_t vBusConversionTime = 4;
    std::uint8_t averagingMode = 0;
};

struct RegisterValue {
    std::uint8_t address = 0;
    std::uint16_t value = 0;
};
struct ShuntVoltageValue {
    double value = 0.0; // V
};
struct BusVoltageValue {
    double value = 0.0; // V
};
struct PowerValue {
    double value = 0.0; // W
};
struct CurrentValue {
    double value = 0.0; // A
};

using OutputEvent = std::variant<RegisterValue, ShuntVoltageValue, BusVoltageValue, PowerValue, CurrentValue>;

std::uint16_t configToRegisterTranslator(const Configuration& configuration);
double calculateShuntVoltageFromSample(std::uint16_t raw);
double calculateBusVoltageFromSample(std::uint16_t raw);
double calculateCurrentFromSample(std::uint16_t raw, double currentLsb);
double calculatePowerFromSample(std::uint16_t raw, double currentLsb);
double currentLsbFromCalibrationData(std::uint16_t calibration, double shuntResistance);
// Kind 0 shunt voltage, 1 bus voltage, 3 power, any other current.
OutputEvent decodeOutputSample(std::uint8_t kind, std::uint16_t raw, double currentLsb);
constexpr int generateIssueReadTag(std::uint8_t low, std::uint8_t high) { return high << 8 | low; }

class Ina226 {
public:
    // The interface is the board's and outlives the driver. Sends nothing.
    Ina226(std::uint32_t address, MasterSlaveInterface& interface);
    Ina226(const Ina226&) = delete;
    Ina226& operator=(const Ina226&) = delete;

    // The reset bit; the remembered configuration goes back to the chip's default.
    void reset();
    void powerDown();
    void powerUp();
    void configure(const Configuration& configuration);
    // Writes the calibration register for the largest expected current (A) through the
    // shunt (ohm); a calibration out of the register's range is reported on standard
    // error and not written. std::invalid_argument for a current or shunt that is not
    // a positive number, or a current too large to give any calibration.
    void calibrate(double maxExpectedCurrent, double rShunt);
    // The finest calibration; answers the largest measurable current in A.
    double calibrateForMaximumAccuracy(double rShunt);
    void writeRegister(std::uint8_t reg, std::uint16_t value);
    void issueReadRegister(std::uint8_t reg);
    void issueReadShuntVoltage();
    void issueReadBusVoltage();
    void issueReadCurrent();
    void issueReadPower();
    // The replies to the reads issued before it that no other read claimed, in the order
    // they were issued, measurements scaled with the current step in force now, once all
    // have come; std::runtime_error when one does not come in time (see ReplyInbox).
    std::vector<OutputEvent> read();
    // The same in two steps, for a read over several chips that claims each chip's requests
    // before it waits for any (see ReplyClaim).
    ReplyClaim claimReplies() { return replies_.claim(); }
    std::vector<OutputEvent> readClaimed(ReplyClaim& claim);
    // How long a read waits for its replies.
    void setReplyTimeout(std::chrono::milliseconds timeout) { replies_.setReplyTimeout(timeout); }
    // How long a request given up is remembered once it left, its reply not come.
    void setForgetAfter(std::chrono::milliseconds after) { replies_.setForgetAfter(after); }
    double getCurrentMeasurementAccuracy() const noexcept { return currentLsb_; }
    double getPowerMeasurementAccuracy() const noexcept { return currentLsb_ * 25.0; }

    void issueReadSample(std::uint8_t kind, std::uint8_t reg);
    const Configuration& currentConfiguration() const { return config_; }
    std::uint32_t address() const { return address_; }
    // Where the board hands this chip's replies.
    void deliverReply(PacketBufferPtr reply) { replies_.deliver(std::move(reply)); }
    const I2cReplyInbox& replyInbox() const { return replies_; }
    std::uint64_t shortReplies() const { return counts_.shortReplies.load(); }
    // Packets that are no reply to a read of this driver's waiting for it (given up,
    // unknown, of another kind), let go undecoded.
    std::uint64_t discardedReplies() const { return counts_.discarded.load() + replies_.discarded(); }
    // Replies let go because nothing read them: more requests waited unread than the inbox
    // keeps.
    std::uint64_t droppedReplies() const { return replies_.dropped(); }

private:
    std::uint32_t address_;
    MasterSlaveInterface& interface_;
    Configuration config_;
    double currentLsb_ = 0.0;
    // A read is two packets, the register pointer and the request: one caller's pair at a
    // time, or another caller's pointer would be read under this caller's tag.
    std::mutex pointer_;
    I2cReplyInbox replies_;
    I2cReplyCounts counts_;
};

} // namespace tolvane::monitor::ina226

KESTRUM_MEMBERS(tolvane::monitor::ina226::Configuration, "tolvane::monitor::ina226::Configuration",
                (KESTRUM_MEMBER(operatingMode), KESTRUM_MEMBER(vShuntConversionTime),
                 KESTRUM_MEMBER(vBusConversionTime), KESTRUM_MEMBER(averagingMode)),
                (kestrum::Constructor<>{}));
KESTRUM_MEMBERS(tolvane::monitor::ina226::RegisterValue, "tolvane::monitor::ina226::RegisterValue",
                (KESTRUM_MEMBER(address), KESTRUM_MEMBER(value)), (kestrum::Constructor<>{}));
KESTRUM_MEMBERS(tolvane::monitor::ina226::ShuntVoltageValue, "tolvane::monitor::ina226::ShuntVoltageValue",
                (KESTRUM_MEMBER(value)), (kestrum::Constructor<>{}));
KESTRUM_MEMBERS(tolvane::monitor::ina226::BusVoltageValue, "tolvane::monitor::ina226::BusVoltageValue",
                (KESTRUM_MEMBER(value)), (kestrum::Constructor<>{}));
KESTRUM_MEMBERS(tolvane::monitor::ina226::PowerValue, "tolvane::monitor::ina226::PowerValue",
                (KESTRUM_MEMBER(value)), (kestrum::Constructor<>{}));
KESTRUM_MEMBERS(tolvane::monitor::ina226::CurrentValue, "tolvane::monitor::ina226::CurrentValue",
                (KESTRUM_MEMBER(value)), (kestrum::Constructor<>{}));

template <>
struct kestrum::RegisterImplementation<tolvane::monitor::ina226::OutputEvent> {
    static std::string registerName() { return "tolvane::monitor::ina226::OutputEvent"; }
};

KESTRUM_MEMBERS(tolvane::monitor::ina226::Ina226, "tolvane::monitor::ina226::Ina226", (), ());
KESTRUM_FUNCTIONS(tolvane::monitor::ina226::Ina226,
                  KESTRUM_WAITING_FUNCTION(reset)
                      .documented("Resets the monitor; its remembered configuration goes back to the chip's default."),
                  KESTRUM_WAITING_FUNCTION(powerDown), KESTRUM_WAITING_FUNCTION(powerUp),
                  KESTRUM_WAITING_FUNCTION(configure, "configuration")
                      .documented("Writes this configuration to the monitor."),
                  KESTRUM_WAITING_FUNCTION(calibrate, "max_expected_current", "r_shunt"),
                  KESTRUM_WAITING_FUNCTION(calibrateForMaximumAccuracy, "r_shunt"),
                  KESTRUM_WAITING_FUNCTION(writeRegister, "register", "value"),
                  KESTRUM_WAITING_FUNCTION(issueReadRegister, "register"),
                  KESTRUM_WAITING_FUNCTION(issueReadShuntVoltage), KESTRUM_WAITING_FUNCTION(issueReadBusVoltage),
                  KESTRUM_WAITING_FUNCTION(issueReadCurrent), KESTRUM_WAITING_FUNCTION(issueReadPower),
                  KESTRUM_WAITING_FUNCTION(read)
                      .documented("The replies to the reads asked for since the last call, in order, waiting for "
                                  "them."),
                  KESTRUM_FUNCTION(getCurrentMeasurementAccuracy), KESTRUM_FUNCTION(getPowerMeasurementAccuracy),
                  KESTRUM_FUNCTION(droppedReplies));
