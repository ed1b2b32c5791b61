/*
 * Keeps calls by uuid text in one map and their deadlines in a second, ordered one, changed
 * together under one mutex, so a call is handed out at most once, by take or by takeExpired.
 */
#include "kestrum/node/PendingCalls.hpp"

namespace kestrum {

void PendingCalls::file(const std::string& uuidText, Call call, Clock::time_point deadline)
{
    std::lock_guard lock(mutex_);
    // A deadline left behind by an earlier call with this uuid would later expire the new one.
    if (auto old = calls_.find(uuidText); old != calls_.end()) {
        expiries_.erase(old->second.expiry);
        calls_.erase(old);
    }
    const auto expiry = expiries_.emplace(deadline, uuidText);
    calls_.emplace(uuidText, Filed{std::move(call), expiry});
    counted();
}

std::optional<PendingCalls::Call> PendingCalls::take(const std::string& uuidText, bool awaitedOnly)
{
    std::lock_guard lock(mutex_);
    const auto it = calls_.find(uuidText);
    if (it == calls_.end() || (awaitedOnly && !it->second.call.awaited)) return std::nullopt;
    std::optional<Call> taken(std::move(it->second.call));
    expiries_.erase(it->second.expiry);
    calls_.erase(it);
    counted();
    return taken;
}

std::vector<PendingCalls::Call> PendingCalls::takeExpired(Clock::time_point now)
{
    std::vector<Call> expired;
    std::lock_guard lock(mutex_);
    // Earliest deadline first; one equal to now has expired.
    while (!expiries_.empty() && expiries_.begin()->first <= now) {
        // Looked up before the erase, which destroys the uuid text searched for.
        const auto it = calls_.find(expiries_.begin()->second);
        expiries_.erase(expiries_.begin());
        if (it == calls_.end()) continue;
        expired.push_back(std::move(it->second.call));
        calls_.erase(it);
    }
    counted();
    return expired;
}

} // namespace kestrum
