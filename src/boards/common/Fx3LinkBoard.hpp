#pragma once
// An FX3 board whose FPGA speaks the board link: the FX3 device opened at the place a
// description names, the link's endpoint on its GPIF, the hub's queues and the
// reader/writer with its packet dispatcher. Boards route their modules' packets in the
// dispatcher before the link starts. Calls that touch the link's endpoint by hand are
// refused while the link thread runs: two threads on one endpoint would split the
// stream between them.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "boards/common/FxTreeTolvaneEndpoint.hpp"
#include "device/DeviceInfo.hpp"
#include "fxtree/FxTreeDevice.hpp"
#include "tolvane/PacketDispatcher.hpp"
#include "tolvane/Tolvane.hpp"
#include "tolvane/TolvaneReaderWriter.hpp"

namespace boards::common {

// std::runtime_error unless the device at the description's place has these USB ids.
void checkUsbIds(const device::DeviceInfo& info, std::uint16_t vendor, std::uint16_t product, const std::string& kind);
// std::runtime_error unless the opened board's daughter board answers this chip-set id.
void checkChipSetId(fxtree::FxTreeDevice& fx3, std::uint8_t expected, const device::DeviceInfo& info,
                    const std::string& kind);

class Fx3LinkBoard {
public:
    // Opens the board the description names and builds its link, not started.
    explicit Fx3LinkBoard(const device::DeviceInfo& info);
    // Stops the link first: nothing is dispatched into what the board is destroying.
    virtual ~Fx3LinkBoard();
    Fx3LinkBoard(const Fx3LinkBoard&) = delete;
    Fx3LinkBoard& operator=(const Fx3LinkBoard&) = delete;

    // A running link stays running; a stopped one stays stopped.
    void startReaderWriter();
    void stopReaderWriter();
    // One read/dispatch/write turn of the link on the calling thread, for stepping it by
    // hand. std::runtime_error while the reader/writer thread runs.
    void readWrite();
    // Exactly blocks x 1024 bytes from the link's input endpoint in one transfer, zero
    // where the board sent nothing. std::invalid_argument for a count outside 0 to 1024;
    // std::runtime_error while the reader/writer thread runs.
    std::vector<std::uint8_t> readTolvaneEndpoint(int blocks);
    // The bytes as they are to the link's output endpoint; true once all went out.
    // std::runtime_error while the reader/writer thread runs.
    bool writeTolvaneEndpoint(const std::vector<std::uint8_t>& bytes);

    // What the board link has done: reads, writes, failures, packets sent and lost.
    tolvane::LinkStatistics getLinkStatistics() const { return readerWriter_.statistics(); }
    tolvane::TolvaneReaderWriter& readerWriter() { return readerWriter_; }
    tolvane::TolvaneReaderWriter& getReaderWriter() { return readerWriter_; }
    fxtree::FxTreeDevice& fx3() { return *fx3_; }
    // Where the board's modules queue their packets.
    tolvane::PacketQueue& outgoingQueue() { return hub_.outgoingQueue(); }
    // Where the board routes what its modules receive; filled before the link starts.
    tolvane::PacketDispatcher& dispatcher();

protected:
    // Stops the link for teardown: a failure is logged, never thrown.
    void stopLinkQuietly() noexcept;
    // std::runtime_error when a packet queued since the board was opened did not reach it.
    void requireOpeningDelivered();

private:
    // Held by start and by the calls that use the endpoint by hand, so that the link
    // cannot start in the middle of one.
    void requireStopped(const char* call, const char* what) const;

    device::DeviceInfo info_;
    std::unique_ptr<fxtree::FxTreeDevice> fx3_;
    FxTreeTolvaneEndpoint endpoint_;
    tolvane::Tolvane hub_;
    tolvane::TolvaneReaderWriter readerWriter_;
    std::mutex handMutex_;
};

} // namespace boards::common
