#pragma once
// What a node's dispatcher thread sleeps on: the node's receiving socket, a wake-up for
// values pushed into the node's channel, and for a client the monitor of its
// subscription socket. One wait covers them all (an epoll set of the node's own), so a
// message from the network is handled by the thread that takes it in, and an idle node
// sleeps without spinning.
//
// The wait is on the sockets' ZMQ_FD descriptors rather than zmq::poll, which checks
// every socket's state before and after each sleep: ZeroMQ signals on ZMQ_FD only
// when a socket's state changes, so a socket is read until it has nothing (EAGAIN)
// before its descriptor is slept on.
//
// A client's caller that waits for its answer reads the receiving socket itself while no
// other thread does (kestrum/node/AnswerReading.hpp): it takes the socket out of the
// dispatcher's set for as long as it reads, and puts it back when it leaves. Whoever reads
// the socket holds the hook's reading lock; the dispatcher thread takes the socket back from
// a waiting thread when it must read it itself (the connection's loss), and a stop ends
// every such read before the input goes. What a waiting thread reads and may not take (a
// content update, another caller's answer) it leaves to the dispatcher thread, which queues
// it before it reads on: the channel keeps the order of each pushing thread's values only,
// so what two threads pushed could be handled the other way round, an answer ahead of the
// content update that came before it.
//
// A client learns from the monitor that its connection to the server broke (the server
// process ended, its host closed the connection) and when it is back. How it broke the
// monitor does not say; what ZeroMQ meets when it connects again does (NodeInput::lost).
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <zmq.hpp>

#include "channel/Channel.hpp"
#include "kestrum/node/AnswerReading.hpp"
#include "kestrum/node/Dispatcher.hpp"
#include "process/Forks.hpp"
#include "kestrum/wire/Messages.hpp"
#include "kestrum/transport/ZMQTransport.hpp"

namespace kestrum {

class NodeInput;

// The node channel's hook. It wakes a dispatcher that sleeps in poll when a value is
// pushed: the pushing thread writes an eventfd only while the dispatcher has said that it
// sleeps, so a busy dispatcher costs its producers no system call.
//
// It also holds the dispatcher's turn: the dispatcher thread holds it from taking a
// message until the message is handled, and lets it go while it sleeps. A call or write
// for another node, pushed while nobody holds the turn and nothing is queued, is sent
// at once by the pushing thread (Dispatcher::sendDirectly), which saves waking the
// dispatcher thread for it; the order of each thread's messages is kept. An answer that a
// served call run on the dispatcher thread makes goes out at once too, in that turn, unless
// something is queued before it (Dispatcher::answerAtOnce).
//
// And it lends the node's receiving socket to a caller that waits for its answer
// (AnswerReading) while no other thread reads it, and wakes that caller where it sleeps
// (ReaderWake).
//
// In a process forked from the one that made it (process/Forks.hpp) it takes every value: a
// call or write raises RemoteError (inheritedNodeText), anything else goes nowhere; and it
// lends nothing.
class NodeChannelHook final : public iris::ChannelHook<messages::Message>,
                              public AnswerReading,
                              public ReaderWake,
                              public std::enable_shared_from_this<NodeChannelHook> {
public:
    // Throws std::system_error when no eventfd can be made.
    explicit NodeChannelHook(MessageChannel& channel);
    ~NodeChannelHook() override;
    NodeChannelHook(const NodeChannelHook&) = delete;
    NodeChannelHook& operator=(const NodeChannelHook&) = delete;

    bool take(messages::Message& message) override;
    // Made before this process was forked from its parent: the node's one mark of that (the
    // channel, and with it the hook, outlives the node while proxies hold it).
    bool inherited() const noexcept { return made_.inherited(); }
    void pushed() noexcept override;

    // Sending at once goes to this dispatcher from now on, or (null) no more. Both wait
    // for the turn unless the calling thread holds it.
    void sendDirectlyThrough(Dispatcher* dispatcher);
    // Answers made on the dispatcher thread go out at once through it, or (null) no more.
    void answerThrough(Dispatcher* dispatcher);
    // Waiting callers read through this input from now on, or (null) no more: that waits for a
    // read under way to end.
    void readThrough(NodeInput* input);

    bool readUntil(AnswerWaiter& waiter, std::chrono::steady_clock::time_point until) override;
    // Ends the sleep of the waiting thread that reads, unless it is the calling thread.
    void wake() noexcept override;

    // The lock of whoever reads the node's receiving socket.
    std::mutex& readingLock() { return reading_; }
    // For the dispatcher thread within its turn: the reading lock, taken from a waiting thread
    // that holds it, which is woken and lets it go.
    std::unique_lock<std::mutex> reclaimReading();
    // Whether the dispatcher thread waits for the reading lock.
    bool readingWanted() const noexcept { return wanted_.load(std::memory_order_acquire) != 0; }
    int readerWakeFd() const { return readerFd_; }
    void clearReaderWake() noexcept;

    // The turn, on the dispatcher thread.
    void enterTurn();
    void leaveTurn();
    // The turn for a thread that reads for its wait, when nobody holds it; left with leaveTurn.
    bool tryEnterTurn();

    // Wakes the thread whether or not it has said that it sleeps.
    void wakeAlways() noexcept;
    // On the sleeping thread: announce the sleep (then look at the channel once more),
    // end it after the poll, empty the eventfd when it fired.
    void sleeping() noexcept;
    void awake() noexcept;
    void clear() noexcept;
    int fd() const { return fd_; }

private:
    bool holdsTurn() const;

    MessageChannel& channel_;
    int fd_;
    // Wakes the waiting thread that reads, where it sleeps on the socket.
    int readerFd_;
    // The process that made the hook, and the node: a channel of a node that came with a fork
    // sends nothing.
    const process::Stamp made_{process::Stamp::Now{}};
    std::atomic<bool> sleeping_{false};
    std::mutex turn_;
    std::atomic<Dispatcher*> direct_{nullptr};
    std::atomic<Dispatcher*> answering_{nullptr};
    // Held by whoever reads the receiving socket; reader_ under it.
    std::mutex reading_;
    NodeInput* reader_ = nullptr;
    std::atomic<int> wanted_{0};
};

class NodeInput final : public DispatcherInput {
public:
    // A monitor address of its own, for watchedAt and the constructor.
    static std::string newMonitorAddress();
    // Given to the receiver (before it connects), so that a monitor at `address` reports its
    // connections from the first one on.
    static BeforeAttach watchedAt(const std::string& address);

    // With a monitor address (watchedAt's, given to the receiver) the receiver's connection is
    // watched: the loss of a connection that had completed its handshake, and the next one that
    // completes it, are reported to the dispatcher; a connection that fails before (a peer of
    // another kind at the endpoint) was never the server's, and nothing is lost with it. With a
    // publisher, its subscribers that go away are reported (Dispatcher::subscriberLeft).
    // The receiver must be polled by its owner (ReceiverPolling::byOwner); it, the
    // publisher, the channel and the hook (the channel's) outlive this input. A loss is told in
    // the log as a close by the server when ZeroMQ's next connection to it is refused or answered,
    // and as a silent server when neither has come within `silence` (the heartbeat time-out).
    NodeInput(zmq::context_t& context, MessageChannel& channel, NodeChannelHook& hook, ZMQReceiver& receiver,
              const std::string& monitorAddress = {}, Publisher* publisher = nullptr,
              std::chrono::milliseconds silence = std::chrono::milliseconds(0));
    ~NodeInput() override;
    NodeInput(const NodeInput&) = delete;
    NodeInput& operator=(const NodeInput&) = delete;

    void receive(Dispatcher& dispatcher, std::chrono::microseconds wait) override;
    void interrupt() noexcept override;
    void enterTurn() override { hook_.enterTurn(); }
    void leaveTurn() override { hook_.leaveTurn(); }
    void endDirectSends() override;
    void checkConnection(Dispatcher& dispatcher) override;
    bool connectionNewsWaiting() override;
    void stopped(Dispatcher& dispatcher) override;

    // Lets waiting callers read the receiving socket, the answers they may take handled by
    // `dispatcher` (Dispatcher::takeAnswer), until endDirectSends.
    void letCallersRead(Dispatcher& dispatcher);
    // On a waiting thread that holds the hook's reading lock (NodeChannelHook::readUntil).
    void readFor(AnswerWaiter& waiter, std::chrono::steady_clock::time_point until);
    // Under the reading lock: whether the dispatcher thread has something to read or to queue.
    bool leftForDispatcher() const noexcept { return !receiverDrained_ || !held_.empty(); }

private:
    // The dispatcher thread's read of the receiving socket, under the hook's reading lock:
    // skipped while a waiting thread reads it.
    void readReceiverIfFree();
    void readReceiver();
    // A waiting thread's read of one batch: the answers it may take (Dispatcher::takeAnswer) are
    // taken there; the first that it may not is held for the dispatcher thread. False once
    // something was held: the waiting thread reads no further.
    bool readBatchFor();
    // On the dispatcher thread, under the reading lock, before it reads the socket: what a
    // waiting thread held, into the channel behind what this thread read before.
    void releaseHeld();
    // The receiving socket in the dispatcher's set, or out of it while a waiting thread reads it.
    void watchReceiver(bool watched);
    void readMonitor(Dispatcher& dispatcher);
    void readSubscriptions(Dispatcher& dispatcher);
    // The connection to the server at `address` (as the monitor names it) broke.
    void lost(Dispatcher& dispatcher, const std::string& address);
    // How the last loss came about, once it is known (Dispatcher::lossExplained); for `loss`, only
    // while that is the last one.
    enum Told { closedTold, silentTold };
    void tell(Dispatcher& dispatcher, Told told, std::uint64_t loss = 0);

    MessageChannel& channel_;
    NodeChannelHook& hook_;
    ZMQReceiver& receiver_;
    zmq::socket_t monitor_;
    Publisher* publisher_;
    Dispatcher* dispatcher_ = nullptr;
    // The dispatcher thread's wait: the receiver's ZMQ_FD, the hook's eventfd, and the
    // monitor's or the publisher's ZMQ_FD, each with its Source as its data.
    enum Source : std::uint32_t { fromReceiver, fromChannel, fromMonitor, fromPublisher };
    int epoll_ = -1;
    int receiverFd_ = -1;
    bool receiverWatched_ = true;
    bool watchesMonitor_ = false;
    // Under the hook's reading lock: whether the receiving socket was read until EAGAIN since its
    // descriptor last fired, and whether the last read stopped for the messages waiting in the
    // channel, not for the socket.
    bool receiverDrained_ = false;
    bool backlogged_ = false;
    // Under the reading lock: what a waiting thread read and may not take, for the dispatcher
    // thread to queue (releaseHeld); a waiting thread reads nothing while it holds any.
    std::deque<messages::Message> held_;
    // On the dispatcher thread: the same for the other sockets.
    bool monitorDrained_ = false;
    bool publisherDrained_ = false;
    std::chrono::milliseconds silence_;
    // On the dispatcher thread: whether the watched connection completed its handshake, the
    // losses so far, and the last one while how it came about is not known yet.
    bool connected_ = false;
    std::uint64_t losses_ = 0;
    struct Untold {
        std::string server; // "the server at <endpoint>"
        std::uint64_t loss = 0;
    };
    std::optional<Untold> untold_;
};

} // namespace kestrum
