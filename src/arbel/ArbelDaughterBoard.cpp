/*
 * Joins two paths over one link: I2C to the ADC that measures the supply rails, and the chip
 * module on which the model is built at first use. Measuring goes initAdc, then one measure call
 * per reading, then readPower, which turns the ADC's answers into currents and powers. The ADC and
 * the model have a mutex each, so a measurement does not queue behind a model build.
 */
#include "arbel/ArbelDaughterBoard.hpp"

#include <utility>
#include <variant>

namespace arbel {

namespace {

// The core rail runs at 1.1 V, the I/O rail at 2.5 V.
constexpr double coreVolts = 1.1;
constexpr double ioVolts = 2.5;

tolvane::adc::ads1119::ChannelPair againstGround(int p)
{
    tolvane::adc::ads1119::ChannelPair pair;
    pair.p = p;
    pair.n = 1;
    pair.singleEnded = true;
    pair.bothToHalfVdd = false;
    return pair;
}

} // namespace

// Code 16384 gives 16384 x 2.5 / 32768 / 1000 = 0.00125 A.
double calculateCurrentConsumption(std::uint16_t code) { return static_cast<double>(code) * 2.5 / 32768 / 1000; }

// 0.00125 A makes 0.001375 W on the core rail and 0.003125 W on the I/O rail.
double calculatePowerConsumption(std::uint8_t channel, double current)
{
    return current * (channel == coreChannel ? coreVolts : ioVolts);
}

std::vector<event::Measurement> decodeAdcData(const std::vector<tolvane::adc::ads1119::OutputEvent>& answers)
{
    std::vector<event::Measurement> measurements;
    for (const auto& answer : answers) {
        const auto* sample = std::get_if<tolvane::adc::ads1119::Sample>(&answer);
        if (sample == nullptr) continue;
        const auto channel = static_cast<std::uint8_t>(sample->address.p);
        const double current = calculateCurrentConsumption(sample->value);
        measurements.emplace_back(event::CurrentMeasurement{channel, current});
        measurements.emplace_back(event::PowerMeasurement{channel, calculatePowerConsumption(channel, current)});
    }
    return measurements;
}

ArbelDaughterBoard::ArbelDaughterBoard(std::uint8_t index, tolvane::PacketQueue& outgoing)
    : index_(index), i2cMaster_(i2cModuleId, outgoing), adc_(adcAddress, i2cMaster_), ioModule_(chipModuleId, outgoing)
{
}

// Members go in reverse order of declaration, so model_ must stay declared after ioModule_, which
// its worker uses.
ArbelDaughterBoard::~ArbelDaughterBoard() = default;

ArbelModel& ArbelDaughterBoard::getModel()
{
    // Held through the whole build, power-up pause included, so hasModel and setPowerUpPause wait
    // for it too.
    std::lock_guard guard(modelMutex_);
    // A build that throws leaves model_ empty: the next call builds again.
    if (!model_) model_ = std::make_unique<ArbelModel>(ioModule_, powerUpPause_);
    return *model_;
}

bool ArbelDaughterBoard::hasModel() const
{
    std::lock_guard guard(modelMutex_);
    return model_ != nullptr;
}

// Takes effect only if set before the first getModel; a model already built is not touched.
void ArbelDaughterBoard::setPowerUpPause(std::chrono::milliseconds pause)
{
    std::lock_guard guard(modelMutex_);
    powerUpPause_ = pause;
}

// The handlers capture this, so the board must outlive their use. The ADC's handler does not take
// adcMutex_, because readPower holds it while waiting for that very reply.
void ArbelDaughterBoard::routes(tolvane::PacketDispatcher& dispatcher)
{
    // I2C replies come as module 1's extended packets and go on by slave address.
    dispatcher.setDispatchEntryRaw(i2cModuleId,
                                   [this](tolvane::PacketBufferPtr packet) { i2cMaster_.dispatch(std::move(packet)); });
    i2cMaster_.getLinkDispatcher().setDispatchEntry(
        adcAddress, [this](tolvane::PacketBufferPtr packet) { adc_.deliverReply(std::move(packet)); });
    // Both formats of module 2 reach the chip module's receive queue, a read's worth at a time.
    dispatcher.setDispatchQueue(chipModuleId, ioModule_.getRxQueue());
}

void ArbelDaughterBoard::initAdc()
{
    tolvane::adc::ads1119::Configuration configuration;
    configuration.externalReference = true;
    configuration.continuousConversion = true;
    configuration.dataRate = 3;
    configuration.gain4 = false;
    configuration.inputMuxSel = 0;
    std::lock_guard guard(adcMutex_);
    adc_.configure(configuration);
    adc_.startConversion();
}

void ArbelDaughterBoard::measure(int p)
{
    // One lock over both calls: otherwise another thread could switch the input before the read is
    // issued, and the sample would belong to the other rail.
    std::lock_guard guard(adcMutex_);
    adc_.setChannelConfiguration(againstGround(p));
    adc_.issueReadData();
}

void ArbelDaughterBoard::measureIoPower() { measure(ioChannel); }

void ArbelDaughterBoard::measureCorePower() { measure(coreChannel); }

std::vector<event::Measurement> ArbelDaughterBoard::readPower()
{
    std::lock_guard guard(adcMutex_);
    return decodeAdcData(adc_.read());
}

} // namespace arbel
