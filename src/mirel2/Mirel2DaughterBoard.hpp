#pragma once
// The daughter board of a mirel2 dev kit and the discoverer that finds the kits on USB.
//
// The daughter board carries the mirel2 chip, a DAC7678 that sets the chip's five supply
// rails and two ADS1119 that read the rails' currents, all behind the mother board's
// FPGA: the chip through the chip module (module 2), the converters through the FPGA's
// I2C master (module 1). The mother board routes the link's packets to them, starts the
// link and powers the chip up; from then on the board sets and measures the rails and
// leads to the chip's model and module.
#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "boards/common/KitProfile.hpp"
#include "boards/common/SupplyRails.hpp"
#include "deviceserver/DeviceFactory.hpp"
#include "kestrum/wire/BoxedPtr.hpp"
#include "kestrum/meta/Meta.hpp"
#include "mirel2/Event.hpp"
#include "mirel2/Mirel2Model.hpp"
#include "mirel2/TolvaneModule.hpp"
#include "tolvane/PacketDispatcher.hpp"
#include "tolvane/PacketQueue.hpp"
#include "tolvane/adc/Ads1119.hpp"
#include "tolvane/modules/I2cMaster.hpp"

namespace mirel2 {

inline constexpr const char* MIREL2_BOARD_NAME = "Mirel2DevKit";
inline constexpr std::uint16_t MIREL2_VENDOR_ID = 0x04B4;
inline constexpr std::uint16_t MIREL2_PRODUCT_ID = 0x5BC2;
// What a mirel2 daughter board answers to the FX3's chip-set id request.
inline constexpr std::uint8_t MIREL2_CHIP_SET_ID = 4;
// The kit's profile row: one daughter board.
inline constexpr boards::common::KitProfile MIREL2_KIT{MIREL2_BOARD_NAME, MIREL2_VENDOR_ID, MIREL2_PRODUCT_ID,
                                                      MIREL2_CHIP_SET_ID, 1};

// The supply rails; the index is the DAC channel and the channel of the measurements.
enum Rail : std::uint8_t { ioRail = 0, ramRail = 1, logicRail = 2, pixelDigitalRail = 3, pixelAnalogRail = 4 };
inline constexpr std::size_t railCount = 5;

// The DAC code that sets a rail to a voltage: the higher the voltage, the lower the
// code. std::invalid_argument for a voltage that is not finite or whose code falls
// outside the DAC's 0 to 4095.
std::uint16_t railCode(Rail rail, double volts);

// Selects single-ended input p of the ADC and asks it for one conversion result; the
// reply arrives later, for the ADC's next read.
void measurePower(tolvane::adc::ads1119::Ads1119& adc, int p);
// The current in amperes of a rail from an ADC code.
double calculateCurrentConsumption(std::uint16_t code, int rail);
// The measurements of the ADC replies of board index 0 (the io rail's ADC) or 1 (the
// chip core's): per sample of input p, rail board + p (past the last rail: skipped), a
// current and then a power at the rail's voltage. Register values are skipped.
std::vector<event::Measurement> decodeAdcReplies(const std::vector<tolvane::adc::ads1119::OutputEvent>& replies,
                                                 int board, const std::array<double, railCount>& railVoltages);

class Mirel2DaughterBoard {
public:
    // A mirel2 dev kit has one daughter board, in slot 0.
    static constexpr std::uint8_t daughterBoardsPerKit = MIREL2_KIT.daughterBoards;
    // What the mother board checks of the place it is told to open.
    static constexpr std::uint16_t vendorId = MIREL2_KIT.vendor;
    static constexpr std::uint16_t productId = MIREL2_KIT.product;
    static constexpr std::uint8_t chipSetId = *MIREL2_KIT.chipSetId;
    static constexpr std::uint8_t i2cModuleId = 1;
    static constexpr std::uint8_t chipModuleId = 2;
    static constexpr int dacAddress = 72;
    static constexpr int ioAdcAddress = 78;
    static constexpr int coreAdcAddress = 79;
    // Between the steps of the power-up.
    static constexpr std::chrono::milliseconds powerUpPause{100};

    // Builds the chip module, its model and the converters' drivers; the mother board
    // then routes, starts its link and powers up.
    Mirel2DaughterBoard(std::uint8_t slot, tolvane::PacketQueue& outgoing);
    ~Mirel2DaughterBoard();

    // The link's packets of modules 1 and 2 to this board's modules.
    void routes(tolvane::PacketDispatcher& dispatcher);
    // The chip's power-up, with the link running (at least 500 ms).
    void powerUp();
    // Nothing to do: the chip keeps its supplies until the board goes.
    void powerDown() {}
    Mirel2DaughterBoard(const Mirel2DaughterBoard&) = delete;
    Mirel2DaughterBoard& operator=(const Mirel2DaughterBoard&) = delete;

    Mirel2Model& getModel() { return model_; }
    kestrum::BoxedPtr getModelSinkNode() { return model_.getSinkNode().getInput(); }
    Mirel2Model::SourceNode& getModelSourceNode() { return model_.getSourceNode(); }
    TolvaneModule& getIoModule() { return *module_; }

    // Each writes the rail's code to its DAC channel and then records the voltage asked
    // for. A voltage whose code does not fit the DAC is refused (std::invalid_argument):
    // nothing is sent or recorded.
    void setVddIo(double volts) { rails_.set(ioRail, volts); }
    void setVddRam(double volts) { rails_.set(ramRail, volts); }
    void setVddLogic(double volts) { rails_.set(logicRail, volts); }
    void setVddPixelDigital(double volts) { rails_.set(pixelDigitalRail, volts); }
    void setVddPixelAnalog(double volts) { rails_.set(pixelAnalogRail, volts); }
    // The voltages last set, by rail; the io rail reads 2.5 until it is set.
    std::array<double, railCount> railVoltages() const;

    // Both ADCs continuous, external reference, data rate 3, and converting.
    void initAdc();
    void measureIoPower();
    void measureRamPower();
    void measureLogicPower();
    void measurePixelDigitalPower();
    void measurePixelAnalogPower();
    // The measurements of every reply that arrived since the last call: the io rail's
    // ADC first, in arrival order, a current and a power per reply. It waits for the
    // replies of the measurements asked for since the last call; one that never comes
    // raises std::runtime_error naming its ADC, and the call's other measurements are let
    // go with it, never returned by a later call.
    std::vector<event::Measurement> readPower();
    // How long readPower and the DAC's reads wait for a reply.
    void setReplyTimeout(std::chrono::milliseconds timeout);
    // How long the ADCs' and the DAC's requests given up are remembered once they left.
    void setForgetAfter(std::chrono::milliseconds after);

    // Packets let go because a queue of this board was full: the chip module's, and the
    // replies of the DAC's and the ADCs' requests given up because more waited unread
    // than a driver keeps.
    std::uint64_t droppedPackets() const;

    std::uint8_t slot() const { return slot_; }

private:
    Mirel2DaughterBoard(std::unique_ptr<TolvaneModule> module, std::uint8_t slot, tolvane::PacketQueue& outgoing);
    void measure(tolvane::adc::ads1119::Ads1119& adc, int p);

    TolvaneModule* module_; // the model's device
    Mirel2Model model_;
    tolvane::modules::i2c::I2cMaster i2c_;
    boards::common::SupplyRails rails_; // the rails' DAC and their voltages
    tolvane::adc::ads1119::Ads1119 ioAdc_;
    tolvane::adc::ads1119::Ads1119 coreAdc_;
    std::uint8_t slot_;
    // The ADC drivers keep the configuration they rewrite.
    std::mutex adcMutex_;
};

// Lists the mirel2 dev kits on USB: the FX3 boards 0x04B4:0x5BC2 that can be claimed and
// whose daughter board answers chip-set id 4, in the USB listing's order, named
// "Mirel2DevKit" with one daughter board. A board that fails the chip-set id request
// fails the whole listing with that error.
using Mirel2Discoverer = boards::common::KitDiscoverer<MIREL2_KIT>;

} // namespace mirel2

KESTRUM_MEMBERS(mirel2::Mirel2DaughterBoard, "mirel2::Mirel2DaughterBoard", (), ());
KESTRUM_FUNCTIONS(mirel2::Mirel2DaughterBoard,
                  KESTRUM_NAMED_FUNCTION("get_model", getModel)
                      .documented("The model of the board's chip: apply_configuration, write, read and its source "
                                  "and sink nodes."),
                  KESTRUM_NAMED_FUNCTION("get_model_sink_node", getModelSinkNode),
                  KESTRUM_NAMED_FUNCTION("get_model_source_node", getModelSourceNode)
                      .documented("The node the chip's events come out of, to wire into graphs with add_destination."),
                  KESTRUM_NAMED_FUNCTION("get_io_module", getIoModule)
                      .documented("The board's chip module: its registers, resets, clocks and word counters."),
                  KESTRUM_NAMED_WAITING_FUNCTION("set_vdd_io", setVddIo, "volts")
                      .documented("Sets the io supply rail to volts; ValueError for a voltage the rail's DAC cannot "
                                  "give."),
                  KESTRUM_NAMED_WAITING_FUNCTION("set_vdd_ram", setVddRam, "volts")
                      .documented("Sets the RAM supply rail to volts; ValueError for a voltage the rail's DAC cannot "
                                  "give."),
                  KESTRUM_NAMED_WAITING_FUNCTION("set_vdd_logic", setVddLogic, "volts"),
                  KESTRUM_NAMED_WAITING_FUNCTION("set_vdd_pixel_digital", setVddPixelDigital, "volts"),
                  KESTRUM_NAMED_WAITING_FUNCTION("set_vdd_pixel_analog", setVddPixelAnalog, "volts"),
                  KESTRUM_WAITING_FUNCTION(initAdc)
                      .documented("Starts the board's power ADCs converting (continuous, external reference); call "
                                  "once before measuring."),
                  KESTRUM_WAITING_FUNCTION(measureIoPower)
                      .documented("Asks for one reading of the io rail's current and power; read_power() takes it."),
                  KESTRUM_WAITING_FUNCTION(measureRamPower)
                      .documented("Asks for one reading of the RAM rail's current and power; read_power() takes it."),
                  KESTRUM_WAITING_FUNCTION(measureLogicPower), KESTRUM_WAITING_FUNCTION(measurePixelDigitalPower),
                  KESTRUM_WAITING_FUNCTION(measurePixelAnalogPower),
                  KESTRUM_WAITING_FUNCTION(readPower)
                      .documented("The readings asked for since the last call (a current and a power each), waiting "
                                  "for them; RuntimeError names an ADC that did not answer."),
                  KESTRUM_NAMED_FUNCTION("dropped_packets", droppedPackets)
                      .documented("Packets the board let go because a queue of it was full."));
