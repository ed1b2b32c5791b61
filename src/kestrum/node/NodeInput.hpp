#pragma once
// What a node's dispatcher thread sleeps on: the node's receiving socket, a wake-up for
// values pushed into the node's channel, and for a client the monitor of its
// subscription socket. One poll covers them all, so a message from the network is
// handled by the thread that takes it in, and an idle node sleeps without spinning.
//
// The poll is on the sockets' ZMQ_FD descriptors rather than zmq::poll, which checks
// every socket's state before and after each sleep: ZeroMQ signals on ZMQ_FD only
// when a socket's state changes, so a socket is read until it has nothing (EAGAIN)
// before its descriptor is slept on.
//
// A client learns from the monitor that its connection to the server broke (the server
// process ended, its host closed the connection) and when it is back. How it broke is
// read from the connection itself (kestrum/node/NodeInput.cpp): the monitor names only the event.
#include <poll.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include <zmq.hpp>

#include "channel/Channel.hpp"
#include "kestrum/node/Dispatcher.hpp"
#include "process/Forks.hpp"
#include "kestrum/wire/Messages.hpp"
#include "kestrum/transport/ZMQTransport.hpp"

namespace kestrum {

// The node channel's hook. It wakes a dispatcher that sleeps in poll when a value is
// pushed: the pushing thread writes an eventfd only while the dispatcher has said that it
// sleeps, so a busy dispatcher costs its producers no system call.
//
// It also holds the dispatcher's turn: the dispatcher thread holds it from taking a
// message until the message is handled, and lets it go while it sleeps. A call or write
// for another node, pushed while nobody holds the turn and nothing is queued, is sent
// at once by the pushing thread (Dispatcher::sendDirectly), which saves waking the
// dispatcher thread for it; the order of each thread's messages is kept.
//
// In a process forked from the one that made it (process/Forks.hpp) it takes every value: a
// call or write raises RemoteError (inheritedNodeText), anything else goes nowhere.
class NodeChannelHook final : public iris::ChannelHook<messages::Message> {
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

    // The turn, on the dispatcher thread.
    void enterTurn();
    void leaveTurn();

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
    // The process that made the hook, and the node: a channel of a node that came with a fork
    // sends nothing.
    const process::Stamp made_{process::Stamp::Now{}};
    std::atomic<bool> sleeping_{false};
    std::mutex turn_;
    std::atomic<Dispatcher*> direct_{nullptr};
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
    // publisher, the channel and the hook (the channel's) outlive this input. A connection that
    // the server closed is told as closed; one that it did not close, and on which nothing at
    // all came (heartbeats included) for `silence` (the heartbeat time-out), as a silent server.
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
    void endDirectSends() override { hook_.sendDirectlyThrough(nullptr); }
    void checkConnection(Dispatcher& dispatcher) override;
    bool connectionNewsWaiting() override;

private:
    void readReceiver();
    void readMonitor(Dispatcher& dispatcher);
    void readSubscriptions(Dispatcher& dispatcher);
    // A connection made (the monitor's descriptor of it) and one gone.
    void connectionMade(int fd, const std::string& address);
    void forgetConnection();
    // What is known of how the connection broke, for the log.
    std::string howItBroke(const std::string& address) const;

    MessageChannel& channel_;
    NodeChannelHook& hook_;
    ZMQReceiver& receiver_;
    zmq::socket_t monitor_;
    Publisher* publisher_;
    // Receiver's ZMQ_FD, the hook's eventfd, then the monitor's or the publisher's ZMQ_FD.
    std::vector<pollfd> fds_;
    int monitorAt_ = -1;
    int publisherAt_ = -1;
    // Whether a socket was read until EAGAIN since its descriptor last fired.
    bool receiverDrained_ = false;
    // Whether the last read stopped for the messages waiting in the channel, not for the socket.
    bool backlogged_ = false;
    bool monitorDrained_ = false;
    bool publisherDrained_ = false;
    std::chrono::milliseconds silence_;
    // The watched connection: whether it completed its handshake, and a descriptor of its own
    // (a duplicate of ZeroMQ's), which keeps the connection's state readable once ZeroMQ has
    // closed it; -1 when there is none.
    bool connected_ = false;
    int connection_ = -1;
};

} // namespace kestrum
