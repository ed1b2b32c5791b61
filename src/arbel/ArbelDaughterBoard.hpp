#pragma once
// The daughter board of an arbel dev kit and the discoverer that finds the kits on USB.
//
// The daughter board carries the arbel chip and an ADS1119 that reads the currents of
// the chip's I/O and core rails, both behind the mother board's FPGA: the chip through
// the arbel module (module 2), the ADC through the FPGA's I2C master (module 1). The
// mother board routes the link's packets to them and starts the link; from then on the
// board leads to the chip's module and, once asked for, its model, and measures the rails.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "arbel/ArbelModel.hpp"
#include "arbel/Event.hpp"
#include "arbel/TolvaneModule.hpp"
#include "boards/common/KitProfile.hpp"
#include "kestrum/meta/Meta.hpp"
#include "tolvane/PacketDispatcher.hpp"
#include "tolvane/PacketQueue.hpp"
#include "tolvane/adc/Ads1119.hpp"
#include "tolvane/modules/I2cMaster.hpp"

namespace arbel {

inline constexpr const char* ARBEL_BOARD_NAME = "ArbelDevKit";
inline constexpr std::uint16_t ARBEL_VENDOR_ID = 0x04B4;
inline constexpr std::uint16_t ARBEL_PRODUCT_ID = 0x5BC2;
// What an arbel daughter board answers to the FX3's chip-set id request.
inline constexpr std::uint8_t ARBEL_CHIP_SET_ID = 5;
// The kit's profile row: one daughter board.
inline constexpr boards::common::KitProfile ARBEL_KIT{ARBEL_BOARD_NAME, ARBEL_VENDOR_ID, ARBEL_PRODUCT_ID,
                                                     ARBEL_CHIP_SET_ID, 1};

// The rails the ADC measures; the number is the ADC input and the measurements' channel.
enum PowerChannel : std::uint8_t { ioChannel = 0, coreChannel = 1 };

// The current in amperes of an ADC code: code x 2.5 / 32768 / 1000, the code unsigned.
double calculateCurrentConsumption(std::uint16_t code);
// The power of a channel's current: at 1.1 V on the core rail, 2.5 V on every other.
double calculatePowerConsumption(std::uint8_t channel, double current);
// Per sample, in order, a current and then a power of the sample's input; register
// values are skipped.
std::vector<event::Measurement> decodeAdcData(const std::vector<tolvane::adc::ads1119::OutputEvent>& answers);

class ArbelDaughterBoard {
public:
    // An arbel dev kit has one daughter board, in slot 0.
    static constexpr std::uint8_t daughterBoardsPerKit = ARBEL_KIT.daughterBoards;
    // What the mother board checks of the place it is told to open.
    static constexpr std::uint16_t vendorId = ARBEL_KIT.vendor;
    static constexpr std::uint16_t productId = ARBEL_KIT.product;
    static constexpr std::uint8_t chipSetId = *ARBEL_KIT.chipSetId;
    static constexpr std::uint8_t i2cModuleId = 1;
    static constexpr std::uint8_t chipModuleId = 2;
    static constexpr int adcAddress = 64;

    // Builds the I2C master, the ADC's driver and the chip module (which queues its
    // start-up packets and holds the chip in reset); no model yet. The mother board then
    // routes and starts its link.
    ArbelDaughterBoard(std::uint8_t index, tolvane::PacketQueue& outgoing);
    // The model goes first (its worker stops), then the module, the ADC and the I2C master.
    ~ArbelDaughterBoard();
    ArbelDaughterBoard(const ArbelDaughterBoard&) = delete;
    ArbelDaughterBoard& operator=(const ArbelDaughterBoard&) = delete;

    // Module 1's I2C replies to the I2C master, the ADC's on to its driver; both formats
    // of module 2 to the chip module.
    void routes(tolvane::PacketDispatcher& dispatcher);
    // Nothing to do: the chip is powered when its model is first asked for.
    void powerUp() {}
    void powerDown() {}

    // The model over the chip module, built on the first call: the chip is powered, let
    // out of reset and asked for its version. The build runs once even when several
    // threads ask at once; one that fails ("Failed to communicate with Arbel!") leaves no
    // model, and the next call tries again.
    ArbelModel& getModel();
    // The model's nodes, through getModel.
    ArbelModel::SinkNode& getModelSinkNode() { return getModel().getSinkNode(); }
    ArbelModel::SourceNode& getModelSourceNode() { return getModel().getSourceNode(); }
    TolvaneModule& getIoModule() noexcept { return ioModule_; }
    bool hasModel() const;
    // How long a model being built gives the chip after power-up and reset release.
    void setPowerUpPause(std::chrono::milliseconds pause);

    // External reference, continuous conversion, data rate 3, and converting.
    void initAdc();
    // Asks for one conversion of the I/O rail's input (AIN0) or the core rail's (AIN1).
    void measureIoPower();
    void measureCorePower();
    // The measurements of every answer that arrived since the last call, in arrival
    // order. It waits for the answers of the measurements asked for since the last call;
    // one that never comes raises std::runtime_error naming the ADC.
    std::vector<event::Measurement> readPower();
    // How long readPower waits for an answer.
    void setReplyTimeout(std::chrono::milliseconds timeout) { adc_.setReplyTimeout(timeout); }

    // Packets let go because a queue of this board was full: the chip module's inbox and
    // the ADC's replies.
    std::uint64_t droppedPackets() const { return ioModule_.droppedPackets() + adc_.droppedReplies(); }

    std::uint8_t index() const { return index_; }

private:
    void measure(int p);

    std::uint8_t index_;
    tolvane::modules::i2c::I2cMaster i2cMaster_;
    tolvane::adc::ads1119::Ads1119 adc_;
    // The ADC's driver keeps the configuration it rewrites: one caller at a time.
    std::mutex adcMutex_;
    TolvaneModule ioModule_;
    // The node's dispatcher and a thread of the server's program may ask for the model at
    // once: one builds it, the other waits for it.
    mutable std::mutex modelMutex_;
    std::chrono::milliseconds powerUpPause_ = ArbelModel::defaultPowerUpPause;
    std::unique_ptr<ArbelModel> model_;
};

// Lists the arbel dev kits on USB: the FX3 boards 0x04B4:0x5BC2 that can be claimed and
// whose daughter board answers chip-set id 5, in the USB listing's order, named
// "ArbelDevKit" with one daughter board. A board that fails the chip-set id request
// fails the whole listing with that error.
using ArbelDiscoverer = boards::common::KitDiscoverer<ARBEL_KIT>;

} // namespace arbel

KESTRUM_MEMBERS(arbel::ArbelDaughterBoard, "arbel::ArbelDaughterBoard", (), ());
// Rows 0 to 3 lead on to the model, its nodes and the chip module.
KESTRUM_FUNCTIONS(arbel::ArbelDaughterBoard,
                  KESTRUM_WAITING_FUNCTION(getModel)
                      .documented("The model of the board's chip: apply_configuration, write, read and its source "
                                  "and sink nodes."),
                  KESTRUM_WAITING_FUNCTION(getModelSinkNode),
                  KESTRUM_WAITING_FUNCTION(getModelSourceNode)
                      .documented("The node the chip's events come out of, to wire into graphs with add_destination."),
                  KESTRUM_FUNCTION(getIoModule)
                      .documented("The board's chip module: its registers, resets, clocks and word counters."),
                  KESTRUM_WAITING_FUNCTION(initAdc)
                      .documented("Starts the board's power ADCs converting (continuous, external reference); call "
                                  "once before measuring."),
                  KESTRUM_WAITING_FUNCTION(measureIoPower)
                      .documented("Asks for one reading of the io rail's current and power; read_power() takes it."),
                  KESTRUM_WAITING_FUNCTION(measureCorePower)
                      .documented("Asks for one reading of the core rail's current and power; read_power() takes it."),
                  KESTRUM_WAITING_FUNCTION(readPower)
                      .documented("The readings asked for since the last call (a current and a power each), waiting "
                                  "for them; RuntimeError names an ADC that did not answer."),
                  KESTRUM_FUNCTION(droppedPackets)
                      .documented("Packets the board let go because a queue of it was full."));
