#pragma once
// The board link over an Opal Kelly module's block pipes: the framing, reassembly,
// dispatch and write packing of TolvaneReaderWriter, carried by pipe-out 0xA0 (up to
// 16 blocks a read) and pipe-in 0x80 (up to 64 blocks a write, so credits up to
// 16,384 words are used).
//
// A cycle reads 16 blocks; when the read brought them, it parses them and, with a
// credit and packets queued, writes. A read that fails brings nothing and ends the
// cycle: no write goes out on a stale credit, and a packet that was waiting for the
// rest of its words is dropped, since they may have been lost with the read. The
// thread pauses 1 ms after each cycle (longer after a failed read), which bounds the
// polling of an idle board, and stops at once: stop cancels the pipe transfers in
// flight. A packet queued during the pause after a read that worked ends the pause and
// goes out at once, within what is left of that read's credit.
//
// Delivery: while the thread runs, the outgoing queue is watched (PacketQueue::
// watchDelivery): every packet taken off is settled as sent or lost, and a writer waits
// for its own at most three transfer time-outs (a read and a write, and a margin), then
// gives up and withdraws what is still queued (counted among the link's lost packets).
// Reads are retried for as long as the link runs, for a board that comes back; but
// packets do not wait through a run of failedReadsBeforeGivingUp failed reads (an
// unplugged board fails every read at once): what is queued then is taken off and
// settled as lost, so that its writers learn of it at once, and is counted so too.
//
// Without a dispatcher (the default) complete packets go to the incoming queue, where
// the board's hub routes them; a board may set one while the thread is not running.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "process/Threads.hpp"
#include "iris/Scheduling.hpp"
#include "tolvane/PacketQueue.hpp"
#include "tolvane/TolvaneEndpoint.hpp"
#include "tolvane/TolvaneReaderWriter.hpp"

namespace tolvane {

// One 1 KiB block of the link as read from a pipe: the credit word, then packet words.
struct BlockTransfer {
    std::array<std::uint8_t, blockBytes> bytes;
};
static_assert(sizeof(BlockTransfer) == blockBytes, "blocks are read back to back");

namespace detail {
// Through the class logger "tolvane::OkReaderWriter" (OkReaderWriter.cpp).
void logOkLinkError(const std::string& text);
void logOkLinkWarning(const std::string& text);
} // namespace detail

// Device: an Opal Kelly device (opalkelly::OpalKellyDevice) with its pipe operations
// readFromBlockPipeOut(address, block size, buffer) -> bool,
// writeToBlockPipeIn(address, block size, bytes) -> bool, cancelPipeTransfers() and
// transferTimeout().
template <class Device>
class OkReaderWriter {
public:
    static constexpr std::uint8_t pipeOutAddress = 0xA0;
    static constexpr std::uint8_t pipeInAddress = 0x80;
    static constexpr LinkGeometry geometry{16, 64};
    static constexpr std::uint32_t maxCreditWords = 64 * blockWords;
    static constexpr std::chrono::milliseconds cyclePause{1};
    static constexpr std::chrono::milliseconds pauseAfterFailedRead{10};
    // Failed reads in a row after which queued packets are given up as lost.
    static constexpr std::uint64_t failedReadsBeforeGivingUp = 3;

    // The device (may be null: then nothing starts) and the hub's queues must outlive
    // the reader/writer; its owner destroys the device only after this has stopped.
    OkReaderWriter(Device* device, PacketQueue& outgoing, PacketQueue& incoming)
        : device_(device), outgoing_(outgoing), endpoint_(device), link_(endpoint_, outgoing, incoming, geometry),
          readBuffer_(geometry.readBlocks)
    {
        link_.setPacketDispatcher(nullptr);
    }
    OkReaderWriter(const OkReaderWriter&) = delete;
    OkReaderWriter& operator=(const OkReaderWriter&) = delete;
    ~OkReaderWriter() { stop(); }

    // Starts the link thread unless it runs or there is no device.
    void start()
    {
        std::lock_guard control(controlMutex_);
        if (running_.load() || !device_) return;
        if (thread_.joinable()) thread_.join();
        running_.store(true);
        {
            std::lock_guard pause(pauseMutex_);
            threadDone_ = false;
            packetQueued_ = false;
        }
        // From now on the thread settles what it takes off, and writers may wait for it.
        outgoing_.watchDelivery(true, 3 * device_->transferTimeout());
        outgoing_.setWaker([this] { wake(); });
        try {
            thread_ = threads::start(&OkReaderWriter::threadReadWrite, this);
        } catch (...) {
            running_.store(false);
            outgoing_.setWaker({});
            outgoing_.watchDelivery(false);
            std::lock_guard pause(pauseMutex_);
            threadDone_ = true;
            throw;
        }
    }

    // Ends the link thread and waits for it.
    void stop()
    {
        std::lock_guard control(controlMutex_);
        running_.store(false);
        // Writers still waiting learn that their packets are not going out now.
        outgoing_.watchDelivery(false);
        outgoing_.setWaker({});
        std::unique_lock pause(pauseMutex_);
        pauseSignal_.notify_all();
        if (!thread_.joinable()) return;
        stopping_.store(true);
        // A cancel can come just before the thread's next transfer: cancelling again
        // until the thread has ended keeps stop prompt all the same.
        while (!threadDone_) {
            pause.unlock();
            device_->cancelPipeTransfers();
            pause.lock();
            pauseSignal_.wait_for(pause, std::chrono::milliseconds(10), [this] { return threadDone_; });
        }
        pause.unlock();
        thread_.join();
        stopping_.store(false);
    }

    bool isRunning() const { return running_.load(); }

    // One cycle on the calling thread, without the thread's pause. Cycles never overlap.
    void singleShotReadWrite()
    {
        std::lock_guard cycle(cycleMutex_);
        cycleOnce();
    }

    // Parses blocks that arrived from the board.
    void processReadBlocks(std::span<const BlockTransfer> blocks)
    {
        if (blocks.empty()) return;
        link_.processReadBlocks(std::span<const std::uint8_t>(blocks.front().bytes.data(), blocks.size_bytes()));
    }

    // False, and nothing changes, while the thread runs.
    bool setPacketDispatcher(std::shared_ptr<PacketDispatcher> dispatcher)
    {
        std::lock_guard control(controlMutex_);
        if (running_.load()) return false;
        return link_.setPacketDispatcher(std::move(dispatcher));
    }

    std::uint32_t writeCredit() const { return link_.writeCredit(); }
    LinkStatistics statistics() const
    {
        LinkStatistics figures = link_.statistics();
        figures.reads += reads_.load();
        figures.failedReads += failedReads_.load();
        figures.packetsLost += packetsGivenUp_.load();
        return figures;
    }

private:
    // The write side of the link's transport; reads go straight into readBuffer_.
    class PipeEndpoint final : public TolvaneEndpoint {
    public:
        explicit PipeEndpoint(Device* device) : device_(device) {}
        TransferResult readTolvaneEndpoint(std::span<std::uint8_t> buffer, std::chrono::milliseconds) override
        {
            if (!device_ || !device_->readFromBlockPipeOut(pipeOutAddress, static_cast<int>(blockBytes), buffer))
                return {0, TransferStatus::failed};
            return {buffer.size(), TransferStatus::completed};
        }
        TransferResult writeTolvaneEndpoint(std::span<const std::uint8_t> bytes, std::chrono::milliseconds) override
        {
            if (!device_ || !device_->writeToBlockPipeIn(pipeInAddress, static_cast<int>(blockBytes), bytes))
                return {0, TransferStatus::failed};
            return {bytes.size(), TransferStatus::completed};
        }
        void cancelTransfers() override
        {
            if (device_) device_->cancelPipeTransfers();
        }

    private:
        Device* device_;
    };

    // False when the read failed.
    bool cycleOnce()
    {
        if (!device_) return false;
        const std::span<std::uint8_t> buffer(readBuffer_.front().bytes.data(), readBuffer_.size() * blockBytes);
        const bool read = device_->readFromBlockPipeOut(pipeOutAddress, static_cast<int>(blockBytes), buffer);
        if (!read && stopping_.load()) {
            // Cancelled by stop: not a failure of the board, but what it sent may be lost.
            link_.discardIncompletePacket();
            return false;
        }
        reads_.fetch_add(1);
        noteReadOutcome(read);
        if (!read) {
            failedReads_.fetch_add(1);
            link_.discardIncompletePacket();
            if (readFailureStreak_ >= failedReadsBeforeGivingUp) giveUpQueued();
            return false;
        }
        processReadBlocks(readBuffer_);
        if (link_.writeCredit() != 0 && !outgoing_.empty()) link_.write();
        return true;
    }

    void threadReadWrite()
    {
        iris::yieldToCalls(); // a board streaming flat out must leave the server's calls a core
        bool read = false, woken = false;
        while (running_.load()) {
            try {
                std::lock_guard cycle(cycleMutex_);
                // Woken by a packet after a read that worked: it goes out at once, within
                // what is left of that read's credit (the board's room only grows as it
                // drains), rather than after one more read.
                if (woken && link_.writeCredit() != 0) link_.write();
                read = cycleOnce();
            } catch (const std::exception& e) {
                read = false;
                detail::logOkLinkError(std::string("link cycle failed: ") + e.what());
            } catch (...) {
                read = false;
                detail::logOkLinkError("link cycle failed");
            }
            std::unique_lock pause(pauseMutex_);
            // A packet queued meanwhile ends a pause after a read that worked.
            pauseSignal_.wait_for(pause, read ? cyclePause : pauseAfterFailedRead,
                                  [&] { return !running_.load() || (read && packetQueued_); });
            woken = read && packetQueued_;
            packetQueued_ = false;
        }
        {
            std::lock_guard pause(pauseMutex_);
            threadDone_ = true;
        }
        pauseSignal_.notify_all();
    }

    // On the producer's thread, after a packet went into the empty outgoing queue.
    void wake()
    {
        {
            std::lock_guard pause(pauseMutex_);
            packetQueued_ = true;
        }
        pauseSignal_.notify_all();
    }

    // Inside a cycle, so nothing taken off is waiting to be settled.
    void giveUpQueued()
    {
        const std::size_t lost = outgoing_.clear();
        if (lost == 0) return;
        packetsGivenUp_.fetch_add(lost);
        if (!gaveUpInStreak_) {
            gaveUpInStreak_ = true;
            detail::logOkLinkWarning("pipe reads failed " + std::to_string(readFailureStreak_) + " times in a row; " +
                                     std::to_string(lost) + " packets waiting for the board are lost, as are those " +
                                     "queued until reads work again");
        }
    }

    // One line when a run of failed reads starts and one when it ends.
    void noteReadOutcome(bool read)
    {
        if (!read) {
            if (readFailureStreak_++ == 0) detail::logOkLinkWarning("pipe read failed; retrying");
        } else if (readFailureStreak_ > 0) {
            detail::logOkLinkWarning("pipe reads work again after " + std::to_string(readFailureStreak_) +
                                     " failures");
            readFailureStreak_ = 0;
            gaveUpInStreak_ = false;
        }
    }

    Device* const device_;
    PacketQueue& outgoing_;
    PipeEndpoint endpoint_;
    TolvaneReaderWriter link_;
    std::vector<BlockTransfer> readBuffer_;
    std::mutex cycleMutex_;
    std::uint64_t readFailureStreak_ = 0;
    bool gaveUpInStreak_ = false;
    std::atomic<std::uint64_t> reads_{0};
    std::atomic<std::uint64_t> failedReads_{0};
    std::atomic<std::uint64_t> packetsGivenUp_{0};

    std::mutex controlMutex_; // start, stop and the dispatcher
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false}; // stop is cancelling the thread's transfers
    std::mutex pauseMutex_;
    std::condition_variable pauseSignal_;
    bool threadDone_ = true;
    bool packetQueued_ = false; // under pauseMutex_
    std::thread thread_;
};

} // namespace tolvane
