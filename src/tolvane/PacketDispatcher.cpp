#include "tolvane/PacketDispatcher.hpp"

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
}

void PacketDispatcher::setDispatchEntryRaw(std::uint8_t moduleId, Handler f)
{
    checkModuleId(moduleId);
    checkHandler(f);
    std::unique_lock lock(mutex_);
    table_[moduleId].handlers.extended = std::move(f);
    table_[moduleId].extendedSet = true;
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
