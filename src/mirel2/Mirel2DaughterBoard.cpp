/*
 * Runs the board around the chip: it sets the supply rails through a DAC, brings the chip up in
 * steps and turns ADC samples into current and power per rail. The DAC and both ADCs share one I2C
 * module, while the chip has a module of its own. Replies reach them only after routes has filled
 * the dispatcher. A measurement takes two calls, one of the measure functions to request a sample
 * and readPower to collect it, with adcMutex_ guarding the ADCs in both.
 */
#include "mirel2/Mirel2DaughterBoard.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <variant>

namespace mirel2 {

namespace {

// The rails by index: the io rail's DAC codes step 0.214 mV down from 2.6 V, the chip
// core's 0.222 mV down from 1.3 V.
constexpr boards::common::SupplyRail rails[railCount] = {
    {"io", ioRail, 2.6, 0.000214, 2.5},
    {"ram", ramRail, 1.3, 0.000222, 0.0},
    {"logic", logicRail, 1.3, 0.000222, 0.0},
    {"pixel digital", pixelDigitalRail, 1.3, 0.000222, 0.0},
    {"pixel analog", pixelAnalogRail, 1.3, 0.000222, 0.0},
};

// The module's register that gates the chip's supplies: first part-way, then all on.
constexpr std::uint16_t supplyRegister = 1;
constexpr std::uint16_t suppliesPartlyOn = 16;

constexpr double ramVolts = 1.2;
constexpr double logicVolts = 1.293;
constexpr double pixelDigitalVolts = 1.1;
constexpr double pixelAnalogVolts = 0.85;

// p picks the ADC input and comes back in the sample's address, where decodeAdcReplies uses it to
// find the rail.
tolvane::adc::ads1119::ChannelPair singleEnded(int p)
{
    tolvane::adc::ads1119::ChannelPair pair;
    pair.p = p;
    pair.n = 1;
    pair.singleEnded = true;
    pair.bothToHalfVdd = false;
    return pair;
}

} // namespace

// The unsigned index lets one comparison refuse values past the table and negative ones alike,
// before the table is read.
std::uint16_t railCode(Rail rail, double volts)
{
    const auto index = static_cast<std::size_t>(rail);
    if (index >= railCount) throw std::invalid_argument("no supply rail " + std::to_string(index));
    return boards::common::railCode(rails[index], volts);
}

// The input must be selected before the read is issued, or the sample would belong to the input
// chosen earlier.
void measurePower(tolvane::adc::ads1119::Ads1119& adc, int p)
{
    adc.setChannelConfiguration(singleEnded(p));
    adc.issueReadData();
}

// Code 26000 gives 26000 * 3.3 / 32768 = 2.618; less 2.5 and divided by 1000 that is 0.000118, or
// 0.0118 on the logic rail. The 3.3 full scale holds only for the reference and gain that initAdc
// chooses.
double calculateCurrentConsumption(std::uint16_t code, int rail)
{
    double current = (static_cast<double>(code) * 3.3 * std::ldexp(1.0, -15) - 2.5) / 1000.0;
    // The logic rail's sense resistor is a hundredth of the others'.
    if (rail == logicRail) current /= 0.01;
    return current;
}

// board is the rail index of the converter's input 0, so input 2 with board 1 is rail 3. Replies
// that are not samples, and samples outside the rail table, are skipped before railVoltages is
// indexed. Each remaining sample yields a current and then a power, which multiplies by the
// voltage passed in, not by a measured one.
std::vector<event::Measurement> decodeAdcReplies(const std::vector<tolvane::adc::ads1119::OutputEvent>& replies,
                                                 int board, const std::array<double, railCount>& railVoltages)
{
    std::vector<event::Measurement> measurements;
    for (const auto& reply : replies) {
        const auto* sample = std::get_if<tolvane::adc::ads1119::Sample>(&reply);
        if (sample == nullptr) continue;
        const int rail = board + sample->address.p;
        if (rail < 0 || rail >= static_cast<int>(railCount)) continue;
        const double current = calculateCurrentConsumption(sample->value, rail);
        const auto channel = static_cast<std::uint8_t>(rail);
        measurements.emplace_back(event::CurrentMeasurement{channel, current});
        measurements.emplace_back(event::PowerMeasurement{channel, current * railVoltages[rail]});
    }
    return measurements;
}

Mirel2DaughterBoard::Mirel2DaughterBoard(std::uint8_t slot, tolvane::PacketQueue& outgoing)
    : Mirel2DaughterBoard(std::make_unique<TolvaneModule>(chipModuleId, outgoing), slot, outgoing)
{
}

// module_ keeps a plain pointer for direct calls while model_ takes ownership. Members initialise
// in the order the class declares them, so module_ has to come before model_, or get() would run
// on an emptied pointer; i2c_ likewise has to precede the rails and ADCs built on it.
Mirel2DaughterBoard::Mirel2DaughterBoard(std::unique_ptr<TolvaneModule> module, std::uint8_t slot,
                                         tolvane::PacketQueue& outgoing)
    : module_(module.get()), model_(std::move(module)), i2c_(i2cModuleId, outgoing),
      rails_(i2c_, dacAddress, rails), ioAdc_(ioAdcAddress, i2c_), coreAdc_(coreAdcAddress, i2c_),
      slot_(slot)
{
}

Mirel2DaughterBoard::~Mirel2DaughterBoard() = default;

// The handlers capture this, so the board must stay at its address and outlive the dispatcher's
// use of them.
void Mirel2DaughterBoard::routes(tolvane::PacketDispatcher& dispatcher)
{
    // I2C replies come as module 1's extended packets and go on by slave address.
    dispatcher.setDispatchEntryRaw(i2cModuleId, [this](tolvane::PacketBufferPtr packet) {
        i2c_.dispatch(std::move(packet));
    });
    auto& links = i2c_.getLinkDispatcher();
    rails_.routeReplies(links);
    links.setDispatchEntry(ioAdcAddress, [this](tolvane::PacketBufferPtr p) { ioAdc_.deliverReply(std::move(p)); });
    links.setDispatchEntry(coreAdcAddress, [this](tolvane::PacketBufferPtr p) { coreAdc_.deliverReply(std::move(p)); });
    // Both formats of module 2 reach the chip module's inbox, a read's worth at a time; the
    // module decodes only the chip's words.
    dispatcher.setDispatchQueue(chipModuleId, module_->inbox());
}

// Blocks the caller for at least five powerUpPause periods. The order matters: the DAC's reference
// comes first, the core voltages are set while the supplies are only partly on, and the reset
// comes last, once power and interface clock are up.
void Mirel2DaughterBoard::powerUp()
{
    rails_.enableInternalReference();
    module_->writeConfig(supplyRegister, suppliesPartlyOn);
    std::this_thread::sleep_for(powerUpPause);
    setVddRam(ramVolts);
    setVddLogic(logicVolts);
    setVddPixelDigital(pixelDigitalVolts);
    setVddPixelAnalog(pixelAnalogVolts);
    std::this_thread::sleep_for(powerUpPause);
    module_->powerOn();
    std::this_thread::sleep_for(powerUpPause);
    module_->setInOutInterfaceClk(true);
    std::this_thread::sleep_for(powerUpPause);
    module_->resetAll();
    std::this_thread::sleep_for(powerUpPause);
}

// The array starts at zero, so a rail that rails_ gives no value for counts as 0 V and yields zero
// power. rails_ must not return more than railCount values.
std::array<double, railCount> Mirel2DaughterBoard::railVoltages() const
{
    const auto set = rails_.voltages();
    std::array<double, railCount> voltages{};
    std::copy(set.begin(), set.end(), voltages.begin());
    return voltages;
}

// Conversion is continuous, so this one start serves all later reads; a request only selects an
// input and asks for data.
void Mirel2DaughterBoard::initAdc()
{
    tolvane::adc::ads1119::Configuration configuration;
    configuration.externalReference = true;
    configuration.continuousConversion = true;
    configuration.dataRate = 3;
    configuration.gain4 = false;
    configuration.inputMuxSel = 0;
    std::lock_guard guard(adcMutex_);
    for (auto* adc : {&ioAdc_, &coreAdc_}) {
        adc->configure(configuration);
        adc->startConversion();
    }
}

// The lock covers selecting and reading together, so a second thread cannot switch the input
// between the two.
void Mirel2DaughterBoard::measure(tolvane::adc::ads1119::Ads1119& adc, int p)
{
    std::lock_guard guard(adcMutex_);
    measurePower(adc, p);
}

// The io rail has a converter to itself; inputs 0 to 3 of the other serve rails 1 to 4, the offset
// of one that readPower passes on.
void Mirel2DaughterBoard::measureIoPower() { measure(ioAdc_, 0); }
void Mirel2DaughterBoard::measureRamPower() { measure(coreAdc_, 0); }
void Mirel2DaughterBoard::measureLogicPower() { measure(coreAdc_, 1); }
void Mirel2DaughterBoard::measurePixelDigitalPower() { measure(coreAdc_, 2); }
void Mirel2DaughterBoard::measurePixelAnalogPower() { measure(coreAdc_, 3); }

std::vector<event::Measurement> Mirel2DaughterBoard::readPower()
{
    std::lock_guard guard(adcMutex_);
    std::vector<event::Measurement> measurements;
    // The converter's address tells the callback whose replies it holds. Voltages are fetched at
    // this point, so a rail changed after its sample was requested is multiplied by the newer
    // voltage.
    tolvane::readEachClaimed(
        [&](const auto& adc, const auto& replies) {
            const auto decoded = decodeAdcReplies(replies, &adc == &ioAdc_ ? 0 : 1, railVoltages());
            measurements.insert(measurements.end(), decoded.begin(), decoded.end());
        },
        ioAdc_, coreAdc_);
    return measurements;
}

void Mirel2DaughterBoard::setReplyTimeout(std::chrono::milliseconds timeout)
{
    ioAdc_.setReplyTimeout(timeout);
    coreAdc_.setReplyTimeout(timeout);
    rails_.dac().setReplyTimeout(timeout);
}

void Mirel2DaughterBoard::setForgetAfter(std::chrono::milliseconds after)
{
    ioAdc_.setForgetAfter(after);
    coreAdc_.setForgetAfter(after);
    rails_.dac().setForgetAfter(after);
}

// The counters are read one after another, so the sum is no single snapshot while packets are
// still arriving.
std::uint64_t Mirel2DaughterBoard::droppedPackets() const
{
    return module_->droppedPackets() + rails_.dac().droppedReplies() + ioAdc_.droppedReplies() + coreAdc_.droppedReplies();
}

} // namespace mirel2
