/*
 * Loads an FPGA module, pulses its reset wire, and starts, stops or hand-steps the reader/writer
 * that moves packets. configure, sendReset, startReaderWriter and readWrite each hold
 * controlMutex_ for their whole run, the settling and retry pauses included, so a second caller
 * waits. pulseReset takes no lock itself and relies on its callers holding it. Teardown goes
 * through stopLinkQuietly, which does not take the mutex.
 */
#include "boards/common/OkBoard.hpp"

#include <exception>
#include <stdexcept>
#include <thread>
#include <utility>

#include "kestrum/base/Log.hpp"
#include "usb/LibUSBDevice.hpp"

namespace boards::common {

namespace {

log4cpp::Category& logger() { return kestrum::classLogger("boards::common::OkBoard"); }

// Runs inside the initializer list, so a null device throws before hub_ dereferences device_.
std::unique_ptr<opalkelly::OpalKellyDevice> required(std::unique_ptr<opalkelly::OpalKellyDevice> device)
{
    if (!device) throw std::invalid_argument("an Opal Kelly board needs its module's device");
    return device;
}

} // namespace

OkBoard::OkBoard(std::unique_ptr<opalkelly::OpalKellyDevice> device)
    : device_(required(std::move(device))), hub_(device_->usbDevice().board()),
      dispatcher_(std::make_shared<tolvane::PacketDispatcher>()),
      readerWriter_(device_.get(), hub_.outgoingQueue(), hub_.incomingQueue())
{
    readerWriter_.setPacketDispatcher(dispatcher_);
}

OkBoard::OkBoard(std::uint16_t bus, std::uint16_t address)
    : OkBoard(std::make_unique<opalkelly::OpalKellyDevice>(std::make_unique<usb::LibUSBDevice>(bus, address)))
{
}

OkBoard::~OkBoard() { stopLinkQuietly(); }

void OkBoard::stopLinkQuietly() noexcept
{
    try {
        readerWriter_.stop();
    } catch (const std::exception& e) {
        logger().error("stopping the board link failed: %s", e.what());
    } catch (...) {
        logger().error("stopping the board link failed");
    }
}

void OkBoard::setPauses(std::chrono::milliseconds settle, std::chrono::milliseconds resetRetry)
{
    std::lock_guard guard(controlMutex_);
    settlePause_ = settle;
    resetRetryPause_ = resetRetry;
}

// Each level gets its own update, so that the FPGA sees a low and then a high. When the low update
// fails, the high one is not tried.
bool OkBoard::pulseReset()
{
    device_->wireInWrite(0, 0);
    if (!device_->updateWireIns()) return false;
    device_->wireInWrite(0, 1);
    return device_->updateWireIns();
}

bool OkBoard::configure(const std::string& bitFilePath, bool startLink)
{
    std::lock_guard guard(controlMutex_);
    // No packet moves while the FPGA is loaded.
    readerWriter_.stop();
    if (!device_->configure(bitFilePath)) return false;
    std::this_thread::sleep_for(settlePause_);
    // The limit is tested before the pause: 10 failed pulses cost 9 pauses, 4.5 s at the default
    // 500 ms.
    for (int attempt = 1;; ++attempt) {
        if (pulseReset()) break;
        if (attempt == resetAttempts) {
            logger().error("the FPGA's reset wire did not take a pulse in %d tries", resetAttempts);
            return false;
        }
        std::this_thread::sleep_for(resetRetryPause_);
    }
    if (startLink) readerWriter_.start();
    return true;
}

bool OkBoard::sendReset()
{
    std::lock_guard guard(controlMutex_);
    // Read before the stop, which would clear it. The link restarts even after a failed pulse, and
    // one that was stopped stays stopped.
    const bool wasRunning = readerWriter_.isRunning();
    readerWriter_.stop();
    const bool pulsed = pulseReset();
    if (wasRunning) readerWriter_.start();
    return pulsed;
}

void OkBoard::startReaderWriter()
{
    std::lock_guard guard(controlMutex_);
    readerWriter_.start();
}

void OkBoard::readWrite()
{
    std::lock_guard guard(controlMutex_);
    // Tested under the mutex, so startReaderWriter cannot slip in between the test and the step.
    if (readerWriter_.isRunning())
        throw std::runtime_error("read_write steps the board link by hand: stop its reader/writer first "
                                 "(stop_reader_writer)");
    readerWriter_.singleShotReadWrite();
}

} // namespace boards::common
