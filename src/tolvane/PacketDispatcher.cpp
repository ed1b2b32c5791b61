/*
 * Routes packets by the module id and format in their header, either to a handler called in place
 * or to a queue. Setters change an entry under the exclusive lock, while dispatch and Batch read
 * the table under the shared one. A Batch remembers each route it has looked up and stages
 * queue-bound packets per queue; a group is handed over when it reaches 256 packets, and flush
 * hands over the remainder when the batch is destroyed.
 */
#include "tolvane/PacketDispatcher.hpp"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

namespace tolvane {

PacketDispatcher::PacketDispatcher()
{
    // rawSet and extendedSet stay false, so dispatchLocked refuses packets for these entries
    // without calling the default; the getters do return it.
    for (auto& entry : table_) entry.handlers = {&defaultPktFunc, &defaultPktFunc};
}

void PacketDispatcher::checkModuleId(std::uint8_t moduleId)
{
    if (moduleId >= MaxModules)
        throw std::out_of_range("moduleId is out of range. Module id " + std::to_string(moduleId) + ", table of " +
                                std::to_string(MaxModules) + " modules");
}

namespace {
void checkHandler(const PacketDispatcher::Handler& f)
{
    if (!f) throw std::invalid_argument("Argument f must be a valid function.");
}
} // namespace

void PacketDispatcher::setDispatchEntryEv32(std::uint8_t moduleId, Handler f)
{
    // Both checks come before the lock and any write, so a call that throws leaves the entry as it
    // was.
    checkModuleId(moduleId);
    checkHandler(f);
    std::unique_lock lock(mutex_);
    table_[moduleId].handlers.raw = std::move(f);
    table_[moduleId].rawSet = true;
    // A Batch looks at the queue pointers before the handler, so one left here would keep sending
    // packets to the old queue.
    table_[moduleId].rawQueue = nullptr;
    table_[moduleId].rawReceived = nullptr;
}

void PacketDispatcher::setDispatchEntryRaw(std::uint8_t moduleId, Handler f)
{
    checkModuleId(moduleId);
    checkHandler(f);
    std::unique_lock lock(mutex_);
    table_[moduleId].handlers.extended = std::move(f);
    table_[moduleId].extendedSet = true;
    table_[moduleId].extendedQueue = nullptr;
    table_[moduleId].extendedReceived = nullptr;
}

void PacketDispatcher::setDispatchQueue(std::uint8_t moduleId, PacketQueue& queue)
{
    checkModuleId(moduleId);
    auto enqueue = [&queue](PacketBufferPtr packet) { queue.enqueue(std::move(packet)); };
    std::unique_lock lock(mutex_);
    Entry& entry = table_[moduleId];
    // Used by dispatch outside a Batch and by the getters; a Batch goes by the pointers below and
    // bypasses the lambda.
    entry.handlers = {enqueue, enqueue};
    entry.rawSet = entry.extendedSet = true;
    entry.rawQueue = entry.extendedQueue = &queue;
    // lookUp asks for a received queue first, so a pointer left from an earlier call would win
    // over the queue set here.
    entry.rawReceived = entry.extendedReceived = nullptr;
}

void PacketDispatcher::setDispatchQueue(std::uint8_t moduleId, ReceivedQueue& queue)
{
    checkModuleId(moduleId);
    auto enqueue = [&queue](PacketBufferPtr packet) { queue.enqueue(std::move(packet)); };
    std::unique_lock lock(mutex_);
    Entry& entry = table_[moduleId];
    entry.handlers = {enqueue, enqueue};
    entry.rawSet = entry.extendedSet = true;
    entry.rawQueue = entry.extendedQueue = nullptr;
    entry.rawReceived = entry.extendedReceived = &queue;
}

PacketQueue* PacketDispatcher::queueOf(std::uint32_t header) const
{
    const auto moduleId = static_cast<std::uint8_t>((header >> 8) & 0x3F);
    // Six bits reach 63 but the table ends at 48, so ids 49 to 63 must stop before the indexing.
    if (moduleId >= MaxModules) return nullptr;
    const auto format = static_cast<PktFmt>(header & formatMask);
    if (format == PktFmt::raw) return table_[moduleId].rawQueue;
    if (format == PktFmt::extended) return table_[moduleId].extendedQueue;
    return nullptr;
}

ReceivedQueue* PacketDispatcher::receivedQueueOf(std::uint32_t header) const
{
    const auto moduleId = static_cast<std::uint8_t>((header >> 8) & 0x3F);
    if (moduleId >= MaxModules) return nullptr;
    const auto format = static_cast<PktFmt>(header & formatMask);
    if (format == PktFmt::raw) return table_[moduleId].rawReceived;
    if (format == PktFmt::extended) return table_[moduleId].extendedReceived;
    return nullptr;
}

// Finds the group already staged for the header's queue or claims the next one, then notes it in
// routes_. Groups are matched by queue, not by route, so both formats of a module, or two modules
// sharing a queue, land in one group and keep their order.
std::uint8_t PacketDispatcher::Batch::lookUp(std::uint32_t header) const
{
    const std::uint8_t route = routeOf(header);
    // The table cannot change while the batch holds its lock.
    if (ReceivedQueue* received = dispatcher_.receivedQueueOf(header)) {
        auto& entries = staging_.received_;
        const auto end = entries.begin() + static_cast<std::ptrdiff_t>(usedReceived_);
        // Searches just the entries this batch has claimed; those beyond are left over from
        // earlier batches and their queue is null.
        auto staged = std::find_if(entries.begin(), end, [&](const StagedReceived& s) { return s.queue == received; });
        if (staged == end) {
            // An entry of an earlier batch keeps its room; a new one gets a group's.
            if (usedReceived_ == entries.size()) {
                entries.emplace_back();
                entries.back().packets.reserve(group);
            }
            staged = entries.begin() + static_cast<std::ptrdiff_t>(usedReceived_++);
            staged->queue = received;
        }
        // At most two formats of 49 modules: the indices stay below handlerRoute.
        return routes_[route] = static_cast<std::uint8_t>(receivedRoute + (staged - entries.begin()));
    }
    PacketQueue* queue = dispatcher_.queueOf(header);
    // Also covers packets that nothing takes: dispatchLocked refuses them later.
    if (!queue) return routes_[route] = handlerRoute;
    auto& entries = staging_.staged_;
    const auto end = entries.begin() + static_cast<std::ptrdiff_t>(used_);
    auto staged = std::find_if(entries.begin(), end, [&](const Staged& s) { return s.queue == queue; });
    if (staged == end) {
        if (used_ == entries.size()) {
            entries.emplace_back();
            entries.back().packets.reserve(group);
        }
        staged = entries.begin() + static_cast<std::ptrdiff_t>(used_++);
        staged->queue = queue;
    }
    // Index 2 here is noted as 2, while index 2 among the received queues is noted as 0x82.
    return routes_[route] = static_cast<std::uint8_t>(staged - entries.begin());
}

bool PacketDispatcher::Batch::dispatchRouted(PacketBufferPtr packet) const
{
    std::uint8_t known = routes_[routeOf(packet->header)];
    if (known == unknownRoute) known = lookUp(packet->header);
    // Must be tested before the next comparison, since 0xFE is also above receivedRoute. A handler
    // runs at once, so it can see its packet before queues get packets staged earlier.
    if (known == handlerRoute) return dispatcher_.dispatchLocked(std::move(packet));
    if (known >= receivedRoute) stage(staging_.received_[known - receivedRoute], ReceivedPacket(std::move(packet)));
    else stage(staging_.staged_[known], std::move(packet));
    return true;
}

// Runs in the destructor's body, while lock_ is still held, so no setter can change an entry
// before its last packets are queued. Being noexcept, it drops a group that cannot be queued and
// carries on with the next.
void PacketDispatcher::Batch::flush() const noexcept
{
    for (std::size_t i = 0; i < used_; ++i) {
        Staged& staged = staging_.staged_[i];
        try {
            // The group may be empty when stage has just handed over a full one; enqueueAll then
            // adds nothing. The vector keeps its room for the next batch.
            staged.queue->enqueueAll(staged.packets);
        } catch (...) {
            staged.packets.clear(); // no memory to queue them: back to the pool
        }
        // A caller's staging outlives the batch and perhaps the queue, so no pointer is kept.
        staged.queue = nullptr;
    }
    for (std::size_t i = 0; i < usedReceived_; ++i) {
        StagedReceived& staged = staging_.received_[i];
        try {
            staged.queue->enqueueAll(staged.packets);
        } catch (...) {
            staged.packets.clear(); // no memory to queue them: let go
        }
        staged.queue = nullptr;
    }
}

PacketDispatcher::Handler PacketDispatcher::getDispatchEntryEv32(std::uint8_t moduleId) const
{
    checkModuleId(moduleId);
    // The handler is copied under the lock, so the caller's copy survives a later setter. For a
    // queue entry that copy still refers to the queue.
    std::shared_lock lock(mutex_);
    return table_[moduleId].handlers.raw;
}

PacketDispatcher::Handler PacketDispatcher::getDispatchEntryRaw(std::uint8_t moduleId) const
{
    checkModuleId(moduleId);
    std::shared_lock lock(mutex_);
    return table_[moduleId].handlers.extended;
}

bool PacketDispatcher::dispatch(PacketBufferPtr packet) const
{
    if (!packet) return false;
    std::shared_lock lock(mutex_);
    return dispatchLocked(std::move(packet));
}

// Expects the caller to hold the shared lock: a Batch already does, and a thread must not lock the
// same shared_mutex twice. On every false return the packet is destroyed with the parameter, which
// gives it back to the pool.
bool PacketDispatcher::dispatchLocked(PacketBufferPtr packet) const
{
    if (!packet) return false;
    // Id and format are read before the packet is moved into the handler, which leaves the pointer
    // null.
    const std::uint8_t moduleId = packet->moduleId();
    const PktFmt format = packet->format();
    if (moduleId >= MaxModules || (format != PktFmt::raw && format != PktFmt::extended)) return false;

    // The handler is called in place: setters wait for the shared lock, so it cannot
    // change under the call.
    const Entry& entry = table_[moduleId];
    if (format == PktFmt::raw) {
        if (!entry.rawSet) return false;
        entry.handlers.raw(std::move(packet));
    } else {
        if (!entry.extendedSet) return false;
        entry.handlers.extended(std::move(packet));
    }
    return true;
}

void PacketDispatcher::defaultPktFunc(PacketBufferPtr packet) { packet.reset(); }

} // namespace tolvane
