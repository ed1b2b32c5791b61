#pragma once
// Node messages over ZeroMQ. A sender owns one outgoing socket (PUB or PUSH); a
// receiver owns one incoming socket (PULL or SUB) and hands each two-frame message
// to a parser, from a poll thread of its own or from its owner's thread; a forwarder
// turns a node message into its two frames (destination id as decimal text, then the
// message bytes) and sends them. The node's context must outlive every socket made on it.
//
// Sending policy. A server publishes through an XPUB socket that does not wait for a
// subscriber that reads nothing: each subscriber has a queue of its own
// (publisherHighWaterMark messages, far more than a client that reads at its own pace ever
// leaves there), and a subscriber whose queue stays full misses what comes until it reads
// again; the others get it all the same. Sends
// that found a subscriber's queue full are counted per destination. Subscriptions are
// applied by the server itself (ZMQ_XPUB_MANUAL), and only those whose topic is the id
// text of a node: "" (everything) or "01" would make one peer the reader of what is meant
// for others. Ids whose texts are prefixes of others (2 and 21) still overlap by
// ZeroMQ's prefix matching; receivers compare frame 1 exactly. A queue found full after
// the destination's last send had room is given publisherRoomWait for it first: a client that
// reads falls behind a burst (20,000 content updates of one call, the answers of thousands of
// queued calls) only until its ZeroMQ thread runs again, which on a loaded machine is late;
// one that reads nothing costs that wait once, and is passed by at once from then on. The
// waits that ran out take at most publisherRoomWaitsRunOut of the publisher's time, given
// back over a second: clients stopped together hold the server up that long in all.
//
// A client's PUSH send waits for room towards its server at most the send timeout; one
// that finds none is dropped and its destination marked as stalled: later messages for
// it are sent only when there is room at once, and dropped otherwise, until one goes
// through. A client's first connection is waited for longer: until a send has gone through,
// one that waits may wait until the heartbeat time-out has passed since the sender was made
// (the send timeout at least), as a loaded machine may take more than the send timeout to
// make the connection (both ends' ZeroMQ threads run its handshake, and nothing is queued
// before it). A message that is not sent is reported to the caller (forward returns false),
// which fails the call it carries. A client's receiving socket takes all that arrives (no
// receive limit), so its server never drops an answer for want of room at the client; a
// server's takes at most receiveHighWaterMark messages from each peer ahead of its
// dispatcher, and past that the peer's sends wait for room as above.
//
// Heartbeats (ZMQ_HEARTBEAT_IVL / _TIMEOUT / _TTL) let both ends find a peer that no
// longer answers (a frozen process, a host gone without closing its connections) within
// seconds: the connection is closed as if the peer had closed it.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <string_view>
#include <utility>
#include <vector>

#include <zmq.hpp>

#include "kestrum/base/LineLimit.hpp"
#include "kestrum/wire/Messages.hpp"
#include "kestrum/transport/SocketSettings.hpp"

namespace kestrum {

// ZeroMQ socket type (ZMQ_PUB 1, ZMQ_SUB 2, ZMQ_PULL 7, ZMQ_PUSH 8, ZMQ_XPUB 9) and whether to bind (1) or
// connect (0).
struct SocketProperties {
    std::uint32_t socketType = 0;
    std::uint32_t bindSocket = 0;
};

// The most a send waits for room towards its peer (a PUSH towards a gone server):
// past it the message is dropped, so no thread blocks for ever.
inline constexpr std::chrono::milliseconds defaultSendTimeout{1000};
inline constexpr std::chrono::milliseconds defaultPollTimeout{100};
// Sets the heartbeat options (before the socket binds or connects: they apply to new
// connections). The peer is asked to drop the connection after the same timeout.
void setHeartbeats(zmq::socket_t& socket, const Heartbeats& heartbeats);

// Whether `topic` is the id text of a node: unsigned decimal without leading zeros, as
// frame 1 carries it; its value then goes to `id`.
bool parseNodeIdText(std::string_view topic, std::uint64_t& id);

// ZeroMQ's refusal of an endpoint (bad text, port taken, ...), naming the endpoint.
class EndpointError : public zmq::error_t {
public:
    EndpointError(int errnum, const std::string& endpoint, bool bind);
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

// Binds or connects the socket; throws EndpointError.
void attachSocket(zmq::socket_t& socket, const std::string& endpoint, bool bind);

// Frame 1: the destination node id as unsigned decimal text, no terminator.
zmq::message_t messageHeader(std::uint64_t destination);
// Frame 2: the message's bytes.
zmq::message_t messageBody(messages::Message message);
// Reads one message from frame 2 (bytes left over are ignored); throws cereal::Exception.
messages::Message deserializeZMQMessage(const zmq::message_t& frame);

class ZMQSender {
public:
    ZMQSender(zmq::context_t& context, const std::string& endpoint, SocketProperties properties,
              std::chrono::milliseconds sendTimeout = defaultSendTimeout, const Heartbeats& heartbeats = {},
              int highWaterMark = sendHighWaterMark);
    virtual ~ZMQSender();
    ZMQSender(const ZMQSender&) = delete;
    ZMQSender& operator=(const ZMQSender&) = delete;

    // Bytes sent; 0 when the send timed out (EAGAIN). Other failures throw zmq::error_t.
    std::size_t send(zmq::message_t frame);
    // Frame 1 with the more flag, then frame 2; the sum of both counts. With `waitForRoom`
    // false a message that finds no room at once is not sent (0).
    // A wait for room asks `keepWaiting` (when given) every few milliseconds, and ends when it
    // says false: then 0, and abandoned() is true until the next send.
    std::size_t sendMultipart(zmq::message_t frame1, zmq::message_t frame2, bool waitForRoom = true,
                              const std::function<bool()>* keepWaiting = nullptr);
    bool abandoned() const { return abandoned_; }
    // How long queued messages may still go out after the socket closes (0 at construction).
    void setLinger(std::chrono::milliseconds linger);
    // The endpoint the socket is bound or connected to (with the port chosen for "*").
    const std::string& endpoint() const { return endpoint_; }
    // For the owner's checks; used by the sending thread only.
    zmq::socket_t& zmqSocket() { return socket; }
    // Whether a send (or a read outside the owner's poll) was made since the last call. It
    // handles the socket's pending commands, so its ZMQ_FD may no longer signal input that
    // came meanwhile.
    bool sentSinceLastAsked() { return std::exchange(sent_, false); }
    // Whether no send has gone through yet and a send that waits may still wait for the
    // first connection (see the sending policy). Safe from any thread.
    bool connecting() const;

protected:
    // Until a send goes through, sends that wait may wait for the first connection until
    // `wait` has passed from now, rather than for the send timeout alone.
    void awaitFirstConnection(std::chrono::milliseconds wait);

    // socket.send(frame, flags) that waits for room at most `wait`, the socket's send timeout now.
    zmq::send_result_t sendWaiting(zmq::message_t& frame, zmq::send_flags flags, std::chrono::milliseconds wait);
    std::chrono::milliseconds sendTimeout() const { return sendTimeout_; }

    zmq::socket_t socket;
    bool sent_ = false;
    bool abandoned_ = false;

private:
    // The longest wait, for the first connection, the send at hand may make.
    std::chrono::milliseconds waitForThisSend() const;
    void wentThrough() { connecting_.store(false, std::memory_order_relaxed); }

    std::string endpoint_;
    std::chrono::milliseconds sendTimeout_;
    std::chrono::steady_clock::time_point connectBy_{};
    std::atomic<bool> connecting_{false};
};

// An XPUB socket, which SUB peers take for a PUB socket. It applies subscriptions
// itself (see the sending policy above) and never waits for room.
class Publisher : public ZMQSender {
public:
    Publisher(zmq::context_t& context, const std::string& endpoint,
              std::chrono::milliseconds sendTimeout = defaultSendTimeout, const Heartbeats& heartbeats = {},
              int highWaterMark = publisherHighWaterMark);

    // Takes in the subscription requests that have come: one for the id text of a node is
    // applied to its peer, others are refused (logged and counted). A node whose last
    // subscriber went (unsubscribed, or its connection closed) is kept for takeDeparted.
    void applySubscriptions();
    // Nodes whose last subscriber went since the last call.
    std::vector<std::uint64_t> takeDeparted();
    // Whether some peer has subscribed to node `id`'s text (requests that came are taken
    // in first when none has).
    bool subscribed(std::uint64_t id);
    // Peers subscribed to node `id`'s text, as taken in so far.
    std::uint32_t subscribers(std::uint64_t id) const;
    // Whether more than one peer has subscribed to node `id`'s text at once since it last had
    // none (requests that came are taken in first).
    bool shared(std::uint64_t id);
    // A call came from node `id`'s process whose call uuids begin with `instance` (none: not a
    // uuid of ours). Processes are told apart so: a node that a process set up again under its id
    // goes on with its old one's instance (kestrum::CallNumbers), a process of its own draws one.
    void heardFrom(std::uint64_t id, std::optional<std::uint64_t> instance);
    std::uint64_t refusedSubscriptions() const { return refused_; }

    struct Published {
        std::size_t bytes = 0;
        // Some subscriber of the topic was found with a full queue and missed it.
        bool missed = false;
    };
    // Sends the two frames to the subscribers of frame 1's topic without waiting, after
    // taking in the subscription requests that have come.
    Published publish(zmq::message_t frame1, zmq::message_t frame2);
    // The same without taking them in first, for an owner that takes them in itself when the
    // socket's descriptor says some came and after its sends (sentSinceLastAsked; a node's input).
    // With roomWait, a subscriber's full queue is given that long for room before it is passed by.
    Published publishNow(zmq::message_t frame1, zmq::message_t frame2,
                         std::chrono::milliseconds roomWait = std::chrono::milliseconds::zero());

private:
    void subscriptionRequest(const zmq::message_t& frame);
    // Says once, while the id has more than one subscriber, that more than one process is connected
    // under it, once the calls heard under it since it last had one show two.
    void warnIfShared(std::uint64_t id);

    // Peers subscribed per node id, and the ids that have had more than one since they last had none.
    std::unordered_map<std::uint64_t, std::uint32_t> subscribers_;
    std::unordered_set<std::uint64_t> shared_;
    // What the calls under each subscribed id showed since it last had one subscriber: the instance
    // of the first, whether another came (or one not ours), and whether the warning was said.
    struct Callers {
        std::optional<std::uint64_t> instance;
        bool several = false;
        bool warned = false;
    };
    std::unordered_map<std::uint64_t, Callers> callers_;
    std::vector<std::uint64_t> departed_;
    std::uint64_t refused_ = 0;
    LineLimit refusedLines_;
    LineLimit sharedLines_;
};

class Pusher : public ZMQSender {
public:
    Pusher(zmq::context_t& context, const std::string& endpoint,
           std::chrono::milliseconds sendTimeout = defaultSendTimeout, const Heartbeats& heartbeats = {});
};

class ZMQMessageParserInterface {
public:
    virtual void parseMessageHeader(zmq::message_t&& frame) = 0;
    virtual void parseMessageBody(zmq::message_t&& frame) = 0;
    // After a poll thread has taken what was waiting: a parser that gathers messages
    // hands them on here, once per wake-up rather than once per message. Must not throw.
    virtual void messagesTaken() {}
    virtual ~ZMQMessageParserInterface() = default;
};

// Run on a receiver's socket before it binds or connects: a monitor set up there sees
// the socket's first connection too.
using BeforeAttach = std::function<void(zmq::socket_t&)>;

// Who waits on a receiver's socket: a poll thread of its own, or its owner, which
// polls zmqSocket() and calls receiveOne() on one thread (the node's dispatcher). An
// owner-polled SUB socket has no receive limit; an owner-polled PULL socket has
// receiveHighWaterMark.
enum class ReceiverPolling { ownThread, byOwner };

// With its own thread, waits on its socket with zmq::poll (at most the poll timeout per
// turn). With a non-empty topic a SUB socket subscribes to it and takes only messages
// whose frame 1 equals the topic exactly (ZeroMQ matches by prefix). A message the
// parser refuses is logged and dropped; the loop goes on. A receive buffer above 0 is
// the kernel's buffer of each of its connections (ZMQ_RCVBUF); 0 leaves the kernel's own sizing.
class ZMQReceiver {
public:
    ZMQReceiver(zmq::context_t& context, ZMQMessageParserInterface& parser, const std::string& endpoint,
                std::chrono::milliseconds pollTimeout, SocketProperties properties, const std::string& topic,
                ReceiverPolling polling = ReceiverPolling::ownThread, const Heartbeats& heartbeats = {},
                int receiveBufferBytes = 0, const BeforeAttach& beforeAttach = {});
    virtual ~ZMQReceiver();
    ZMQReceiver(const ZMQReceiver&) = delete;
    ZMQReceiver& operator=(const ZMQReceiver&) = delete;

    // Clears the running flag and joins the poll thread (within one poll timeout).
    void stop();
    // The endpoint the socket is bound or connected to (with the port chosen for "*").
    const std::string& endpoint() const { return endpoint_; }

    // For an owner that polls: the socket, and one message handed to the parser (or to
    // `instead`) without waiting (false when none was waiting); with `bytes`, the size of what
    // was read is added there. Receive failures throw zmq::error_t.
    zmq::socket_t& zmqSocket() { return socket; }
    bool receiveOne(std::size_t* bytes = nullptr, ZMQMessageParserInterface* instead = nullptr);

private:
    void poll(std::chrono::milliseconds pollTimeout);

    ZMQMessageParserInterface& parser;
    zmq::socket_t socket;
    std::atomic<bool> running{true};
    std::thread thread;
    std::string topic_;
    std::string endpoint_;
    // The log sites of what peers send, each limited on its own.
    struct PeerLines {
        LineLimit oneFrame, manyFrames, otherTopic, dropped;
    } peerLines_;
};

class Puller : public ZMQReceiver {
public:
    // The topic is ignored: a PULL socket takes every message sent to it.
    Puller(zmq::context_t& context, ZMQMessageParserInterface& parser, const std::string& endpoint,
           std::chrono::milliseconds pollTimeout = defaultPollTimeout, const std::string& topic = {},
           ReceiverPolling polling = ReceiverPolling::ownThread, const Heartbeats& heartbeats = {},
           const BeforeAttach& beforeAttach = {});
};

class Subscriber : public ZMQReceiver {
public:
    Subscriber(zmq::context_t& context, ZMQMessageParserInterface& parser, const std::string& endpoint,
               std::chrono::milliseconds pollTimeout, const std::string& topic,
               ReceiverPolling polling = ReceiverPolling::ownThread, const Heartbeats& heartbeats = {},
               int receiveBufferBytes = 0, const BeforeAttach& beforeAttach = {});
};

template <class Sender>
class ZMQMessageForwarder final : public MessageForwarderInterface {
public:
    template <class... SenderOptions>
    ZMQMessageForwarder(zmq::context_t& context, const std::string& endpoint,
                        std::chrono::milliseconds sendTimeout = defaultSendTimeout, const SenderOptions&... options)
        : sender(context, endpoint, sendTimeout, options...)
    {
    }
    // Sends the message (see the sending policy above). False, and the message left as it
    // was, when it was not sent: a PUSH send that found no room in time (or at once, for a
    // stalled destination); for a PUB socket, a destination that nobody subscribed to.
    bool forward(std::uint64_t destination, messages::Message&& message) override;
    // PUSH: a wait for room that `keepWaiting` ends does not count as the destination stalling.
    bool forward(std::uint64_t destination, messages::Message&& message,
                 const std::function<bool()>& keepWaiting) override;
    // For a PUB socket, whether a peer subscribed to the destination.
    bool reaches(std::uint64_t destination) override;
    // For a PUB socket, Publisher::shared.
    bool shared(std::uint64_t destination) override;
    // For a PUB socket, Publisher::heardFrom.
    bool hearsCallers() const override { return std::is_same_v<Sender, Publisher>; }
    void heardFrom(std::uint64_t caller, std::optional<std::uint64_t> instance) override;
    Sender& getSender() { return sender; }

    // PUSH: messages dropped since the destination stalled; 0 for one that is not stalled.
    // PUB: how many times a send for the destination found a subscriber's queue full. That
    // subscriber then misses every frame until it has read half its queue; ZeroMQ passes it
    // by without telling, so those frames are not counted one by one.
    std::uint64_t droppedFor(std::uint64_t destination) const;
    // With room at once towards a destination that is not stalled (never for a PUB socket).
    bool forwardIfRoom(std::uint64_t destination, messages::Message& message) override;
    bool connecting() const override { return sender.connecting(); }

private:
    Sender sender;
    // PUSH: stalled destinations and the messages dropped for each since it stalled.
    // PUB: frames missed per destination.
    std::unordered_map<std::uint64_t, std::uint64_t> stalled;
    // PUB: destinations whose latest send found a queue full: they are passed by at once until a
    // send finds room again, where one that had room is waited for a while (publisherRoomWait).
    std::unordered_set<std::uint64_t> passedBy;
    // PUB: what is left of publisherRoomWaitsRunOut, and when it was last given back.
    std::chrono::steady_clock::duration roomWaitsLeft = publisherRoomWaitsRunOut;
    std::chrono::steady_clock::time_point roomWaitsCounted = std::chrono::steady_clock::now();
    std::chrono::milliseconds roomWait();
    void roomWaitRanOut(std::chrono::steady_clock::duration waited);
};

extern template class ZMQMessageForwarder<Publisher>;
extern template class ZMQMessageForwarder<Pusher>;

// The node's parser: frame 1 is not looked at; frame 2 becomes a message in the channel.
class DispatcherMessageParser final : public ZMQMessageParserInterface {
public:
    explicit DispatcherMessageParser(MessageChannel& channel) : channel(&channel) {}
    void parseMessageHeader(zmq::message_t&& frame) override;
    void parseMessageBody(zmq::message_t&& frame) override;

private:
    MessageChannel* channel;
};

} // namespace kestrum
