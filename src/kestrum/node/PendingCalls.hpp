#pragma once
// The calls of a node whose answer is awaited: each one's callbacks under the call's uuid
// text, with its deadline. A call leaves once, whoever takes it (its answer, its deadline,
// an end of many at once), so its callbacks run at most once. Any thread; the callbacks
// taken out run on the taker's thread, outside the lock.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kestrum/wire/Messages.hpp"

namespace kestrum {

class PendingCalls {
public:
    using Clock = std::chrono::steady_clock;

    struct Call {
        ReplyCallback onReply;
        ErrorCallback onError;
        // The store the call went to.
        std::uint64_t storeId = 0;
        // A content request is the node's own, asked again by its sender after a loss, and often
        // one of several whose first answer was taken: its failure fails no call of a caller's.
        bool callersCall = true;
        // Its callbacks complete a thread's wait and nothing more (messages::Call::waiter): any
        // thread within the dispatcher's turn may run them.
        bool awaited = false;
    };

    // Files the call until `deadline`; one filed under the same uuid before goes unanswered.
    void file(const std::string& uuidText, Call call, Clock::time_point deadline);
    // The call filed under the uuid, taken out; none when it is not there (answered, expired,
    // ended), or with `awaitedOnly` when it is not an awaited one (it stays).
    std::optional<Call> take(const std::string& uuidText, bool awaitedOnly = false);
    // Every call that `picks` picks, taken out (in no particular order).
    template <class Pick>
    std::vector<Call> takeIf(Pick&& picks)
    {
        std::vector<Call> taken;
        std::lock_guard lock(mutex_);
        for (auto it = calls_.begin(); it != calls_.end();) {
            if (!picks(static_cast<const Call&>(it->second.call))) {
                ++it;
                continue;
            }
            expiries_.erase(it->second.expiry);
            taken.push_back(std::move(it->second.call));
            it = calls_.erase(it);
        }
        counted();
        return taken;
    }
    // The calls whose deadline has come by `now`, taken out in deadline order.
    std::vector<Call> takeExpired(Clock::time_point now);

    // Calls filed and not taken; without the lock, for the dispatcher's look whether to sweep.
    std::size_t size() const { return count_.load(std::memory_order_relaxed); }

private:
    using Expiries = std::multimap<Clock::time_point, std::string>;
    struct Filed {
        Call call;
        Expiries::iterator expiry;
    };
    // Under the lock, after every change.
    void counted() { count_.store(calls_.size(), std::memory_order_relaxed); }

    std::mutex mutex_;
    std::unordered_map<std::string, Filed> calls_;
    Expiries expiries_;
    std::atomic<std::size_t> count_{0};
};

} // namespace kestrum
