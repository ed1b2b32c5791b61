#pragma once
// One process's membership in the node network: a node id, a store of named
// objects, one message channel, a ZeroMQ sender and receiver, and a dispatcher
// thread that sleeps on the receiving socket and the channel at once. The server form binds a PULL socket for requests and a PUB socket for
// answers and notices; the client form connects a PUSH socket to a server's PULL
// endpoint and a SUB socket to its PUB endpoint, subscribed to its own id. A
// server also relays: a message for another node id is published under that id.
//
// A client reaches objects of a server through proxies made on channelHandle()
// (kestrum/remote/Class.hpp). Never wait for an answer on the dispatcher thread
// (inside a callback). A client watches its connection to the server: when it breaks
// (the server process ended), waiting calls fail with connectionLostText, and so do
// calls made until it is back (Dispatcher::connectionLost).
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "kestrum/node/Dispatcher.hpp"
#include "kestrum/wire/Messages.hpp"
#include "kestrum/transport/SocketSettings.hpp"

namespace kestrum {

class Store;
class Puller;
class Subscriber;
class Publisher;
class Pusher;

struct NodeSettings {
    // The receiver's poll timeout. The node's dispatcher thread polls the receiving socket
    // itself, for at most DispatcherSettings::waitTimeout per turn.
    std::chrono::milliseconds pollTimeout{100};
    // Longest wait of one send towards a peer that takes nothing (a gone server). Until its
    // first send goes through, a client waits for its first connection up to the heartbeat
    // time-out from when it was made (kestrum/transport/ZMQTransport.hpp).
    std::chrono::milliseconds sendTimeout{1000};
    // Closing: how long the dispatcher keeps handling what is queued (the store-closed
    // notices among it), then how long the sender may still hand queued messages out.
    std::chrono::milliseconds closeDrain{1000};
    std::chrono::milliseconds closeLinger{250};
    // ZeroMQ heartbeats on every connection of the node: a peer that answers nothing for
    // the timeout (a frozen process, a vanished host) is taken as gone, so a client fails
    // its waiting calls with connectionLostText and a server drops the peer's queue and
    // subscriptions. A zero interval sends none.
    Heartbeats heartbeats{std::chrono::seconds(1), std::chrono::seconds(5)};
    // A server's queue towards each subscriber, in messages (see ZMQTransport.hpp).
    int publisherHighWaterMark = kestrum::publisherHighWaterMark;
    DispatcherSettings dispatcher;
};

template <class Receiver, class Sender>
class KestrumNode {
public:
    // A server passes its own PUB (sender) and PULL (receiver) endpoints; a client passes the
    // server's PULL endpoint as its sender endpoint and the server's PUB endpoint as its receiver
    // endpoint. Throws zmq::error_t when a socket cannot be made, bound or connected.
    KestrumNode(const std::string& senderEndpoint, const std::string& receiverEndpoint, std::uint64_t nodeId,
                unsigned long long pollTimeoutMilliseconds = 100);
    KestrumNode(const std::string& senderEndpoint, const std::string& receiverEndpoint, std::uint64_t nodeId,
                const NodeSettings& settings);
    KestrumNode(const KestrumNode&) = delete;
    KestrumNode& operator=(const KestrumNode&) = delete;
    virtual ~KestrumNode();

    // Shuts the node down: stops receiving, tells every observer that the store closes and
    // every store it observes that it stops observing, lets the dispatcher send what is
    // queued, then stops it and destroys the store's elements. Idempotent; the destructor calls it. A derived class whose stored objects
    // refer to its own members calls it in its own destructor. Called (or the node destroyed)
    // by a served call of its own on one of its worker threads, the dispatcher stops at once
    // but the node's parts go only once that call has returned into them. In a process forked
    // after the node was made, they are let go of instead, untouched (process/Forks.hpp).
    void close();
    bool isClosed() const { return impl_ == nullptr; }
    // Made before this process was forked from its parent (process/Forks.hpp), and not closed.
    bool inherited() const noexcept;

    std::uint64_t id() const { return id_; }
    const NodeSettings& settings() const { return settings_; }
    // These throw std::logic_error once the node is closed.
    MessageChannel& channel();
    // The channel as proxies hold it: empty once the node is closed.
    std::weak_ptr<MessageChannel> channelHandle() const;
    Store& store();
    Dispatcher& dispatcher();
    // Endpoints as bound or connected (a "*" port resolved).
    std::string senderEndpoint() const;
    std::string receiverEndpoint() const;

private:
    struct Impl;
    std::uint64_t id_;
    NodeSettings settings_;
    std::unique_ptr<Impl> impl_;
};

// Whether the node of this channel (channelHandle's) was made before this process was forked
// from its parent; false once the channel is gone.
bool inheritedChannel(const std::weak_ptr<MessageChannel>& channel) noexcept;

using ServerNode = KestrumNode<Puller, Publisher>;
using ClientNode = KestrumNode<Subscriber, Pusher>;

extern template class KestrumNode<Puller, Publisher>;
extern template class KestrumNode<Subscriber, Pusher>;

} // namespace kestrum
