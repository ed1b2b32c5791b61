#pragma once
// Node messages over ZeroMQ. A sender owns one outgoing socket (PUB or PUSH); a
// receiver owns one incoming socket (PULL or SUB) and hands each two-frame message
// to a parser, from a poll thread of its own or from its owner's thread; a forwarder
// turns a node message into its two frames (destination id as decimal text, then the
// message bytes) and sends them. The node's context must outlive every socket made on it.
//
// Sending policy: nothing is dropped while the peer takes what it is sent. A PUB socket
// does not drop a message when a subscriber's queue is full (ZMQ_XPUB_NODROP): the send
// waits for room like a PUSH send does. Each peer's queue holds at most
// sendHighWaterMark messages, so a peer that stops reading costs bounded memory. A send
// that finds no room within the send timeout is dropped and its destination marked as
// stalled: later messages for it are sent only when there is room at once, and dropped
// otherwise, until one goes through. A node's receiving socket takes all that arrives
// (no receive limit): what a busy node has not handled yet waits in its process, as it
// would in the node's channel.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include <zmq.hpp>

#include "kestrum/Messages.hpp"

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
// Messages queued towards one peer at most (ZMQ_SNDHWM; ZeroMQ's usual figure, made
// explicit): what a peer that stops reading can cost, besides the kernel's socket buffers.
inline constexpr int sendHighWaterMark = 1000;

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
              std::chrono::milliseconds sendTimeout = defaultSendTimeout);
    virtual ~ZMQSender();
    ZMQSender(const ZMQSender&) = delete;
    ZMQSender& operator=(const ZMQSender&) = delete;

    // Bytes sent; 0 when the send timed out (EAGAIN). Other failures throw zmq::error_t.
    std::size_t send(zmq::message_t frame);
    // Frame 1 with the more flag, then frame 2; the sum of both counts. With `waitForRoom`
    // false a message that finds no room at once is not sent (0).
    std::size_t sendMultipart(zmq::message_t frame1, zmq::message_t frame2, bool waitForRoom = true);
    // How long queued messages may still go out after the socket closes (0 at construction).
    void setLinger(std::chrono::milliseconds linger);
    // The endpoint the socket is bound or connected to (with the port chosen for "*").
    const std::string& endpoint() const { return endpoint_; }
    // For the owner's checks; used by the sending thread only.
    zmq::socket_t& zmqSocket() { return socket; }
    // Whether a send was made since the last call. A send handles the socket's pending
    // commands, so its ZMQ_FD may no longer signal input that came meanwhile.
    bool sentSinceLastAsked() { return std::exchange(sent_, false); }

protected:
    zmq::socket_t socket;

private:
    std::string endpoint_;
    bool sent_ = false;
};

// An XPUB socket, which SUB peers take for a PUB socket; it reports the first
// subscription to a topic and the end of the last one (a subscriber that went away).
class Publisher : public ZMQSender {
public:
    Publisher(zmq::context_t& context, const std::string& endpoint,
              std::chrono::milliseconds sendTimeout = defaultSendTimeout);

    struct SubscriptionChange {
        bool subscribed = false;
        std::string topic;
    };
    // The next change the socket reports, without waiting; none when none is waiting.
    // For the sending thread only.
    std::optional<SubscriptionChange> takeSubscriptionChange();
};

class Pusher : public ZMQSender {
public:
    Pusher(zmq::context_t& context, const std::string& endpoint,
           std::chrono::milliseconds sendTimeout = defaultSendTimeout);
};

class ZMQMessageParserInterface {
public:
    virtual void parseMessageHeader(zmq::message_t&& frame) = 0;
    virtual void parseMessageBody(zmq::message_t&& frame) = 0;
    virtual ~ZMQMessageParserInterface() = default;
};

// Who waits on a receiver's socket: a poll thread of its own, or its owner, which
// polls zmqSocket() and calls receiveOne() on one thread (the node's dispatcher). An
// owner-polled socket has no receive limit.
enum class ReceiverPolling { ownThread, byOwner };

// With its own thread, waits on its socket with zmq::poll (at most the poll timeout per
// turn). With a non-empty topic a SUB socket subscribes to it and takes only messages
// whose frame 1 equals the topic exactly (ZeroMQ matches by prefix). A message the
// parser refuses is logged and dropped; the loop goes on.
class ZMQReceiver {
public:
    ZMQReceiver(zmq::context_t& context, ZMQMessageParserInterface& parser, const std::string& endpoint,
                std::chrono::milliseconds pollTimeout, SocketProperties properties, const std::string& topic,
                ReceiverPolling polling = ReceiverPolling::ownThread);
    virtual ~ZMQReceiver();
    ZMQReceiver(const ZMQReceiver&) = delete;
    ZMQReceiver& operator=(const ZMQReceiver&) = delete;

    // Clears the running flag and joins the poll thread (within one poll timeout).
    void stop();
    // The endpoint the socket is bound or connected to (with the port chosen for "*").
    const std::string& endpoint() const { return endpoint_; }

    // For an owner that polls: the socket, and one message handed to the parser without
    // waiting (false when none was waiting). Receive failures throw zmq::error_t.
    zmq::socket_t& zmqSocket() { return socket; }
    bool receiveOne();

private:
    void poll(std::chrono::milliseconds pollTimeout);

    ZMQMessageParserInterface& parser;
    zmq::socket_t socket;
    std::atomic<bool> running{true};
    std::thread thread;
    std::string topic_;
    std::string endpoint_;
};

class Puller : public ZMQReceiver {
public:
    // The topic is ignored: a PULL socket takes every message sent to it.
    Puller(zmq::context_t& context, ZMQMessageParserInterface& parser, const std::string& endpoint,
           std::chrono::milliseconds pollTimeout = defaultPollTimeout, const std::string& topic = {},
           ReceiverPolling polling = ReceiverPolling::ownThread);
};

class Subscriber : public ZMQReceiver {
public:
    Subscriber(zmq::context_t& context, ZMQMessageParserInterface& parser, const std::string& endpoint,
               std::chrono::milliseconds pollTimeout, const std::string& topic,
               ReceiverPolling polling = ReceiverPolling::ownThread);
};

template <class Sender>
class ZMQMessageForwarder final : public MessageForwarderInterface {
public:
    ZMQMessageForwarder(zmq::context_t& context, const std::string& endpoint,
                        std::chrono::milliseconds sendTimeout = defaultSendTimeout)
        : sender(context, endpoint, sendTimeout)
    {
    }
    // Sends the message, waiting for room at most the send timeout; for a stalled
    // destination only when there is room at once (see the sending policy above).
    void forward(std::uint64_t destination, messages::Message&& message) override;
    Sender& getSender() { return sender; }

    // Messages dropped since the destination stalled; 0 for one that is not stalled.
    std::uint64_t droppedFor(std::uint64_t destination) const;
    // With room at once towards a destination that is not stalled (never for a PUB socket).
    bool forwardIfRoom(std::uint64_t destination, messages::Message& message) override;

private:
    Sender sender;
    // Stalled destinations and the messages dropped for each since it stalled.
    std::unordered_map<std::uint64_t, std::uint64_t> stalled;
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
