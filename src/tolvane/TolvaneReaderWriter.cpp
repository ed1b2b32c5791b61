#include "tolvane/TolvaneReaderWriter.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "process/Threads.hpp"
#include "iris/Scheduling.hpp"
#include "kestrum/base/Log.hpp"
#include "tolvane/Tolvane.hpp"

namespace tolvane {

namespace {

log4cpp::Category& logger() { return kestrum::classLogger("tolvane::TolvaneReaderWriter"); }

std::uint32_t wordAt(const std::uint8_t* bytes)
{
    std::uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// A packet's n words (2 to 65) from a read into its buffer. Most packets of a stream
// are small: copied in 8- and 16-byte moves rather than a string copy, whose start-up
// costs more than the copy of a short packet; large ones as a whole.
void copyPacketWords(std::uint8_t* to, const std::uint8_t* from, std::size_t n)
{
    const std::size_t bytes = n * 4;
    if (bytes <= 16) {
        std::uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + bytes - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + bytes - 8, &tail, 8);
        return;
    }
    if (bytes > 64) {
        std::memcpy(to, from, bytes);
        return;
    }
    std::uint64_t last[2];
    std::memcpy(last, from + bytes - 16, 16);
    for (std::size_t at = 0; at + 16 < bytes; at += 16) {
        std::uint64_t part[2];
        std::memcpy(part, from + at, 16);
        std::memcpy(to + at, part, 16);
    }
    std::memcpy(to + bytes - 16, last, 16);
}

[[gnu::noinline, gnu::cold]] void handlerFailed(const char* what)
{
    if (what) logger().error("packet handler failed: %s", what);
    else logger().error("packet handler failed");
}

// A complete packet to its module (to the hub's incoming queue without a dispatcher),
// counted as taken or dropped. Inlined into the parse of a read: it runs per packet.
[[gnu::always_inline]] inline void deliverPacket(PacketBufferPtr packet, const PacketDispatcher::Batch* dispatch,
                                                 PacketQueue& incoming, LinkStatistics& statistics)
{
    if (!dispatch) {
        incoming.enqueue(std::move(packet));
        statistics.packetsReceived += 1;
        return;
    }
    bool taken = false;
    const std::uint64_t bytes = packet->count; // the header's length: the packet is gone once dispatched
    try {
        taken = dispatch->dispatch(std::move(packet));
    } catch (const std::exception& e) {
        handlerFailed(e.what());
    } catch (...) {
        handlerFailed(nullptr);
    }
    if (taken) {
        statistics.packetsReceived += 1;
    } else {
        statistics.packetsDropped += 1;
        statistics.bytesDropped += bytes;
    }
}

// A failing endpoint (a board unplugged) fails at once: the thread waits this long
// before its next cycle instead of spinning.
constexpr std::chrono::milliseconds pauseAfterFailedRead{10};

} // namespace

LinkStatistics& LinkStatistics::operator+=(const LinkStatistics& other)
{
    reads += other.reads;
    failedReads += other.failedReads;
    blocksReceived += other.blocksReceived;
    packetsReceived += other.packetsReceived;
    packetsDropped += other.packetsDropped;
    bytesDropped += other.bytesDropped;
    incompletePackets += other.incompletePackets;
    incompleteBytes += other.incompleteBytes;
    partialBlocks += other.partialBlocks;
    creditsClamped += other.creditsClamped;
    writes += other.writes;
    failedWrites += other.failedWrites;
    packetsSent += other.packetsSent;
    packetsLost += other.packetsLost;
    bytesSent += other.bytesSent;
    outgoingDropped += other.outgoingDropped;
    return *this;
}

namespace {
LinkGeometry checkedGeometry(LinkGeometry geometry)
{
    const auto valid = [](std::size_t blocks) {
        return blocks >= 1 && blocks <= TolvaneReaderWriter::maxGeometryBlocks;
    };
    if (!valid(geometry.readBlocks) || !valid(geometry.maxWriteBlocks))
        throw std::invalid_argument("a link reads and writes 1 to " +
                                    std::to_string(TolvaneReaderWriter::maxGeometryBlocks) + " blocks at a time, not " +
                                    std::to_string(geometry.readBlocks) + " and " +
                                    std::to_string(geometry.maxWriteBlocks));
    return geometry;
}
} // namespace

TolvaneReaderWriter::TolvaneReaderWriter(TolvaneEndpoint& endpoint, PacketQueue& outgoing, PacketQueue& incoming,
                                         LinkGeometry geometry)
    : endpoint_(endpoint), geometry_(checkedGeometry(geometry)),
      creditLimit_(static_cast<std::uint32_t>(geometry_.maxWriteBlocks * blockWords)), outgoing_(outgoing),
      incoming_(incoming), dispatcher_(std::make_shared<PacketDispatcher>()),
      readBlocks_(geometry_.readBlocks * blockBytes), writeBuffer_(geometry_.maxWriteBlocks * blockWords)
{
}

TolvaneReaderWriter::~TolvaneReaderWriter()
{
    stop();
    std::lock_guard cycle(cycleMutex_);
    currentPacket_.reset();
    spareBuffers_.clear();
    std::lock_guard lock(dispatchMutex_);
    dispatcher_.reset();
}

void TolvaneReaderWriter::start()
{
    std::lock_guard control(controlMutex_);
    if (running_.load()) return;
    if (thread_.joinable()) thread_.join();
    running_.store(true);
    {
        std::lock_guard pause(pauseMutex_);
        threadDone_ = false;
    }
    // From now on the thread settles what it takes off, and senders may wait for it: a
    // read and a write at most, each ending at its time-out, and a margin.
    outgoing_.watchDelivery(true, 3 * transferTimeout());
    try {
        thread_ = threads::start(&TolvaneReaderWriter::threadReadWrite, this);
    } catch (...) {
        running_.store(false);
        outgoing_.watchDelivery(false);
        std::lock_guard pause(pauseMutex_);
        threadDone_ = true;
        throw;
    }
}

void TolvaneReaderWriter::stop()
{
    std::lock_guard control(controlMutex_);
    running_.store(false);
    // Senders still waiting learn that their packets are not going out now.
    outgoing_.watchDelivery(false);
    std::unique_lock pause(pauseMutex_);
    pauseSignal_.notify_all();
    if (!thread_.joinable()) return;
    // A cancel can reach the endpoint just before the thread begins its next read;
    // cancelling again until the thread has ended makes stop prompt all the same.
    while (!threadDone_) {
        pause.unlock();
        endpoint_.cancelTransfers();
        pause.lock();
        pauseSignal_.wait_for(pause, std::chrono::milliseconds(10), [this] { return threadDone_; });
    }
    pause.unlock();
    thread_.join();
}

void TolvaneReaderWriter::threadReadWrite()
{
    iris::yieldToCalls(); // a board streaming flat out must leave the server's calls a core
    while (running_.load()) {
        bool readFailed = false;
        try {
            std::lock_guard lock(cycleMutex_);
            readFailed = !cycle();
        } catch (const std::exception& e) {
            logger().error("link cycle failed: %s", e.what());
            readFailed = true;
        } catch (...) {
            logger().error("link cycle failed");
            readFailed = true;
        }
        if (readFailed) {
            std::unique_lock pause(pauseMutex_);
            pauseSignal_.wait_for(pause, pauseAfterFailedRead, [this] { return !running_.load(); });
        }
    }
    {
        std::lock_guard pause(pauseMutex_);
        threadDone_ = true;
    }
    pauseSignal_.notify_all();
}

void TolvaneReaderWriter::singleShotReadWrite()
{
    std::lock_guard lock(cycleMutex_);
    cycle();
}

bool TolvaneReaderWriter::cycle()
{
    const bool readOk = readAndProcess();
    if (writeCredit_.load(std::memory_order_relaxed) != 0 && !outgoing_.empty()) writeQueued();
    return readOk;
}

bool TolvaneReaderWriter::readAndProcess()
{
    ReadBlock& block = readBlocks_.take();
    // However the parse ends, the views it handed out are counted, and a block that none
    // holds is the link's again.
    struct Publish {
        ReadBlockRing& ring;
        ReadBlock& block;
        std::uint32_t& views;
        ~Publish() { ring.publish(block, std::exchange(views, 0)); }
    } publish{readBlocks_, block, views_};
    const std::span<std::uint8_t> buffer(block.data(), readBlocks_.blockBytes());
    const TransferResult result = endpoint_.readTolvaneEndpoint(buffer, transferTimeout());
    cycleStatistics_.reads += 1;

    bool failed = result.status == TransferStatus::failed;
    std::size_t arrived = result.bytes;
    if (arrived > buffer.size()) {
        logger().error("endpoint reported %zu bytes read into a buffer of %zu; nothing of it is used", arrived,
                       buffer.size());
        failed = true;
        arrived = 0;
    }
    if (failed) cycleStatistics_.failedReads += 1;
    noteReadOutcome(failed);

    try {
        // A read that brought less than half of what it asked for is a board with little to
        // send: its few packets are copied, so that none holds a block for itself.
        const bool viewed = 2 * arrived >= buffer.size() && readBlocks_.mayView();
        std::lock_guard lock(dispatchMutex_);
        processBlocks(buffer.first(arrived), viewed ? &block : nullptr);
    } catch (...) {
        addStatistics(std::exchange(cycleStatistics_, {}));
        throw;
    }
    // A packet still open after a read that ended early, having brought some blocks but
    // not all it asked for, will not be completed by the board: it is dropped, and the
    // next read starts on a header. A read that brought nothing changes nothing.
    if (pendingWords_ > 0 && arrived > 0 && (failed || arrived < buffer.size())) dropIncompletePacket();
    addStatistics(std::exchange(cycleStatistics_, {}));
    return !failed;
}

void TolvaneReaderWriter::processReadBlocks(std::span<const std::uint8_t> bytes)
{
    std::lock_guard cycle(cycleMutex_);
    {
        std::lock_guard lock(dispatchMutex_);
        processBlocks(bytes);
    }
    addStatistics(std::exchange(cycleStatistics_, {}));
}

void TolvaneReaderWriter::processBlocks(std::span<const std::uint8_t> bytes, ReadBlock* viewed)
{
    const std::size_t blocks = bytes.size() / blockBytes;
    if (bytes.size() % blockBytes != 0) cycleStatistics_.partialBlocks += 1;
    if (blocks == 0) return;
    // One hold of the dispatcher's lock for the whole read, not one per packet.
    std::optional<PacketDispatcher::Batch> batch;
    if (dispatcher_) batch.emplace(*dispatcher_, staging_);
    const PacketDispatcher::Batch* const dispatch = batch ? &*batch : nullptr;
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::uint8_t* block = bytes.data() + b * blockBytes;
        cycleStatistics_.blocksReceived += 1;
        takeCredit(wordAt(block));
        std::size_t i = 1;
        if (pendingWords_ > 0) {
            const std::size_t n = pendingWords_;
            copyToCurrentPacket(block + i * 4, n);
            pendingWords_ = 0;
            dispatchCurrentPacket(dispatch);
            i += n;
        }
        while (i < blockWords) {
            const std::uint32_t header = wordAt(block + i * 4);
            if (header == 0) break;
            const std::size_t d = (header & 0xFF) / 4 + 2;
            if (d <= blockWords - i && viewed && dispatch && dispatch->takesViews(header)) {
                // Whole in this block, for a streaming inbox: a view of the read's own bytes.
                ++views_; // counted first: a view let go at once is one of them
                dispatch->dispatchView(ReceivedPacket::viewOf(*viewed, block + i * 4));
                cycleStatistics_.packetsReceived += 1;
                i += d;
                continue;
            }
            PacketBufferPtr packet = takeBuffer();
            // The next buffer comes back from the consumer's core: fetched while this one fills.
            if (!spareBuffers_.empty()) __builtin_prefetch(spareBuffers_.back().get(), 1);
            if (d <= blockWords - i) {
                // Whole in this block, as most are: straight from the read into its buffer.
                copyPacketWords(packet->wire(), block + i * 4, d);
                packet->count = (header & 0xFF) + 1;
                deliverPacket(std::move(packet), dispatch, incoming_, cycleStatistics_);
                i += d;
                continue;
            }
            currentPacket_ = std::move(packet);
            cursor_ = 0;
            copyToCurrentPacket(block + i * 4, blockWords - i);
            pendingWords_ = static_cast<std::uint32_t>(d - (blockWords - i));
            break;
        }
    }
}

std::size_t TolvaneReaderWriter::copyToCurrentPacket(const std::uint8_t* words, std::size_t n)
{
    std::memcpy(currentPacket_->wire() + cursor_ * 4, words, n * 4);
    cursor_ += n;
    return n;
}

void TolvaneReaderWriter::dispatchCurrentPacket(const PacketDispatcher::Batch* dispatch)
{
    currentPacket_->count = (currentPacket_->header & 0xFF) + 1;
    cursor_ = 0;
    deliver(std::move(currentPacket_), dispatch);
}

void TolvaneReaderWriter::deliver(PacketBufferPtr packet, const PacketDispatcher::Batch* dispatch)
{
    deliverPacket(std::move(packet), dispatch, incoming_, cycleStatistics_);
}

void TolvaneReaderWriter::refillBuffers()
{
    // Dozens under one hold of the pool's lock; few enough that the buffers in use stay in
    // the cache when packets are large.
    constexpr std::size_t refill = 64;
    Tolvane::getEmptyPacketBuffers(spareBuffers_, refill);
}

bool TolvaneReaderWriter::discardIncompletePacket()
{
    std::lock_guard lock(cycleMutex_);
    if (!currentPacket_ && pendingWords_ == 0) return false;
    dropIncompletePacket();
    addStatistics(std::exchange(cycleStatistics_, {}));
    return true;
}

void TolvaneReaderWriter::dropIncompletePacket()
{
    if (currentPacket_) cycleStatistics_.incompleteBytes += (currentPacket_->header & 0xFF) + 1;
    currentPacket_.reset();
    cursor_ = 0;
    pendingWords_ = 0;
    cycleStatistics_.incompletePackets += 1;
}

void TolvaneReaderWriter::takeCredit(std::uint32_t word)
{
    if (word > creditLimit_) {
        cycleStatistics_.creditsClamped += 1;
        word = creditLimit_;
    }
    writeCredit_.store(word, std::memory_order_relaxed);
}

void TolvaneReaderWriter::write()
{
    std::lock_guard lock(cycleMutex_);
    writeQueued();
}

void TolvaneReaderWriter::writeQueued()
{
    std::uint32_t credit = writeCredit_.load(std::memory_order_relaxed);
    if (credit == 0) return;
    const std::size_t blocks = std::min<std::size_t>((credit + blockWords - 1) / blockWords, geometry_.maxWriteBlocks);
    const std::size_t limit = blocks * blockWords;
    std::uint32_t* out = writeBuffer_.data();
    std::size_t used = 0;
    std::uint64_t packets = 0;
    LinkStatistics delta;
    // What was taken off, in order, for the queue's delivery report: runs of packets
    // dropped unsent (false) and of packets in this write (true).
    std::vector<std::pair<std::uint64_t, bool>> taken;
    const auto note = [&taken](bool written) {
        if (!taken.empty() && taken.back().second == written) ++taken.back().first;
        else taken.emplace_back(1, written);
    };

    for (;;) {
        std::size_t d = 0;
        auto next = outgoing_.dequeueIf([&](const PacketBuffer& packet) {
            if (packet.count == 0 || packet.count > maxPayloadBytes) return true; // taken off unsent
            d = packet.wireWords();
            return d <= credit && used + d <= limit;
        });
        if (!next) break;
        PacketBuffer& packet = **next;
        if (packet.count == 0 || packet.count > maxPayloadBytes) {
            delta.outgoingDropped += 1;
            note(false);
            continue;
        }
        note(true);
        // The header's length must agree with the words sent, or the FPGA loses the
        // framing of the whole transfer.
        packet.prepToSend();
        std::memcpy(out + used, packet.wire(), d * 4);
        used += d;
        credit -= static_cast<std::uint32_t>(d);
        ++packets;
    }
    writeCredit_.store(credit, std::memory_order_relaxed);

    bool writeFailed = false;
    if (used > 0) {
        const std::size_t bytes = (used * 4 + blockBytes - 1) / blockBytes * blockBytes;
        std::fill(out + used, out + bytes / 4, 0u);
        TransferResult result;
        try {
            result = endpoint_.writeTolvaneEndpoint(
                std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(out), bytes), transferTimeout());
        } catch (...) {
            for (const auto& run : taken) outgoing_.settle(run.first, false);
            throw;
        }
        const bool failed = result.status != TransferStatus::completed || result.bytes != bytes;
        delta.writes += 1;
        if (failed) {
            delta.failedWrites += 1;
            delta.packetsLost += packets;
        } else {
            delta.packetsSent += packets;
            delta.bytesSent += bytes;
        }
        noteWriteOutcome(failed, bytes, result);
        writeFailed = failed;
    }
    addStatistics(delta);
    for (const auto& [n, written] : taken) outgoing_.settle(n, written && !writeFailed);
}

std::shared_ptr<PacketDispatcher> TolvaneReaderWriter::getPacketDispatcher() const
{
    std::lock_guard lock(dispatchMutex_);
    return dispatcher_;
}

bool TolvaneReaderWriter::setPacketDispatcher(std::shared_ptr<PacketDispatcher> dispatcher)
{
    std::lock_guard control(controlMutex_);
    if (running_.load()) return false;
    std::lock_guard lock(dispatchMutex_);
    dispatcher_ = std::move(dispatcher);
    return true;
}

std::uint32_t TolvaneReaderWriter::writeCredit() const { return writeCredit_.load(std::memory_order_relaxed); }

LinkStatistics TolvaneReaderWriter::statistics() const
{
    LinkStatistics figures;
    {
        std::lock_guard lock(statisticsMutex_);
        figures = statistics_;
    }
    // What writers that gave up took back never goes out either.
    figures.packetsLost += outgoing_.withdrawnPackets();
    return figures;
}

void TolvaneReaderWriter::addStatistics(const LinkStatistics& delta)
{
    std::lock_guard lock(statisticsMutex_);
    statistics_ += delta;
}

// One line when a run of failures starts and one when it ends, not one per cycle.
void TolvaneReaderWriter::noteReadOutcome(bool failed)
{
    if (failed) {
        if (readFailureStreak_++ == 0) logger().warn("link read failed; retrying");
    } else if (readFailureStreak_ > 0) {
        logger().warn("link reads work again after %llu failures", static_cast<unsigned long long>(readFailureStreak_));
        readFailureStreak_ = 0;
    }
}

void TolvaneReaderWriter::noteWriteOutcome(bool failed, std::size_t bytes, const TransferResult& result)
{
    if (failed) {
        if (writeFailureStreak_++ == 0)
            logger().warn("link write of %zu bytes failed (%zu taken); its packets are lost", bytes, result.bytes);
    } else if (writeFailureStreak_ > 0) {
        logger().warn("link writes work again after %llu failures",
                      static_cast<unsigned long long>(writeFailureStreak_));
        writeFailureStreak_ = 0;
    }
}

} // namespace tolvane
