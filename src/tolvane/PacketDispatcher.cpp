#include "tolvane/PacketDispatcher.hpp"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

namespace tolvane {

PacketDispatcher::PacketDispatcher()
{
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
    checkModuleId(moduleId);
    checkHandler(f);
    std::unique_lock lock(mutex_);
    table_[moduleId].handlers.raw = std::move(f);
    table_[moduleId].rawSet = true;
    table_[moduleId].rawQueue = nullptr;
}

void PacketDispatcher::setDispatchEntryRaw(std::uint8_t moduleId, Handler f)
{
    checkModuleId(moduleId);
    checkHandler(f);
    std::unique_lock lock(mutex_);
    table_[moduleId].handlers.extended = std::move(f);
    table_[moduleId].extendedSet = true;
    table_[moduleId].extendedQueue = nullptr;
}

void PacketDispatcher::setDispatchQueue(std::uint8_t moduleId, PacketQueue& queue)
{
    checkModuleId(moduleId);
    auto enqueue = [&queue](PacketBufferPtr packet) { queue.enqueue(std::move(packet)); };
    std::unique_lock lock(mutex_);
    Entry& entry = table_[moduleId];
    entry.handlers = {enqueue, enqueue};
    entry.rawSet = entry.extendedSet = true;
    entry.rawQueue = entry.extendedQueue = &queue;
}

PacketQueue* PacketDispatcher::queueOf(const PacketBuffer& packet) const
{
    const std::uint8_t moduleId = packet.moduleId();
    if (moduleId >= MaxModules) return nullptr;
    const PktFmt format = packet.format();
    if (format == PktFmt::raw) return table_[moduleId].rawQueue;
    if (format == PktFmt::extended) return table_[moduleId].extendedQueue;
    return nullptr;
}

bool PacketDispatcher::Batch::dispatchRouted(PacketBufferPtr packet) const
{
    const std::uint8_t route = routeOf(*packet);
    PacketQueue* queue = dispatcher_.queueOf(*packet);
    if (!queue) {
        // The table cannot change while the batch holds its lock.
        routes_[route] = handlerRoute;
        return dispatcher_.dispatchLocked(std::move(packet));
    }
    auto& entries = staging_.staged_;
    const auto end = entries.begin() + static_cast<std::ptrdiff_t>(used_);
    auto staged = std::find_if(entries.begin(), end, [&](const Staged& s) { return s.queue == queue; });
    if (staged == end) {
        // An entry of an earlier batch keeps its room; a new one gets a group's.
        if (used_ == entries.size()) {
            entries.emplace_back();
            entries.back().packets.reserve(group);
        }
        staged = entries.begin() + static_cast<std::ptrdiff_t>(used_++);
        staged->queue = queue;
    }
    // At most two formats of 49 modules: the indices stay below handlerRoute.
    routes_[route] = static_cast<std::uint8_t>(staged - entries.begin());
    stage(*staged, std::move(packet));
    return true;
}

void PacketDispatcher::Batch::flush() const noexcept
{
    for (std::size_t i = 0; i < used_; ++i) {
        Staged& staged = staging_.staged_[i];
        try {
            staged.queue->enqueueAll(staged.packets);
        } catch (...) {
            staged.packets.clear(); // no memory to queue them: back to the pool
        }
        staged.queue = nullptr;
    }
}

PacketDispatcher::Handler PacketDispatcher::getDispatchEntryEv32(std::uint8_t moduleId) const
{
    checkModuleId(moduleId);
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

bool PacketDispatcher::dispatchLocked(PacketBufferPtr packet) const
{
    if (!packet) return false;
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
