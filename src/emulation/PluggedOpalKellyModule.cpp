/*
 * Gives one handle over three cooperating objects: an emulated module, and the ADC and DAC models
 * attached to its link. Host-side results are read from the module's account, while analog inputs
 * and output codes go straight to the models. plugOpalKellyModule wires everything together before
 * the device reaches the bus. Numbers from the caller that have a narrower valid range are checked
 * before they are passed on.
 */
#include "emulation/PluggedOpalKellyModule.hpp"

#include <limits>
#include <stdexcept>

#include "emulation/ChipRegistry.hpp"
#include "emulation/EmulatedBus.hpp"

namespace emulation {

PluggedOpalKellyModule::PluggedOpalKellyModule(std::shared_ptr<OpalKellyModule> module,
                                               std::shared_ptr<FpgaAdcModel> adc, std::shared_ptr<FpgaDacModel> dac,
                                               std::shared_ptr<ChipHandle> chip)
    : PluggedUsbDevice(module, "no module", std::move(chip)), module_(std::move(module)), adc_(std::move(adc)),
      dac_(std::move(dac))
{
    // The base constructor has already refused a null module. The members are tested, not the
    // parameters, because those were moved from and are empty by now.
    if (!adc_ || !dac_) throw std::invalid_argument("no module");
}

int PluggedOpalKellyModule::configurationCount() const
{
    return static_cast<int>(module_->account().configurationsCompleted);
}

std::vector<std::uint8_t> PluggedOpalKellyModule::lastBitstream() const { return module_->account().lastBitstream; }

std::vector<std::uint32_t> PluggedOpalKellyModule::wireIns() const
{
    // One local holds the words, so that begin and end come from the same container even if each
    // call returns a new one.
    const auto words = module_->wireIns();
    return {words.begin(), words.end()};
}

void PluggedOpalKellyModule::setWireOut(int word, std::uint32_t value)
{
    // Callers use the host's word numbers, while the module counts from 0: 0x20 becomes 0 and 0x3F
    // becomes 31.
    module_->setWireOut(inRange<unsigned>(word, 0x20, 0x3F, "wire-out word") - 0x20, value);
}

void PluggedOpalKellyModule::setCreditWords(std::uint32_t words) { module_->setCreditWords(words); }

int PluggedOpalKellyModule::refusedTransfers() const { return static_cast<int>(module_->account().refused); }

std::string PluggedOpalKellyModule::lastRefusal() const { return module_->account().lastRefusal; }

void PluggedOpalKellyModule::setAdcInputs(const std::vector<int>& values)
{
    std::array<std::uint16_t, 8> inputs{};
    if (values.size() != inputs.size())
        throw std::invalid_argument("the ADC has 8 inputs, not " + std::to_string(values.size()));
    // The values are gathered in a local array first, so one out of range throws before the ADC
    // model has taken any of them.
    for (std::size_t i = 0; i < inputs.size(); ++i) inputs[i] = inRange<std::uint16_t>(values[i], 0, 0xFFFF, "ADC input");
    adc_->setInputs(inputs);
}

bool PluggedOpalKellyModule::adcRunning() const { return adc_->state().running; }
int PluggedOpalKellyModule::adcDivider() const { return adc_->state().divider; }

std::vector<int> PluggedOpalKellyModule::dacCodes() const
{
    const auto codes = dac_->state().codes;
    return {codes.begin(), codes.end()};
}

int PluggedOpalKellyModule::dacResets() const { return static_cast<int>(dac_->state().resets); }

void PluggedOpalKellyModule::setControlFault(int request, int value, Fault fault, int skip, int count)
{
    module_->setFault(controlFault(request, value, fault, skip, count));
}

void PluggedOpalKellyModule::setBulkFault(int endpoint, Fault fault, int skip, int count)
{
    module_->setFault(bulkFault(endpoint, fault, skip, count));
}

void PluggedOpalKellyModule::clearFaults() { module_->clearFaults(); }

PluggedOpalKellyModule plugOpalKellyModule(int vendorId, int productId, const std::string& serialNumber)
{
    // An id outside 16 bits, such as 0x10000, throws here, before anything is plugged in.
    auto module = std::make_shared<OpalKellyModule>(
        usb::VendorId(inRange<std::uint16_t>(vendorId, 0, 0xFFFF, "vendor id")),
        usb::ProductId(inRange<std::uint16_t>(productId, 0, 0xFFFF, "product id")), serialNumber);
    auto adc = std::make_shared<FpgaAdcModel>(PluggedOpalKellyModule::AdcModuleId);
    auto dac = std::make_shared<FpgaDacModel>();
    // Models and sample source are attached before the plug, so a host that opens the device at
    // once finds them in place.
    module->link().setModule(PluggedOpalKellyModule::AdcModuleId, adc);
    module->link().setModule(PluggedOpalKellyModule::DacModuleId, dac);
    module->link().addSource(adc->source());
    std::shared_ptr<ChipHandle> chip;
    // Without a profile for these ids, or with one that installs no chip, the pointer stays null;
    // the module still works, but chip() on its handle throws.
    const auto profile = ChipRegistry::instance().find(usbProduct(module->vendorId().value, module->productId().value));
    if (profile && profile->installChip) chip = profile->installChip(linkOf(module));
    // Must come before the return, which moves the pointer away.
    EmulatedBus::instance().plug(module);
    return PluggedOpalKellyModule(std::move(module), std::move(adc), std::move(dac), std::move(chip));
}

} // namespace emulation
