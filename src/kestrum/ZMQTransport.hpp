#pragma once
// Node messages over ZeroMQ. A sender owns one outgoing socket (PUB or PUSH); a
// receiver owns one incoming socket (PULL or SUB) and a poll thread that hands
// each two-frame message to a parser; a forwarder turns a node message into its
// two frames (destination id as decimal text, then the message bytes) and sends
// them. The node's context must outlive every socket made on it.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include <zmq.hpp>

#include "kestrum/Messages.hpp"

namespace kestrum {

// ZeroMQ socket type (ZMQ_PUB 1, ZMQ_SUB 2, ZMQ_PULL 7, ZMQ_PUSH 8) and whether to bind (1) or connect (0).
struct SocketProperties {
    std::uint32_t socketType = 0;
    std::uint32_t bindSocket = 0;
};

// The most a send waits for room towards its peer (a PUSH towards a gone server):
// past it the message is dropped, so no thread blocks for ever.
inline constexpr std::chrono::milliseconds defaultSendTimeout{1000};
inline constexpr std::chrono::milliseconds defaultPollTimeout{100};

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
    // Frame 1 with the more flag, then frame 2; the sum of both counts.
    std::size_t sendMultipart(zmq::message_t frame1, zmq::message_t frame2);
    // How long queued messages may still go out after the socket closes (0 at construction).
    void setLinger(std::chrono::milliseconds linger);
    // The endpoint the socket is bound or connected to (with the port chosen for "*").
    const std::string& endpoint() const { return endpoint_; }

protected:
    zmq::socket_t socket;

private:
    std::string endpoint_;
};

class Publisher : public ZMQSender {
public:
    Publisher(zmq::context_t& context, const std::string& endpoint,
              std::chrono::milliseconds sendTimeout = defaultSendTimeout);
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

// Waits on its socket with zmq::poll (at most the poll timeout per turn) on a thread
// of its own. With a non-empty topic a SUB socket subscribes to it and takes only
// messages whose frame 1 equals the topic exactly (ZeroMQ matches by prefix). A
// message the parser refuses is logged and dropped; the loop goes on.
class ZMQReceiver {
public:
    ZMQReceiver(zmq::context_t& context, ZMQMessageParserInterface& parser, const std::string& endpoint,
                std::chrono::milliseconds pollTimeout, SocketProperties properties, const std::string& topic);
    virtual ~ZMQReceiver();
    ZMQReceiver(const ZMQReceiver&) = delete;
    ZMQReceiver& operator=(const ZMQReceiver&) = delete;

    // Clears the running flag and joins the poll thread (within one poll timeout).
    void stop();
    // The endpoint the socket is bound or connected to (with the port chosen for "*").
    const std::string& endpoint() const { return endpoint_; }

private:
    void poll(std::chrono::milliseconds pollTimeout);
    bool receiveOne();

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
           std::chrono::milliseconds pollTimeout = defaultPollTimeout, const std::string& topic = {});
};

class Subscriber : public ZMQReceiver {
public:
    Subscriber(zmq::context_t& context, ZMQMessageParserInterface& parser, const std::string& endpoint,
               std::chrono::milliseconds pollTimeout, const std::string& topic);
};

template <class Sender>
class ZMQMessageForwarder final : public MessageForwarderInterface {
public:
    ZMQMessageForwarder(zmq::context_t& context, const std::string& endpoint,
                        std::chrono::milliseconds sendTimeout = defaultSendTimeout)
        : sender(context, endpoint, sendTimeout)
    {
    }
    void forward(std::uint64_t destination, messages::Message&& message) override;
    Sender& getSender() { return sender; }

private:
    Sender sender;
    // Sends in a row that timed out: the first is logged as a warning, the run's length when it ends.
    std::uint64_t droppedInARow = 0;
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
