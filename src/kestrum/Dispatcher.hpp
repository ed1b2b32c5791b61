#pragma once
// The single consumer of a node's channel. It numbers outgoing calls and keeps
// their callbacks under the call's uuid text until the answer comes (or the
// call's deadline passes), hands messages for its own node to the store, answers
// content reports, runs the callbacks registered for store notices, and passes
// every message for another node to the forwarder. Every message of a node is
// handled on this one thread, one at a time; a message whose handling fails is
// logged and, when it was a call, answered with an error.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "channel/Consumer.hpp"
#include "kestrum/Messages.hpp"

namespace kestrum {

class Store;

struct DispatcherSettings {
    // Longest idle wait of the dispatcher thread per turn: also the most a stop waits
    // for an idle thread.
    std::chrono::microseconds waitTimeout{std::chrono::milliseconds(20)};
    // How long callbacks of a call without its own deadline are kept unanswered.
    std::chrono::milliseconds defaultReplyTimeout{std::chrono::minutes(65)};
    // After each message the thread looks for the next one this long without sleeping
    // (yielding between looks), so an answer that comes back quickly needs no wake-up.
    // 0 turns it off; an idle dispatcher never spins.
    std::chrono::microseconds activeSpin{std::chrono::microseconds(500)};
};

class Dispatcher final : public iris::Consumer<messages::Message> {
public:
    using Settings = DispatcherSettings;

    // Throws std::runtime_error when the store is null or its id differs from `id`; starts the thread.
    Dispatcher(std::uint64_t id, MessageChannel& channel, MessageForwarderInterface& forwarder, Store* store,
               Settings settings = {});
    ~Dispatcher() override;

    std::uint64_t id() const { return id_; }

    // Registers the callback run for answers that match no pending call, by their
    // command (contentUpdate, storeClosed, ...); replaces an earlier one. Any thread;
    // an empty function removes the registration. Throws std::invalid_argument for a
    // value that names no command.
    void setOnResponseMessageCommandCallback(StoreCommand command, ReplyCallback callback);

    // Calls whose answer is still awaited.
    std::size_t pendingReplies() const { return pending_.load(); }

    // Stops the thread after it has handled what is already queued (for at most `drainFor`).
    void shutdown(std::chrono::milliseconds drainFor);

protected:
    void enqueuedItem(messages::Message&& message) override;
    void afterTurn() override;
    void itemFailed(const char* what) noexcept override;

private:
    struct PendingReply {
        ReplyCallback onReply;
        ErrorCallback onError;
        std::multimap<std::chrono::steady_clock::time_point, std::string>::iterator expiry;
    };

    template <class M>
    void forwardToStore(M&& message);
    template <class M>
    void dispatch(M&& message);
    void call(messages::Call&& call);
    void dispatchCall(messages::Call&& call);
    void report(messages::Call&& call);
    void response(messages::Response&& response);
    void answerError(std::uint64_t caller, const std::string& uuidText, const std::string& text);
    void expireReplies(std::chrono::steady_clock::time_point now);

    std::uint64_t callCounter = 0;
    std::uint64_t id_;
    MessageForwarderInterface& forwarder;
    std::unordered_map<std::string, PendingReply> responseCallbacks;
    std::multimap<std::chrono::steady_clock::time_point, std::string> expiries_;
    std::atomic<std::size_t> pending_{0};
    mutable std::mutex commandMutex_;
    std::unordered_map<std::uint32_t, std::shared_ptr<const ReplyCallback>> commandCallbacks_;
    Store* store;
    Settings settings_;
    std::chrono::steady_clock::time_point nextSweep_{};
};

} // namespace kestrum
