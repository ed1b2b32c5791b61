#pragma once
// A board on an Opal Kelly FPGA module whose FPGA speaks the board link: the module's
// device (owned), the hub's queues, a packet dispatcher and the pipe reader/writer.
// Boards route their modules' packets in the dispatcher before the link starts.
// Configuring loads the FPGA from a Xilinx bit file with the link stopped, pulses the
// FPGA's reset wire (wire-in 0 to 0, then to 1), retrying a failed pulse a bounded
// number of times, and can start the link. Stepping the link by hand is refused while
// its thread runs.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "opalkelly/OpalKellyDevice.hpp"
#include "tolvane/OkReaderWriter.hpp"
#include "tolvane/PacketDispatcher.hpp"
#include "tolvane/Tolvane.hpp"

namespace boards::common {

class OkBoard {
public:
    using ReaderWriter = tolvane::OkReaderWriter<opalkelly::OpalKellyDevice>;

    // Pulses of the reset wire tried before configure gives up, and the pause between.
    static constexpr int resetAttempts = 10;
    static constexpr std::chrono::milliseconds defaultResetRetryPause{500};
    // The FPGA's settling time after it was loaded.
    static constexpr std::chrono::milliseconds defaultSettlePause{5000};

    // Takes the opened module over; the link is built, not started, and nothing is sent.
    // std::invalid_argument without a device.
    explicit OkBoard(std::unique_ptr<opalkelly::OpalKellyDevice> device);
    // Opens the module at this USB place.
    OkBoard(std::uint16_t bus, std::uint16_t address);
    // Stops the link first: nothing is dispatched into what the board is destroying.
    virtual ~OkBoard();
    OkBoard(const OkBoard&) = delete;
    OkBoard& operator=(const OkBoard&) = delete;

    // Stops the link, loads the bit file, waits for the FPGA to settle and pulses its
    // reset; with `startLink`, starts the link. False, with the link stopped, when
    // loading failed or no pulse got through in resetAttempts tries.
    bool configure(const std::string& bitFilePath, bool startLink);
    // One pulse of the reset wire: true when both updates went. A running link is
    // stopped for it and started again.
    bool sendReset();

    void startReaderWriter();
    bool isRunning() const { return readerWriter_.isRunning(); }
    // One read/dispatch/write turn of the link on the calling thread. std::runtime_error
    // while the reader/writer thread runs.
    void readWrite();

    tolvane::LinkStatistics getLinkStatistics() const { return readerWriter_.statistics(); }
    opalkelly::OpalKellyDevice& device() { return *device_; }
    tolvane::PacketQueue& outgoingQueue() { return hub_.outgoingQueue(); }
    // Where the board routes what its modules receive; filled before the link starts.
    tolvane::PacketDispatcher& dispatcher() { return *dispatcher_; }

    // For tests: the pauses of configure, in place of the FPGA's own.
    void setPauses(std::chrono::milliseconds settle, std::chrono::milliseconds resetRetry);

protected:
    // Stops the link for teardown: a failure is logged, never thrown.
    void stopLinkQuietly() noexcept;

private:
    bool pulseReset();

    std::unique_ptr<opalkelly::OpalKellyDevice> device_;
    tolvane::Tolvane hub_;
    std::shared_ptr<tolvane::PacketDispatcher> dispatcher_;
    ReaderWriter readerWriter_;
    // Configuring, resetting, starting and stepping by hand take turns.
    std::mutex controlMutex_;
    std::chrono::milliseconds settlePause_ = defaultSettlePause;
    std::chrono::milliseconds resetRetryPause_ = defaultResetRetryPause;
};

} // namespace boards::common
