#pragma once
// The mirel test board: a mirel chip behind an Opal Kelly FPGA module whose board link
// carries the chip's module (2), an ADC module (1), a DAC module (3) and the memory
// self-test module (5). The driver is the chip's device (the mirel design's word
// protocol on module 2), sends the board's reset and self-test commands, owns the ADC
// and the DAC, can keep reading in a thread of its own, and can run one DAVIS camera
// beside the board. Python reaches it through the device server as "MirelTestBoard".
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "boards/common/OkBoard.hpp"
#include "boards/inivation/InivationCameras.hpp"
#include "chip/Device.hpp"
#include "device/DeviceInfo.hpp"
#include "kestrum/meta/Meta.hpp"
#include "mirel/MirelFamily.hpp"
#include "opalkelly/OpalKellyDevice.hpp"
#include "tolvane/ModuleChannel.hpp"
#include "tolvane/OkReaderWriter.hpp"
#include "tolvane/PacketQueue.hpp"
#include "tolvane/modules/adc/Adc.hpp"
#include "tolvane/modules/dac/Dac.hpp"

namespace mirelDevKit {

inline constexpr const char* TEST_BOARD_NAME = "MirelTestBoard";

// The board's eight DAC channels, each 0 V to 2.5 V.
extern const std::vector<tolvane::modules::dac::DacLinearChannelSpec> DacChannelSpecs;

// What the driver does apart from its reader/writer's type.
class TestboardDriverBase : public chip::Device<mirel::Family>, public boards::common::OkBoard {
public:
    using OutputEvent = mirel::event::OutputEvent;
    using InputEvent = mirel::event::InputEvent;

    static constexpr std::uint8_t adcModuleId = 1;
    static constexpr std::uint8_t chipModuleId = 2;
    static constexpr std::uint8_t dacModuleId = 3;
    static constexpr std::uint8_t bistModuleId = 5;
    // How long the keep-reading loop waits after a read that gave nothing.
    static constexpr std::chrono::milliseconds idlePause{1};

    // Routes modules 2 and 5 to the chip queue and module 1 to the ADC's; sends nothing.
    explicit TestboardDriverBase(std::unique_ptr<opalkelly::OpalKellyDevice> device);
    // The keep-reading thread (when the derived driver has not stopped it already) and the
    // link stop first, then the camera goes.
    ~TestboardDriverBase() override;

    // The board's own (OkBoard), with the ADC told first that its module begins afresh:
    // nothing of its shots from before goes to a read after.
    bool configure(const std::string& bitFilePath, bool startLink);
    bool sendReset();

    // Decodes what modules 2 and 5 sent, in arrival order; readout values are dropped.
    std::vector<OutputEvent> read() override;
    // The chip module's word protocol, to module 2; a batch it refuses sends nothing.
    void write(const std::vector<InputEvent>& events) override;
    void setConfig(const mirel::configuration::MirelConfiguration& configuration);

    // Reads in a thread of its own until the driver goes, dropping what it reads; a
    // second call leaves the running thread alone.
    void startDvsPlot();
    bool keepsReading() const { return keepReading_.load(); }
    // Turns the reading thread has taken, so a caller can wait for it to have run.
    std::uint64_t keepReadingTurns() const { return keepReadingTurns_.load(); }

    // The board's register and action writes: each returns once the link has sent its
    // packets and raises std::runtime_error "The <row> call to module <id> did not reach
    // the board: ..." when they were lost or not sent in time
    // (tolvane::ModuleChannel::requireDelivered). Queued while the link is not running,
    // they wait for it and the call returns at once.
    void writeConfig(std::uint16_t address, std::uint16_t value);
    void writeBistConfig(std::uint16_t address, std::uint16_t value);
    void writeRoute();
    void assertReset();
    void deassertReset();
    void resetRegisters();
    void pulseReadout();
    void pulseBias();
    void startBist();
    void enableBist();
    void disableBist();

    tolvane::modules::adc::Adc& getAdc() { return adc_; }
    tolvane::modules::dac::Dac& getDac() { return dac_; }

    // Opens the camera and starts it; the camera held before goes first, unless the
    // new one fails to open (then it stays).
    void openDavis(const device::DeviceInfo& info);
    void closeDavis();
    bool hasCamera() const;

    // Packets let go because the chip queue was full, trailing pieces of packets too
    // short for a word, and packets of a kind that carries no events (readout values
    // aside, which are not the chip's events), let go unread.
    std::uint64_t droppedPackets() const { return chipQueue_.dropped(); }
    std::uint64_t shortWords() const { return shortWords_.load(); }
    std::uint64_t unreadPackets() const { return unreadPackets_.load(); }
    // The words the dropped and the unread packets carried (chipWords).
    std::uint64_t droppedWords() const { return chipQueue_.droppedPayload(); }
    std::uint64_t unreadWords() const { return unreadWords_.load(); }

    // The words of a packet from modules 2 and 5, as a read counts them: its payload in
    // units of its kind, or in the chip's 8-byte output words for a kind of no unit, a
    // trailing piece counting as one; readout values carry none.
    static std::uint64_t chipWords(const tolvane::PacketBuffer& packet);

protected:
    // Stops and joins the keep-reading thread; it calls the driver's virtual functions, so
    // the most derived destructor stops it before any part of the driver is gone.
    void stopKeepReading() noexcept;

private:
    std::atomic<bool> keepReading_{false};
    std::atomic<std::uint64_t> keepReadingTurns_{0};
    tolvane::Inbox chipQueue_{tolvane::Inbox::defaultBound, &chipWords};
    const tolvane::ModuleChannel chip_;
    const tolvane::ModuleChannel bist_;
    tolvane::modules::adc::Adc adc_;
    tolvane::modules::dac::Dac dac_;
    std::atomic<std::uint64_t> shortWords_{0};
    std::atomic<std::uint64_t> unreadPackets_{0};
    std::atomic<std::uint64_t> unreadWords_{0};
    std::mutex keepReadingMutex_;
    std::thread keepReadingThread_;
    mutable std::mutex cameraMutex_;
    std::unique_ptr<camera::inivation::Davis> camera_;
};

// The driver as the device server stores it, named after the reader/writer it runs on.
template <class RW = tolvane::OkReaderWriter<opalkelly::OpalKellyDevice>>
class TestboardDriver final : public TestboardDriverBase {
    static_assert(std::is_same_v<RW, boards::common::OkBoard::ReaderWriter>,
                  "the test board runs on the Opal Kelly module's pipe reader/writer");

public:
    explicit TestboardDriver(std::unique_ptr<opalkelly::OpalKellyDevice> device)
        : TestboardDriverBase(std::move(device))
    {
    }
    ~TestboardDriver() override { stopKeepReading(); }
};

extern template class TestboardDriver<>;

} // namespace mirelDevKit

KESTRUM_MEMBERS(mirelDevKit::TestboardDriver<>, "mirelDevKit::TestboardDriver", (), ());
KESTRUM_FUNCTIONS(mirelDevKit::TestboardDriver<>,
                  KESTRUM_FUNCTION(startDvsPlot)
                      .documented("Reads the board's DVS stream on a thread of its own, until the board closes."),
                  KESTRUM_FUNCTION(read)
                      .documented("The chip's events that arrived since the last read, in order."),
                  KESTRUM_FUNCTION(write, "events")
                      .documented("Writes these input events to the chip."),
                  KESTRUM_WAITING_FUNCTION(writeConfig, "address", "value")
                      .documented("Writes value to the chip module's register address; returns once it reached the "
                                  "board."),
                  KESTRUM_FUNCTION(getAdc)
                      .documented("The board's ADC module."),
                  KESTRUM_FUNCTION(getDac)
                      .documented("The board's DAC."),
                  KESTRUM_WAITING_FUNCTION(configure, "bit_file_path", "start_link")
                      .documented("Loads the board's FPGA from the bit file at bit_file_path (and starts its link "
                                  "when start_link); True once it took it."),
                  KESTRUM_WAITING_FUNCTION(sendReset),
                  KESTRUM_WAITING_FUNCTION(readWrite)
                      .documented("One read and write turn of the link on this thread, for a link whose thread is "
                                  "stopped."),
                  KESTRUM_FUNCTION(setConfig, "configuration")
                      .documented("Checks the configuration and writes it to the chip; an invalid one raises "
                                  "RuntimeError with its report."),
                  KESTRUM_WAITING_FUNCTION(pulseReadout),
                  KESTRUM_WAITING_FUNCTION(enableBist)
                      .documented("Enables the chip's built-in self test."),
                  KESTRUM_WAITING_FUNCTION(disableBist),
                  KESTRUM_WAITING_FUNCTION(startBist)
                      .documented("Starts the chip's built-in self test."),
                  KESTRUM_WAITING_FUNCTION(pulseBias),
                  KESTRUM_WAITING_FUNCTION(openDavis, "device_info")
                      .documented("Opens the DAVIS camera that device_info describes and starts it, for the test "
                                  "board's DVS input."),
                  KESTRUM_WAITING_FUNCTION(closeDavis)
                      .documented("Closes the DAVIS camera the test board holds."),
                  KESTRUM_WAITING_FUNCTION(writeBistConfig, "address", "value"), KESTRUM_WAITING_FUNCTION(writeRoute),
                  KESTRUM_WAITING_FUNCTION(assertReset), KESTRUM_WAITING_FUNCTION(deassertReset),
                  KESTRUM_WAITING_FUNCTION(readWrite)
                      .documented("One read and write turn of the link on this thread, for a link whose thread is "
                                  "stopped."),
                  KESTRUM_WAITING_FUNCTION(resetRegisters),
                  KESTRUM_FUNCTION(droppedPackets)
                      .documented("Packets the board let go because a queue of it was full."),
                  KESTRUM_FUNCTION(shortWords)
                      .documented("Trailing pieces of packets too short for a word, dropped."),
                  KESTRUM_FUNCTION(unreadPackets)
                      .documented("Packets of a kind the chip module does not decode, let go unread."),
                  KESTRUM_FUNCTION(getLinkStatistics)
                      .documented("What the board's link sent, lost and failed to write, as a LinkStatistics record."),
                  KESTRUM_FUNCTION(droppedWords)
                      .documented("The chip's words that the dropped packets carried."),
                  KESTRUM_FUNCTION(unreadWords)
                      .documented("The words the unread packets carried."));
