#pragma once
// What a program (Python's private emulation submodule among them) holds of an
// emulated Opal Kelly module it plugged in: its place, what its FPGA received, the
// inputs of its ADC model (module 1) and the codes of its DAC model (module 3), its
// fault switches, and the plug itself.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emulation/ChipHandle.hpp"
#include "emulation/FpgaAdcDac.hpp"
#include "emulation/OpalKellyModule.hpp"
#include "emulation/PluggedUsbDevice.hpp"
#include "kestrum/meta/Meta.hpp"

namespace emulation {

class PluggedOpalKellyModule : public PluggedUsbDevice {
public:
    static constexpr unsigned AdcModuleId = 1;
    static constexpr unsigned DacModuleId = 3;

    PluggedOpalKellyModule(std::shared_ptr<OpalKellyModule> module, std::shared_ptr<FpgaAdcModel> adc,
                           std::shared_ptr<FpgaDacModel> dac, std::shared_ptr<ChipHandle> chip = nullptr);

    // FPGA configurations received in full, and the last one's bit file bytes from its
    // first 0xFF on.
    int configurationCount() const;
    std::vector<std::uint8_t> lastBitstream() const;
    std::vector<std::uint32_t> wireIns() const;
    // Wire-out word 0x20 to 0x3F, as the host reads it next.
    void setWireOut(int word, std::uint32_t value);
    // The write credit announced to the host, in words.
    void setCreditWords(std::uint32_t words);
    // Transfers the module refused, and why the last one was.
    int refusedTransfers() const;
    std::string lastRefusal() const;

    // The eight ADC inputs (0 to 65535) that every sample from now on reads.
    void setAdcInputs(const std::vector<int>& values);
    bool adcRunning() const;
    int adcDivider() const;
    // The code each of the 16 DAC channels was last set to.
    std::vector<int> dacCodes() const;
    int dacResets() const;

    // A fault on a control request (value -1: any value) or on a bulk endpoint.
    // The first `skip` matching transfers pass; then `count` are hit (-1: all).
    void setControlFault(int request, int value, Fault fault, int skip, int count);
    void setBulkFault(int endpoint, Fault fault, int skip, int count);
    void clearFaults();

    const std::shared_ptr<OpalKellyModule>& module() const { return module_; }
    const std::shared_ptr<FpgaAdcModel>& adc() const { return adc_; }
    const std::shared_ptr<FpgaDacModel>& dac() const { return dac_; }

private:
    std::shared_ptr<OpalKellyModule> module_;
    std::shared_ptr<FpgaAdcModel> adc_;
    std::shared_ptr<FpgaDacModel> dac_;
};

// Plugs in a new emulated Opal Kelly module, with the ADC and DAC models on its link
// and the chip its ids' profile gives, at the next free address of the emulated bus.
PluggedOpalKellyModule plugOpalKellyModule(int vendorId, int productId, const std::string& serialNumber);

} // namespace emulation

KESTRUM_MEMBERS(emulation::PluggedOpalKellyModule, "_emulation::OpalKellyModule", (), ());
KESTRUM_FUNCTIONS(emulation::PluggedOpalKellyModule,
                  KESTRUM_FUNCTION(busNumber)
                      .documented("The emulated USB bus the device is on (256)."),
                  KESTRUM_FUNCTION(deviceAddress)
                      .documented("The device's address on the emulated bus."),
                  KESTRUM_FUNCTION(serialNumber), KESTRUM_FUNCTION(isPlugged),
                  KESTRUM_FUNCTION(unplug)
                      .documented("Pulls the device out: transfers in flight end, and opening it fails."),
                  KESTRUM_FUNCTION_WITH_LOCAL_FORM("chip", chipModuleId, chip)
                      .documented("The board's emulated chip: what it was sent, and what it sends."),
                  KESTRUM_FUNCTION(configurationCount)
                      .documented("How many FPGA configurations the module received in full."),
                  KESTRUM_FUNCTION(lastBitstream),
                  KESTRUM_FUNCTION(wireIns)
                      .documented("What the module's wire-ins were last set to."),
                  KESTRUM_FUNCTION(setWireOut, "index", "value"), KESTRUM_FUNCTION(setCreditWords, "words"),
                  KESTRUM_FUNCTION(refusedTransfers), KESTRUM_FUNCTION(lastRefusal),
                  KESTRUM_FUNCTION(setAdcInputs, "values")
                      .documented("The eight ADC inputs (0 to 65535) that every sample reads from now on."),
                  KESTRUM_FUNCTION(adcRunning), KESTRUM_FUNCTION(adcDivider),
                  KESTRUM_FUNCTION(dacCodes)
                      .documented("The code each DAC channel was last set to."),
                  KESTRUM_FUNCTION(dacResets),
                  KESTRUM_FUNCTION(setControlFault, "request", "value", "fault", "skip", "count")
                      .documented("Makes the device's control requests of this request code (0xA5: the FX3's status "
                                  "request) and value (-1: any) misbehave: fault is Fault.failure (they fail at "
                                  "once), Fault.shortTransfer (half their bytes move) or Fault.silence (no answer "
                                  "until their time-out); the first skip of them pass, then count are hit (-1: all)."),
                  KESTRUM_FUNCTION(setBulkFault, "endpoint", "fault", "skip", "count")
                      .documented("Makes the device's bulk transfers on this endpoint (0x01 out, 0x81 in) misbehave "
                                  "as fault says (Fault.failure, shortTransfer, silence); the first skip of them "
                                  "pass, then count are hit (-1: all)."),
                  KESTRUM_FUNCTION(clearFaults)
                      .documented("Clears every fault switch set on the device."));
