#pragma once
// A caller that waits for its answer takes the node's input in itself while the dispatcher
// is idle, as it sends its call itself (Dispatcher::sendDirectly): the answer then wakes the
// waiting thread straight from ZeroMQ's, not the dispatcher's thread first. One waiting
// thread reads at a time; it completes whatever answers arrive for calls that only a wait
// awaits (its own, and other threads', which it wakes), and hands everything else, and what
// follows it, to the dispatcher thread in order. The dispatcher thread reads only while no
// waiting thread does.
#include <chrono>
#include <memory>

namespace kestrum {

// Wakes the thread that sleeps on the node's input for its answer; any thread.
class ReaderWake {
public:
    virtual void wake() noexcept = 0;

protected:
    ~ReaderWake() = default;
};

class AnswerWaiter;

// The node side: the input a waiting thread may read (a client's, kestrum/node/NodeInput.hpp).
class AnswerReading {
public:
    virtual ~AnswerReading() = default;
    // Takes answers in until the waiter's own is there, `until` has come, or the dispatcher needs
    // the input itself. False at once, nothing read, where this thread may not read now: another
    // one reads, the node closes or came with a fork, the thread is within the dispatcher's turn.
    virtual bool readUntil(AnswerWaiter& waiter, std::chrono::steady_clock::time_point until) = 0;
};

// The waiting side of one call's answer (kestrum/remote/RPCFuture.hpp).
class AnswerWaiter {
public:
    virtual ~AnswerWaiter() = default;
    // The call went out straight from its caller's thread through a node whose input the
    // waiting thread may read.
    virtual void sentThrough(std::weak_ptr<AnswerReading> reading) = 0;
    // Whether the answer, or the call's failure, is there; any thread.
    virtual bool answered() = 0;
    // From now on a completion on another thread wakes `wake` (null: nothing any more). Once it
    // has returned with null, no completion touches the one before.
    virtual void wakeWith(ReaderWake* wake) = 0;
};

} // namespace kestrum
