/*
 * Writes the monitor's registers over I2C and turns its tagged replies into physical values. Each
 * read request carries a 16-bit tag whose low byte tells a measurement from a plain register read
 * and whose high byte holds the measurement kind or the register address; readClaimed picks the
 * conversion from that tag alone. Calibration sets currentLsb_, the step that scales current and
 * power, so it has to come before those replies are decoded. The mutex pointer_ covers register
 * writes and read requests alike.
 */
#include "tolvane/monitor/Ina226.hpp"

#include <cmath>
#include <iostream>
#include <stdexcept>
#include <string>

#include "tolvane/I2cReply.hpp"
#include "util/Output.hpp"

namespace tolvane::monitor::ina226 {

namespace {

constexpr std::uint8_t configurationRegister = 0;
constexpr std::uint8_t calibrationRegister = 5;
constexpr double calibrationScale = 0.00512;
constexpr double maxCalibration = 32767; // the register's 15 bits
constexpr std::uint8_t measurementTag = 1;
constexpr std::uint8_t registerTag = 0;

// These numbers travel in the tag and are not register addresses: current is kind 2 but is read
// from register 4.
enum Kind : std::uint8_t { shunt = 0, bus = 1, current = 2, power = 3 };

void checkPositive(double value, const char* what)
{
    // The finite test is needed for NaN, which would pass the comparison with 0.
    if (!std::isfinite(value) || value <= 0)
        throw std::invalid_argument(std::string("The INA226 ") + what + " must be a positive number, not " +
                                    std::to_string(value));
}

} // namespace

std::uint16_t configToRegisterTranslator(const Configuration& c)
{
    // Each field is masked after its shift, so a code above 7 loses its high bits instead of
    // spilling into the next field. The default configuration (7, 4, 4, 0) gives 7 + 0x20 + 0x100
    // = 0x127.
    return static_cast<std::uint16_t>((c.operatingMode & 7) | (c.vShuntConversionTime << 3 & 0x38) |
                                      (c.vBusConversionTime << 6 & 0x1C0) | (c.averagingMode << 9 & 0xE00));
}

// The sample is two's complement, so 0xFFFF is -1 step, or -2.5 microvolts.
double calculateShuntVoltageFromSample(std::uint16_t raw) { return static_cast<std::int16_t>(raw) * 2.5e-6; }

// Unsigned, unlike the shunt voltage: 4000 steps of 1.25 mV are 5 V.
double calculateBusVoltageFromSample(std::uint16_t raw) { return raw * 0.00125; }

double calculateCurrentFromSample(std::uint16_t raw, double currentLsb)
{
    return static_cast<std::int16_t>(raw) * currentLsb;
}

// The power step is 25 current steps: with a current step of 1 mA, a raw 100 is 2.5 W.
double calculatePowerFromSample(std::uint16_t raw, double currentLsb) { return raw * currentLsb * 25; }

double currentLsbFromCalibrationData(std::uint16_t calibration, double shuntResistance)
{
    return calibrationScale / calibration / shuntResistance;
}

OutputEvent decodeOutputSample(std::uint8_t kind, std::uint16_t raw, double currentLsb)
{
    switch (kind) {
    case shunt: return ShuntVoltageValue{calculateShuntVoltageFromSample(raw)};
    case bus: return BusVoltageValue{calculateBusVoltageFromSample(raw)};
    case power: return PowerValue{calculatePowerFromSample(raw, currentLsb)};
    default: return CurrentValue{calculateCurrentFromSample(raw, currentLsb)};
    }
}

Ina226::Ina226(std::uint32_t address, MasterSlaveInterface& interface)
    : address_(address), interface_(interface), replies_(i2cSlaveName("INA226", address))
{
}

// Takes pointer_ itself, and std::mutex is not recursive, so a caller must not already hold it.
void Ina226::writeRegister(std::uint8_t reg, std::uint16_t value)
{
    // It moves the pointer too.
    std::lock_guard pair(pointer_);
    // High byte first: 0x0127 for register 0 goes out as 00 01 27.
    interface_.write(static_cast<int>(address_),
                     {reg, static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
}

void Ina226::reset()
{
    writeRegister(configurationRegister, 0x8000);
    config_ = Configuration{};
}

void Ina226::powerDown()
{
    // The register is written whole, so the remembered conversion times and averaging go out again
    // with the new mode.
    config_.operatingMode = 0;
    writeRegister(configurationRegister, configToRegisterTranslator(config_));
}

void Ina226::powerUp()
{
    // Mode 7 replaces whatever mode was set before; one chosen through configure is not brought
    // back.
    config_.operatingMode = 7;
    writeRegister(configurationRegister, configToRegisterTranslator(config_));
}

void Ina226::configure(const Configuration& configuration)
{
    // Remembered only after the write, so a write that throws leaves the old configuration in
    // config_.
    writeRegister(configurationRegister, configToRegisterTranslator(configuration));
    config_ = configuration;
}

void Ina226::calibrate(double maxExpectedCurrent, double rShunt)
{
    checkPositive(maxExpectedCurrent, "largest expected current");
    checkPositive(rShunt, "shunt resistance");
    // The largest current is spread over the 32768 positive steps of a signed sample. For 3.2768 A
    // and 0.1 ohm the step is 0.0001 A and the calibration 0.00512 / 0.00001 = 512.
    const double lsb = maxExpectedCurrent / 32768;
    const double calibration = std::round(calibrationScale / (lsb * rShunt));
    if (calibration < 1)
        throw std::invalid_argument("An INA226 calibration for " + std::to_string(maxExpectedCurrent) +
                                    " A through " + std::to_string(rShunt) +
                                    " ohm rounds to 0: the current is too large for the shunt");
    currentLsb_ = lsb;
    if (std::isnan(calibration)) {
        util::writeWhole(util::standardError(),
                         "Calibration value of ina226 not valid, try to increase the maxExpectedCurrent or rShunt\n");
        return;
    }
    if (calibration >= 65536) {
        util::writeWhole(util::standardError(), "Max expected current lower than ina226 accuracy, try to increase "
                                                "it or also increase rShunt to increase accuracy\n");
        return;
    }
    const auto value = static_cast<std::uint16_t>(calibration);
    writeRegister(calibrationRegister, value);
    // Rounding the calibration shifts the step, so it is worked out again from the written
    // integer. For 3 A and 0.1 ohm, 559.24 becomes 559 and the step goes from about 91.553 to
    // 91.592 microamperes.
    currentLsb_ = currentLsbFromCalibrationData(value, rShunt);
}

double Ina226::calibrateForMaximumAccuracy(double rShunt)
{
    checkPositive(rShunt, "shunt resistance");
    writeRegister(calibrationRegister, 0x7FFF);
    currentLsb_ = calibrationScale / (maxCalibration * rShunt);
    // With 0.1 ohm the step is about 1.5625 microamperes, which makes the answer about 0.0512 A.
    return currentLsb_ * 32768;
}

void Ina226::issueReadRegister(std::uint8_t reg)
{
    std::lock_guard pair(pointer_);
    const auto own = static_cast<std::uint16_t>(generateIssueReadTag(registerTag, reg));
    replies_.issueRead(interface_, static_cast<int>(address_), 2, own, {reg});
}

void Ina226::issueReadSample(std::uint8_t kind, std::uint8_t reg)
{
    // Held until both the register pointer and the request are handed over.
    std::lock_guard pair(pointer_);
    const auto own = static_cast<std::uint16_t>(generateIssueReadTag(measurementTag, kind));
    replies_.issueRead(interface_, static_cast<int>(address_), 2, own, {reg});
}

void Ina226::issueReadShuntVoltage() { issueReadSample(shunt, 1); }
void Ina226::issueReadBusVoltage() { issueReadSample(bus, 2); }
// Current and power decode as 0 until a calibration has set currentLsb_, which starts at 0.
void Ina226::issueReadCurrent() { issueReadSample(current, 4); }
void Ina226::issueReadPower() { issueReadSample(power, 3); }

std::vector<OutputEvent> Ina226::read() { return readClaimedOf(*this); }

std::vector<OutputEvent> Ina226::readClaimed(ReplyClaim& claim)
{
    // Gives the data bytes a reply must hold, judged by the tag's low byte: 2 for both kinds
    // issued here, 0 for a tag this driver does not issue.
    const auto needs = [](std::uint32_t tag) -> std::size_t {
        const auto kind = tag & 0xFF;
        return kind == measurementTag || kind == registerTag ? 2 : 0;
    };
    // Measurements are scaled with the current step in force now.
    return decodeI2cReplies<OutputEvent>(claim, counts_, needs, [this](const I2cReply& reply) -> OutputEvent {
        // Undoes generateIssueReadTag: tag 0x0301 is measurement kind 3, power, while 0x0500 is a
        // plain read of register 5.
        const auto high = static_cast<std::uint8_t>(reply.tag >> 8);
        const std::uint16_t raw = bigEndian16(reply.data);
        if ((reply.tag & 0xFF) == measurementTag) return decodeOutputSample(high, raw, currentLsb_);
        return RegisterValue{high, raw};
    });
}

} // namespace tolvane::monitor::ina226
