#pragma once
// The dispatcher's side of its element workers (kestrum/workers/ElementWorkers.hpp): which
// messages for the node's own elements run on the dispatcher thread and which go to a
// worker, what is answered for a message past the workers' bounds or of a caller that left,
// and how a job runs and fails on either thread.
//
// A message runs on a worker when it may wait (Storable::waits) or its element has work
// there already, behind which it queues. A call queued behind its element's work whose
// caller is no longer connected (it left before or while the call waited) is answered
// without being run: the calls of a caller that left are taken out of every queue at once,
// and answered one at a time between other messages (answerLeftCall).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "kestrum/base/LineLimit.hpp"
#include "kestrum/wire/Messages.hpp"
#include "kestrum/workers/ElementWorkers.hpp"

namespace kestrum {

class Store;
class Storable;

class DispatcherWorkers {
public:
    // How a message that could not be handled is reported (the dispatcher's log of dropped
    // messages); any thread, must not throw.
    using Failed = std::function<void(const char*)>;

    // The store's id is the node's. Everything given outlives this.
    DispatcherWorkers(Store& store, MessageChannel& channel, MessageForwarderInterface& forwarder,
                      const WorkerLimits& limits, Failed failed);
    DispatcherWorkers(const DispatcherWorkers&) = delete;
    DispatcherWorkers& operator=(const DispatcherWorkers&) = delete;

    // A message for one of the own store's elements: run here, or on a worker thread when it
    // may wait or its element has work there already. On the dispatcher thread.
    void deliver(ElementWorkers::Job&& job);

    // The calls of node `caller` still queued behind other work would run for nobody: they are
    // taken out and their payloads let go now, to be answered unrun by answerLeftCall. On the
    // dispatcher thread.
    void callerLeft(std::uint64_t caller);
    // After a turn: answers one call of a caller that left, when one waits, once the channel is
    // `idle` or once in every so many turns whatever waits, so that what other clients send
    // meanwhile goes before those answers rather than behind them all.
    void answerLeftCall(bool idle);

    std::size_t busyElements() const { return workers_.busyElements(); }
    std::size_t threads() const { return workers_.threads(); }
    std::size_t queuedBytes() const { return workers_.queuedBytes(); }
    std::uint64_t refusedWrites() const { return refusedWrites_.load(std::memory_order_relaxed); }
    bool endAfterOwnJob(std::shared_ptr<void>& owner) { return workers_.endAfterOwnJob(owner); }
    // Lets the jobs in hand finish, drops the queued ones and joins every thread.
    void stop() { workers_.stop(); }

private:
    // A call whose caller has gone, as its answer needs it: its element, its caller, and the
    // node and uuid its trailer names (an empty uuid: it carried none, and nobody is answered).
    struct LeftCall {
        std::uint64_t objId = 0;
        std::uint64_t caller = 0;
        std::uint64_t answerTo = 0;
        std::string uuid;
    };
    static LeftCall leftCallOf(const ElementWorkers::Job& job);
    // Answered unrun (should its caller come back), and logged.
    void answerUnrun(const LeftCall& call);

    // The job's element, held while the job runs; null, and the failure answered, when it has gone.
    std::shared_ptr<Storable> elementFor(const ElementWorkers::Job& job);
    void runJob(ElementWorkers::Job& job, Storable& element);
    void runJobOnWorker(ElementWorkers::Job& job) noexcept;
    void jobFailed(const ElementWorkers::Job& job, const std::exception& error);
    // A job not taken for a bound of the workers: a call is answered with the text, and a
    // member write is counted; both are logged.
    void refuseJob(const ElementWorkers::Job& job, ElementWorkers::Handed why);
    // The same for a queued job that its workers took out, on a worker thread (whatever this
    // uses is safe on any thread: the store, the log sites, the counts and the channel).
    void refuseJobOnWorker(const ElementWorkers::Job& job, ElementWorkers::Handed why) noexcept;
    std::string refusalText(const ElementWorkers::Job& job, ElementWorkers::Handed why) const;
    // Whether a call's caller is a node that this one no longer reaches: its answer would go to nobody.
    bool callerGone(std::uint64_t caller) const;
    // An element as the texts name it: its name, its object id and this node's id.
    std::string elementText(std::uint64_t objId) const;
    // `boardSilent`: the board of the call's element stays silent (makeErrorResponse).
    void answerError(std::uint64_t caller, const std::string& uuidText, const std::string& text,
                     bool boardSilent = false);

    Store& store_;
    const std::uint64_t id_;
    MessageChannel& channel_;
    MessageForwarderInterface& forwarder_;
    Failed failed_;
    std::atomic<std::uint64_t> refusedWrites_{0};
    // On the dispatcher thread: the calls of callers that left, in order, and the turns since
    // the last of them was answered.
    std::deque<LeftCall> leftCalls_;
    unsigned leftCallTurns_ = 0;
    // The log sites that peers drive, each limited on its own.
    struct PeerLines {
        LineLimit refused, callFailed, overBound, callerGone;
    } peerLines_;
    // Last member: its threads stop before anything they use goes.
    ElementWorkers workers_;
};

} // namespace kestrum
