#pragma once
// The single consumer of a node's channel. It numbers outgoing calls and keeps
// their callbacks under the call's uuid text until the answer comes (or the
// call's deadline passes), hands messages for its own node to the store, answers
// content reports, runs the callbacks registered for store notices, and passes
// every message for another node to the forwarder. Every message of a node is
// handled on this one thread, one at a time; a message whose handling fails is
// logged and, when it was a call, answered with an error.
//
// In a node the thread sleeps on the node's receiving socket and the channel at once
// (DispatcherInput), so a message that arrives is handled by the thread that takes it in.
// One exception to the one thread: a client's call or write for another node, pushed
// while this thread is idle, is numbered, filed and sent by the pushing thread itself
// (sendDirectly), under the same turn, so the order of each thread's messages holds.
// Another: a message that runs a function declared waiting (a board's delivery or reply
// awaited, a board opened or closed), directly or at the end of its hops, runs on a worker
// thread (ElementWorkers), and so do the messages for that element that come while it is
// busy, in order; answers match their calls by uuid, so a quick call to another element
// may be answered before a slow one sent earlier.
//
// A message for another node that cannot be sent (no room towards the peer in time, no
// such node connected) fails the call it carries at once: its caller's error callback
// runs, or for a relayed call its caller is answered with an error.
//
// A call's uuid is {this node's instance, call counter}: the instance is drawn at random
// when the dispatcher starts (unless it goes on with the numbers of the node it replaces,
// CallNumbers), so the answer to a call of an earlier process under the same node id matches no
// call of this one. Peers echo the text back; a server reads the instance of its callers' uuids
// to tell the processes under one node id apart.
//
// A call queued behind its element's work whose caller is no longer connected (it left
// before or while the call waited) is answered without being run.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "channel/Consumer.hpp"
#include "kestrum/workers/ElementWorkers.hpp"
#include "kestrum/base/LineLimit.hpp"
#include "kestrum/wire/Messages.hpp"

namespace kestrum {

class Store;
class Storable;
class Dispatcher;

// The first half of a node's call uuids and the count of its calls. Drawn for each dispatcher, or
// handed on by a node to the node that replaces it in its process under its node id (a program that
// sets its node up again): the server then takes them for one client (ZMQTransport.hpp, Publisher),
// and what answers the one's calls, which comes to both while the one closes, matches none of the
// other's.
struct CallNumbers {
    explicit CallNumbers(std::uint64_t instance) : instance(instance) {}
    const std::uint64_t instance;
    std::atomic<std::uint64_t> next{0};
};

struct DispatcherSettings {
    // Longest wait of the dispatcher thread per turn while calls await their deadline. A
    // dispatcher without input also waits this long when idle, and a stop waits up to
    // this long for it; one with an input sleeps until woken when nothing awaits a deadline.
    std::chrono::microseconds waitTimeout{std::chrono::milliseconds(20)};
    // How long callbacks of a call without its own deadline are kept unanswered.
    std::chrono::milliseconds defaultReplyTimeout{std::chrono::minutes(65)};
    // What the messages that may wait can hold (ElementWorkers): elements busy at once, each
    // on a thread of its own, and what each may queue behind its work. A message past a
    // bound is refused at once: a call is answered with an error that says which bound.
    WorkerLimits workers;
    // The numbers to go on with; null draws new ones.
    std::shared_ptr<CallNumbers> calls;
};

// What the dispatcher thread waits on besides its channel: the node's receiving socket
// and, for a client, the state of its connection to the server. Used on the dispatcher
// thread only.
class DispatcherInput {
public:
    virtual ~DispatcherInput() = default;
    // Takes in what has arrived (messages into the channel, connection changes to the
    // dispatcher). With a wait above zero and nothing in the channel or the socket,
    // sleeps until something arrives, a value is pushed into the channel, or the wait is over.
    virtual void receive(Dispatcher& dispatcher, std::chrono::microseconds wait) = 0;
    // Ends a sleep in receive at once; any thread.
    virtual void interrupt() noexcept = 0;
    // The dispatcher thread's turn, held from taking a message until it is handled (see
    // sendDirectly); receive lets it go while it sleeps.
    virtual void enterTurn() {}
    virtual void leaveTurn() {}
    // No thread sends straight away any more (a stop); waits for the turn.
    virtual void endDirectSends() {}
    // Takes in what is known of the connection now, without waiting (on the dispatcher
    // thread, within its turn): a send that failed may be the first sign of a lost one.
    virtual void checkConnection(Dispatcher&) {}
    // Whether news of the connection waits that checkConnection would take in; for a thread
    // that holds the turn, which must not take it in itself (Dispatcher::sendDirectly).
    virtual bool connectionNewsWaiting() { return false; }
};

// The error text of calls that were waiting when the connection to the server broke,
// or that are made while it is broken.
inline constexpr const char* connectionLostText = "The connection to the server node was lost";

// The error text of a call that could not be sent towards node `id`.
std::string unreachableText(std::uint64_t id);

class Dispatcher final : public iris::Consumer<messages::Message> {
public:
    using Settings = DispatcherSettings;

    // Throws std::runtime_error when the store is null or its id differs from `id`; starts the
    // thread. Without an input the thread sleeps on the channel alone. The input must outlive
    // the dispatcher.
    Dispatcher(std::uint64_t id, MessageChannel& channel, MessageForwarderInterface& forwarder, Store* store,
               Settings settings = {}, DispatcherInput* input = nullptr);
    ~Dispatcher() override;

    // Registers the callback run for answers that match no pending call, by their
    // command (contentUpdate, storeClosed, ...); replaces an earlier one. Any thread;
    // an empty function removes the registration. Throws std::invalid_argument for a
    // value that names no command.
    void setOnResponseMessageCommandCallback(StoreCommand command, ReplyCallback callback);

    // Calls whose answer is still awaited.
    std::size_t pendingReplies() const { return pending_.load(); }

    // Sends a Call or Set for another node on the calling thread, as the dispatcher thread
    // would: the call is numbered and its callbacks filed, and the message goes out when
    // the forwarder has room at once; otherwise it is queued for the dispatcher thread.
    // Only for a thread that holds the dispatcher's turn while nothing is queued (the node
    // channel's hook sees to that). False, and the message untouched, for other messages.
    bool sendDirectly(messages::Message& message);

    // Runs the callback on the dispatcher thread once `when` has passed (within a few
    // milliseconds), unless the dispatcher stops first; any thread. A timer, not a call: it is
    // not among the pending replies, and nothing that ends calls ends it.
    void runAfter(std::chrono::steady_clock::time_point when, std::function<void()> callback);
    // Callbacks of runAfter whose time has not come yet.
    std::size_t pendingTimers() const { return timerCount_.load(); }

    // Ends every call to store `storeId` whose answer is still awaited: its error callback
    // runs with `text` on the calling thread, and a late answer finds nothing. Any thread.
    // Returns how many calls were ended.
    std::size_t failPendingCalls(std::uint64_t storeId, const std::string& text);

    // The connection through which every other node is reached (a client's link to its
    // server) broke, or is back. Called on the dispatcher thread by its input. While it is
    // broken, calls to other nodes fail at once with connectionLostText and other messages
    // for them are dropped; when it breaks, the calls still waiting fail the same way and
    // the callback set with setOnConnectionLost runs. Messages queued when it broke were meant
    // for the server as it was: the connection counts as back only once they are let go (a loss
    // and the next connection learned at once), never handed to the server that is there then,
    // which may be another one; a message that finds no room at once takes in what is known of
    // the connection before it waits for room, for the same reason.
    //
    // The loss is logged once what was queued when it came has been handled (a server's
    // store-closed notices come just before its connection closes): as a warning when calls
    // failed or a store this node observes closed without notice, otherwise (an orderly
    // close) at info level.
    void connectionLost(const std::string& why);
    void connectionRestored();
    bool isConnectionLost() const { return connectionLost_.load(); }
    // Epochs tell what a sender found on the server it reaches from what it may find there after a
    // loss of the connection (another server, started again on the same endpoints): one count of
    // this node, of which each loss takes the next number, before the callback set with
    // setOnConnectionLost runs, and so does each newEpoch (a mirror taking in its store's content
    // asks for one). A Set or Call sent with an epoch (its `epoch`) goes out only while no loss has
    // come after that epoch; otherwise a call fails with connectionLostText
    // (CallFailure::connectionLost) and a write is dropped: its sender found its target on a server
    // that may have gone since. Any thread.
    std::uint64_t newEpoch() { return epochs_.fetch_add(1, std::memory_order_acq_rel) + 1; }
    // The latest epoch given: a message sent with it now goes out unless a loss comes first.
    std::uint64_t epoch() const { return epochs_.load(std::memory_order_acquire); }
    // Whether a loss of the connection came after `epoch` was given.
    bool lostSince(std::uint64_t epoch) const { return lostAt_.load(std::memory_order_acquire) > epoch; }
    // Whether the dispatcher thread waits now for room to send a message towards its peer.
    bool waitingForRoom() const { return waitingForRoom_.load(std::memory_order_relaxed); }
    // Whether the node's sender still awaits its first connection (a client just made):
    // what it sends waits for that connection.
    bool awaitsFirstConnection() const { return forwarder.connecting(); }
    // Runs on the dispatcher thread each time the connection breaks; an empty function removes it.
    void setOnConnectionLost(std::function<void()> callback);
    // Runs on the dispatcher thread each time the connection is back after a break, before calls
    // stop failing at once (what it pushes into the channel goes out after it); an empty
    // function removes it.
    void setOnConnectionRestored(std::function<void()> callback);

    // A node that subscribed to this node's publisher has gone: it observes the store no
    // more, and its calls still queued behind other work are answered without being run;
    // unless a node of its id is subscribed again by now (a new process, which may have asked
    // for the content already). Called on the dispatcher thread by its input.
    void subscriberLeft(std::uint64_t nodeId);

    // Stores of other nodes that this node asked for their content, and so observes, and
    // has not stopped observing.
    std::vector<std::uint64_t> observedStores() const;
    // Tells a store that this node stops observing it (an unobserve message); any thread.
    void stopObserving(std::uint64_t storeId);

    // Stops the thread after it has handled what is already queued (for at most `drainFor`).
    void shutdown(std::chrono::milliseconds drainFor);

    // Elements of the own store with messages in hand or queued on worker threads.
    std::size_t busyElements() const { return workers_.busyElements(); }
    // Threads made to run such messages so far (busy or idle) and not ended.
    std::size_t workerThreads() const { return workers_.threads(); }
    // Bytes queued behind such messages in hand, as the bounds count them.
    std::size_t queuedWorkerBytes() const { return workers_.queuedBytes(); }
    // Member writes (never answered) that a bound of the workers refused since the start.
    std::uint64_t refusedWrites() const { return refusedWrites_.load(std::memory_order_relaxed); }
    // On a worker thread running a message of this node: `owner` (what holds this
    // dispatcher) is let go once that message's job has returned (ElementWorkers::endAfterOwnJob).
    bool endAfterOwnJob(std::shared_ptr<void>& owner) { return workers_.endAfterOwnJob(owner); }
    // The high half of this dispatcher's call uuids.
    std::uint64_t instance() const { return calls_->instance; }
    // Its instance and count of calls, for a node that replaces its own to go on with.
    const std::shared_ptr<CallNumbers>& callNumbers() const { return calls_; }

protected:
    void enqueuedItem(messages::Message&& message) override;
    void afterTurn() override;
    void itemFailed(const char* what) noexcept override;
    std::optional<messages::Message> nextItem(std::chrono::microseconds timeout) override;
    void wakeForStop() noexcept override;

private:
    struct PendingReply {
        ReplyCallback onReply;
        ErrorCallback onError;
        std::uint64_t storeId = 0;
        std::multimap<std::chrono::steady_clock::time_point, std::string>::iterator expiry;
        // A content request is the node's own, asked again by its sender after a loss, and often
        // one of several whose first answer was taken: its failure fails no call of a caller's.
        bool callersCall = true;
    };

    template <class M>
    void forwardToStore(M&& message);
    template <class M>
    void dispatch(M&& message);
    void call(messages::Call&& call);
    // A call from a peer: its forwarder hears which process of its caller's id it came from.
    void heardCaller(const messages::Call& call);
    // Numbers the call and, when it wants an answer, files its callbacks and appends the
    // caller id and uuid; false when it failed at once (the connection is lost).
    bool numberAndFile(messages::Call& call);
    void noteObserved(const messages::Call& call);
    void dispatchCall(messages::Call&& call);
    void report(messages::Call&& call);
    void response(messages::Response&& response);
    // `boardSilent`: the board of the call's element stays silent (makeErrorResponse).
    void answerError(std::uint64_t caller, const std::string& uuidText, const std::string& text,
                     bool boardSilent = false);
    void expireReplies(std::chrono::steady_clock::time_point now);
    void runTimers(std::chrono::steady_clock::time_point now);
    // Takes the entry out under the lock; empty when it is not there.
    std::optional<PendingReply> takePending(const std::string& uuidText);
    void forward(std::uint64_t destination, messages::Message&& message);
    // A message for one of the own store's elements: run here, or on a worker thread when
    // it may wait or its element has work there already.
    void deliver(ElementWorkers::Job&& job);
    // The job's element, held while the job runs; null, and the failure answered, when it has gone.
    std::shared_ptr<Storable> elementFor(const ElementWorkers::Job& job);
    void runJob(ElementWorkers::Job& job, Storable& element);
    void runJobOnWorker(ElementWorkers::Job& job) noexcept;
    void jobFailed(const ElementWorkers::Job& job, const std::exception& error);
    // A job not taken for a bound of the workers: a call is answered with the text, and a
    // member write is counted; both are logged.
    void refuseJob(const ElementWorkers::Job& job, ElementWorkers::Handed why);
    std::string refusalText(const ElementWorkers::Job& job, ElementWorkers::Handed why) const;
    // The same for a queued job that its workers took out, on a worker thread (whatever this
    // uses is safe on any thread: the store, the log sites, the counts and the channel).
    void refuseJobOnWorker(const ElementWorkers::Job& job, ElementWorkers::Handed why) noexcept;
    // Whether a call's caller is a node that this one no longer reaches: its answer would go
    // to nobody.
    bool callerGone(std::uint64_t caller) const;
    // A call whose caller has gone, as its answer needs it: its element, its caller, and the
    // node and uuid its trailer names (an empty uuid: it carried none, and nobody is answered).
    struct LeftCall {
        std::uint64_t objId = 0;
        std::uint64_t caller = 0;
        std::uint64_t answerTo = 0;
        std::string uuid;
    };
    static LeftCall leftCallOf(const ElementWorkers::Job& job);
    // A call whose caller has gone, not run: answered (should the caller come back), logged.
    void callerLeft(const LeftCall& call);
    // The first of leftCalls_ answered (callerLeft) and let go.
    void answerLeftCall() noexcept;
    // An element as the texts name it: its name, its object id and this node's id.
    std::string elementText(std::uint64_t objId) const;
    // A call in `message` that could not be sent: failed here, or answered to its caller.
    void failUnsent(std::uint64_t destination, const messages::Message& message);
    // The same for a message let go because the connection was lost.
    void failLost(const messages::Message& message);
    // Whether the message's sender found its target in an epoch that a loss has come after.
    bool stampedBefore(const messages::Message& message) const;
    static void runError(PendingReply& entry, CallFailure kind, const std::string& text, Dispatcher* self);
    // A store that announced its closing is observed no more.
    void noteStoreClosed(std::stringstream& notice);
    // Logs a lost connection once the messages queued before it are handled, or (now) at once.
    void reportLoss(bool now);

    std::uint64_t id_;
    const std::shared_ptr<CallNumbers> calls_;
    MessageForwarderInterface& forwarder;
    // Pending calls, touched by the dispatcher thread and by failPendingCalls.
    std::mutex pendingMutex_;
    std::unordered_map<std::string, PendingReply> responseCallbacks;
    std::multimap<std::chrono::steady_clock::time_point, std::string> expiries_;
    std::atomic<std::size_t> pending_{0};
    // Callbacks of runAfter by their time, under pendingMutex_.
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> timers_;
    std::atomic<std::size_t> timerCount_{0};
    mutable std::mutex commandMutex_;
    std::unordered_map<std::uint32_t, std::shared_ptr<const ReplyCallback>> commandCallbacks_;
    std::shared_ptr<const std::function<void()>> onConnectionLost_;
    std::shared_ptr<const std::function<void()>> onConnectionRestored_;
    mutable std::mutex observedMutex_;
    std::unordered_set<std::uint64_t> observed_;
    Store* store;
    Settings settings_;
    DispatcherInput* input_;
    std::atomic<bool> connectionLost_{false};
    // The latest epoch given, and the epoch that the latest loss took.
    std::atomic<std::uint64_t> epochs_{1};
    std::atomic<std::uint64_t> lostAt_{0};
    std::atomic<bool> waitingForRoom_{false};
    // Set once the node closes: a send waits for room no more (for a server that never connected,
    // the wait would hold the close, which waits for the dispatcher's turn, for the connection wait).
    std::atomic<bool> closing_{false};
    // On the dispatcher thread: the count of handled messages from which on the connection may
    // count as back, and whether it came back before that.
    std::uint64_t restoreAfter_ = 0;
    bool restoreDue_ = false;
    struct LossReport {
        std::string why;
        std::size_t failedCalls = 0;
        std::uint64_t dueAfter = 0; // handled_ at which everything queued before the loss is handled
    };
    std::mutex lossMutex_;
    std::optional<LossReport> lossReport_;
    std::atomic<bool> lossReportDue_{false};
    std::atomic<std::uint64_t> handled_{0};
    std::atomic<std::uint64_t> refusedWrites_{0};
    std::chrono::steady_clock::time_point nextSweep_{};
    unsigned turnsSinceInput_ = 0;
    bool turnHeld_ = false;
    // On the dispatcher thread: calls of callers that left, taken out of the workers' queues in
    // one pass and answered one at a time, in order, between the messages of other clients
    // rather than before them all (afterTurn); and the turns since the last of them.
    std::deque<LeftCall> leftCalls_;
    unsigned leftCallTurns_ = 0;
    // The log sites that peers drive, each limited on its own.
    struct PeerLines {
        LineLimit dropped, refused, callFailed, answerFailed, unknownCommand, unreadableNotice, unawaited, unmatched,
            unanswered, overBound, callerGone;
    } peerLines_;
    // Last member: its threads stop before anything they use goes.
    ElementWorkers workers_;
};

} // namespace kestrum
