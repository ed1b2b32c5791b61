/*
 * Carries packets both ways between the host's bulk transfers and the FPGA modules. A host write
 * is checked as a whole against the block rules and the credit, then cut into packets that go to
 * their modules. Words for the host collect in a queue, topped up by the sources when it runs low,
 * and a host read packs them into blocks behind a credit word. One mutex guards the queue, the
 * sources, the credit and the statistics, and a condition variable wakes a waiting read when there
 * may be something to answer.
 */
#include "emulation/GpifLink.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace emulation {

namespace {

// Assembles the word from single bytes, least significant first, so neither the buffer's alignment
// nor the machine's byte order matters.
std::uint32_t wordAt(std::span<const std::uint8_t> bytes, std::size_t word)
{
    const std::uint8_t* p = bytes.data() + word * 4;
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void putWord(std::uint8_t* at, std::uint32_t word)
{
    at[0] = static_cast<std::uint8_t>(word);
    at[1] = static_cast<std::uint8_t>(word >> 8);
    at[2] = static_cast<std::uint8_t>(word >> 16);
    at[3] = static_cast<std::uint8_t>(word >> 24);
}

} // namespace

// The length field holds the payload size less one, so 1 to 256 bytes fit in eight bits: 12 bytes
// for module 3 give 0x030B in the low bits before the format is added. The extended format repeats
// the length in bits 16 to 23 and puts the extension above it.
std::uint32_t linkword::header(unsigned moduleId, std::uint32_t format, std::size_t payloadBytes,
                               std::uint8_t extension)
{
    if (payloadBytes < 1 || payloadBytes > 256)
        throw std::invalid_argument("a link packet carries 1 to 256 payload bytes, not " +
                                    std::to_string(payloadBytes));
    if (moduleId >= ModuleCount) throw std::invalid_argument("module id must be below 64: " + std::to_string(moduleId));
    const auto length = static_cast<std::uint32_t>(payloadBytes - 1);
    std::uint32_t word = length | (moduleId << 8) | (format & 0xC000);
    if ((format & 0xC000) == ExtendedFormat) word |= length << 16 | static_cast<std::uint32_t>(extension) << 24;
    return word;
}

// The table has an entry for each possible id from the start, so a module id below ModuleCount
// indexes it directly.
GpifLink::GpifLink() : modules_(linkword::ModuleCount) {}

void GpifLink::setModule(unsigned moduleId, std::shared_ptr<FpgaModule> module)
{
    if (moduleId >= linkword::ModuleCount)
        throw std::invalid_argument("module id must be below 64: " + std::to_string(moduleId));
    // Declared before the lock guard and so destroyed after it: swapping the two lines would run
    // the old module's destructor with the mutex held.
    std::shared_ptr<FpgaModule> previous;
    std::lock_guard lock(mutex_);
    previous = std::exchange(modules_[moduleId], std::move(module));
    // The module it replaces may go with the lock released: a chip stops its script then.
}

std::shared_ptr<FpgaModule> GpifLink::module(unsigned moduleId) const
{
    std::lock_guard lock(mutex_);
    return moduleId < modules_.size() ? modules_[moduleId] : nullptr;
}

void GpifLink::sendToHost(unsigned moduleId, std::uint32_t format, std::span<const std::uint8_t> payload,
                          std::uint8_t extension)
{
    // The header is built first because it checks the arguments; if it throws, nothing has been
    // queued.
    const std::uint32_t head = linkword::header(moduleId, format, payload.size(), extension);
    std::lock_guard lock(mutex_);
    queue_.push_back(head);
    // Bytes fill each word from the low end and the last word is padded with zeros, so a payload
    // of 5 bytes takes two words after the header.
    for (std::size_t i = 0; i < payload.size(); i += 4) {
        std::uint32_t word = 0;
        for (std::size_t b = 0; b < 4 && i + b < payload.size(); ++b)
            word |= static_cast<std::uint32_t>(payload[i + b]) << (8 * b);
        queue_.push_back(word);
    }
    ++statistics_.packetsToHost;
    changed_.notify_all();
}

void GpifLink::sendWordsToHost(std::span<const std::uint32_t> words)
{
    std::lock_guard lock(mutex_);
    queue_.insert(queue_.end(), words.begin(), words.end());
    changed_.notify_all();
}

GpifLink::SourceId GpifLink::addSource(Source source)
{
    std::lock_guard lock(mutex_);
    const SourceId id = nextSourceId_++;
    // An empty source is not stored but still uses up an id, and removing that id later finds
    // nothing and does no harm.
    if (source) sources_.push_back({id, std::move(source)});
    changed_.notify_all();
    return id;
}

void GpifLink::removeSource(SourceId id)
{
    std::lock_guard lock(mutex_);
    std::erase_if(sources_, [id](const Feed& feed) { return feed.id == id; });
}

void GpifLink::setSource(Source source)
{
    std::lock_guard lock(mutex_);
    sources_.clear();
    if (source) sources_.push_back({nextSourceId_++, std::move(source)});
    changed_.notify_all();
}

std::size_t GpifLink::sourceCount() const
{
    std::lock_guard lock(mutex_);
    return sources_.size();
}

std::size_t GpifLink::wordsQueuedToHost() const
{
    std::lock_guard lock(mutex_);
    return queue_.size() - queueHead_;
}

void GpifLink::setCreditWords(std::uint32_t words)
{
    std::lock_guard lock(mutex_);
    creditWords_ = words;
    changed_.notify_all();
}

void GpifLink::setIdleInterval(std::chrono::microseconds interval)
{
    std::lock_guard lock(mutex_);
    // A negative interval counts as zero.
    idleInterval_ = std::max(interval, std::chrono::microseconds(0));
    changed_.notify_all();
}

GpifLink::Statistics GpifLink::statistics() const
{
    std::lock_guard lock(mutex_);
    return statistics_;
}

void GpifLink::dropCutPacket()
{
    std::lock_guard lock(mutex_);
    // If 20 words of a 65-word packet have gone out, packetLeft_ is 45 and that many are skipped,
    // but never more than the queue holds.
    const std::size_t drop = std::min(packetLeft_, queue_.size() - queueHead_);
    queueHead_ += drop;
    packetLeft_ = 0;
}

void GpifLink::newSession()
{
    // This takes the mutex itself, so it has to finish before the lock below; calling it with the
    // lock held would lock a non-recursive mutex twice.
    dropCutPacket();
    std::lock_guard lock(mutex_);
    // With nothing announced, a host write is refused until a read has delivered the credit.
    // Unless the credit is set to 0, it now differs from announced_, so the next read returns at
    // once.
    announced_ = 0;
    spent_ = 0;
    changed_.notify_all();
}

void GpifLink::wake()
{
    std::lock_guard lock(mutex_);
    changed_.notify_all();
}

// The caller holds mutex_.
bool GpifLink::refuse(std::string why)
{
    ++statistics_.refusedWrites;
    statistics_.lastRefusal = std::move(why);
    return false;
}

// Works in two phases. Under the lock it checks the whole write and finds the modules; only then,
// with the lock released, does it deliver. A refused write therefore reaches no module and spends
// no credit, even if its first packets were well formed.
int GpifLink::hostWrite(std::span<const std::uint8_t> bytes, const TransferScope&)
{
    struct Delivery {
        std::uint32_t header;
        std::size_t offset; // of the payload, in bytes
        std::shared_ptr<FpgaModule> module;
    };
    std::vector<Delivery> deliveries;
    {
        std::lock_guard lock(mutex_);
        const auto fail = [&](std::string why) {
            refuse(std::move(why));
            return usb::TransferFailed;
        };
        if (bytes.empty() || bytes.size() % BlockBytes != 0)
            return fail("a write of " + std::to_string(bytes.size()) + " bytes is not a whole number of blocks");
        if (bytes.size() > MaxWriteBlocks * BlockBytes)
            return fail("a write of " + std::to_string(bytes.size() / BlockBytes) + " blocks is more than 16");
        const std::size_t words = bytes.size() / 4;
        std::size_t used = 0;
        while (used < words) {
            const std::uint32_t head = wordAt(bytes, used);
            // A zero word where a header is due ends the packets; the rest must be padding, which
            // is checked further down.
            if (head == 0) break;
            const std::size_t length = linkword::packetWords(head);
            if (used + length > words) return fail("a packet at word " + std::to_string(used) + " runs past the write");
            deliveries.push_back({head, (used + 1) * 4, nullptr});
            used += length;
        }
        if (used == 0) return fail("a write without packets");
        // The comparison keeps the unsigned difference from wrapping. With 4096 words announced
        // and 300 spent since the last read, 3796 remain.
        const std::uint32_t credit = announced_ > spent_ ? announced_ - spent_ : 0;
        if (used > credit)
            return fail("a write of " + std::to_string(used) + " words with a credit of " + std::to_string(credit));
        // The write must use the fewest blocks that hold its packets: 300 words are 1200 bytes and
        // need exactly two blocks, so three are refused.
        if (bytes.size() != (used * 4 + BlockBytes - 1) / BlockBytes * BlockBytes)
            return fail("a write of " + std::to_string(bytes.size() / BlockBytes) + " blocks for " +
                        std::to_string(used) + " words");
        if (std::any_of(bytes.begin() + static_cast<std::ptrdiff_t>(used * 4), bytes.end(),
                        [](std::uint8_t b) { return b != 0; }))
            return fail("padding after the last packet is not zero");
        spent_ += static_cast<std::uint32_t>(used);
        ++statistics_.writes;
        for (auto& delivery : deliveries) {
            // The shared pointer keeps the module alive until its delivery, even if setModule()
            // replaces it meanwhile.
            delivery.module = modules_[linkword::moduleId(delivery.header)];
            ++statistics_.packetsFromHost;
            if (!delivery.module) ++statistics_.unroutedPackets;
        }
        // The FPGA takes the words at once: the next block announces the whole room again.
        changed_.notify_all();
    }
    // The modules run without the mutex because they may answer through sendToHost(), which locks
    // it. A module that throws is counted, the remaining packets are still delivered, and the host
    // sees a complete write.
    for (const auto& delivery : deliveries) {
        if (!delivery.module) continue;
        try {
            delivery.module->receive(delivery.header,
                                     bytes.subspan(delivery.offset, linkword::payloadBytes(delivery.header)), *this);
        } catch (const std::exception& e) {
            std::lock_guard lock(mutex_);
            ++statistics_.moduleErrors;
            statistics_.lastModuleError = e.what();
        }
    }
    return static_cast<int>(bytes.size());
}

// The caller holds mutex_. The result may be above or below the number wanted, so callers clip it
// themselves.
std::size_t GpifLink::available(std::size_t wanted)
{
    std::size_t have = queue_.size() - queueHead_;
    if (have < wanted && !sources_.empty() && queueHead_ > 0) {
        // Few words are left: move them to the front before the sources append.
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(queueHead_));
        queueHead_ = 0;
    }
    // Round after round, each source in turn, until the words suffice or a whole round
    // brings none.
    std::size_t idle = 0;
    while (have < wanted && !sources_.empty() && idle < sources_.size()) {
        if (nextFeed_ >= sources_.size()) nextFeed_ = 0;
        // The source runs with the mutex held and appends straight to the queue, so it must not
        // call the link's locking methods.
        if (!sources_[nextFeed_].source(queue_)) {
            // The next source slides into this index, so nextFeed_ stays as it is; the check at
            // the top of the loop wraps it if the last one went.
            sources_.erase(sources_.begin() + static_cast<std::ptrdiff_t>(nextFeed_));
            continue;
        }
        ++nextFeed_;
        const std::size_t now = queue_.size() - queueHead_;
        // Only fruitless calls in a row count: with two sources, one that keeps adding words keeps
        // the loop going.
        idle = now == have ? idle + 1 : 0;
        have = now;
    }
    return have;
}

// The caller holds mutex_ and asks for no more words than available() reported.
void GpifLink::takeWords(std::uint8_t* into, std::size_t n)
{
    if (n == 0) return; // an empty queue may have no storage at all
    const std::uint32_t* words = queue_.data() + queueHead_;
    if constexpr (std::endian::native == std::endian::little) std::memcpy(into, words, n * 4);
    else
        for (std::size_t i = 0; i < n; ++i) putWord(into + i * 4, words[i]);
    // Follow the packets, so that a new host never starts in the middle of one.
    for (std::size_t i = 0; i < n;) {
        // A zero word counts as a packet of its own. For a 65-word packet with room for only 10
        // words, packetLeft_ ends at 55, and the next call goes on from there instead of taking
        // payload for a header.
        if (packetLeft_ == 0) packetLeft_ = words[i] == 0 ? 1 : linkword::packetWords(words[i]);
        const std::size_t step = std::min(packetLeft_, n - i);
        packetLeft_ -= step;
        i += step;
    }
    queueHead_ += n;
    if (queueHead_ == queue_.size()) {
        queue_.clear();
        queueHead_ = 0;
    } else if (sources_.empty() && queueHead_ >= 65536 && queueHead_ * 4 >= queue_.size() * 3) {
        // A queue that never empties: the words sent are dropped now and then, moving
        // at most a third as many words as went out. With a source this happens in
        // available(), just before the source appends.
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(queueHead_));
        queueHead_ = 0;
    }
}

int GpifLink::hostRead(std::span<std::uint8_t> buffer, const TransferScope& scope)
{
    const std::size_t blocks = buffer.size() / BlockBytes;
    if (blocks == 0) return usb::TransferFailed; // a block would overflow the buffer
    std::unique_lock lock(mutex_);
    const auto idleSince = TransferScope::Clock::now();
    for (;;) {
        if (scope.interrupted()) return scope.endResult();
        // A read has something to say if words are ready, if the credit was changed, or if the
        // host has used some of it and needs to hear of the room again.
        if (available(1) > 0 || announced_ != creditWords_ || spent_ > 0) break;
        const auto now = TransferScope::Clock::now();
        auto until = scope.deadline();
        if (idleInterval_.count() > 0) {
            if (now >= idleSince + idleInterval_) break;
            until = std::min(until, idleSince + idleInterval_);
        }
        if (now >= scope.deadline()) return usb::TransferTimedOut;
        // A wake-up proves nothing by itself; the loop tests everything again. The wait ends at
        // the idle limit or the deadline, whichever comes first.
        changed_.wait_until(lock, until);
    }
    std::size_t filled = 0;
    // The first block is built even without words, since it carries the credit; further blocks
    // need data. For 300 queued words the first block takes 255 and the second 45, the rest of it
    // being zeroed.
    while (filled < blocks) {
        const std::size_t ready = available(BlockWords - 1);
        if (filled > 0 && ready == 0) break;
        const std::size_t n = std::min(ready, BlockWords - 1);
        std::uint8_t* block = buffer.data() + filled * BlockBytes;
        putWord(block, creditWords_);
        takeWords(block + 4, n);
        std::memset(block + 4 + n * 4, 0, (BlockWords - 1 - n) * 4);
        ++filled;
    }
    // The host now knows the full room, so its spending starts again from zero.
    announced_ = creditWords_;
    spent_ = 0;
    ++statistics_.reads;
    statistics_.blocksToHost += filled;
    return static_cast<int>(filled * BlockBytes);
}

} // namespace emulation
