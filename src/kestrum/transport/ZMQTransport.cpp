#include "kestrum/transport/ZMQTransport.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "process/Threads.hpp"
#include "kestrum/workers/ElementWorkers.hpp"
#include "kestrum/base/Log.hpp"
#include "kestrum/wire/MessageSerialization.hpp"
#include "kestrum/transport/Sockets.hpp"
#include "kestrum/transport/ZMQOrdering.hpp"

namespace kestrum {

namespace {
log4cpp::Category& receiverLog()
{
    static log4cpp::Category& category = classLogger("kestrum::ZMQReceiver");
    return category;
}
log4cpp::Category& forwarderLog()
{
    static log4cpp::Category& category = classLogger("kestrum::ZMQMessageForwarder");
    return category;
}
} // namespace

EndpointError::EndpointError(int errnum, const std::string& endpoint, bool bind)
    : zmq::error_t(errnum),
      text_(std::string("Cannot ") + (bind ? "bind to" : "connect to") + " endpoint \"" + bounded(endpoint) + "\": " +
            zmq::error_t::what())
{
}

void attachSocket(zmq::socket_t& socket, const std::string& endpoint, bool bind)
{
    try {
        zmqcall::again([&] { bind ? socket.bind(endpoint) : socket.connect(endpoint); });
    } catch (const zmq::error_t& e) {
        throw EndpointError(e.num(), endpoint, bind);
    }
}

void setHeartbeats(zmq::socket_t& socket, const Heartbeats& heartbeats)
{
    if (heartbeats.interval.count() <= 0) return;
    const auto clamp = [](std::chrono::milliseconds value) {
        return static_cast<int>(std::clamp<long long>(value.count(), 1, 6553599));
    };
    socket.set(zmq::sockopt::heartbeat_ivl, clamp(heartbeats.interval));
    const auto timeout = heartbeats.timeout.count() > 0 ? heartbeats.timeout : heartbeats.interval;
    socket.set(zmq::sockopt::heartbeat_timeout, clamp(timeout));
    // Deciseconds on the wire: below 100 ms the peer would be asked for nothing.
    socket.set(zmq::sockopt::heartbeat_ttl, clamp(std::max(timeout, std::chrono::milliseconds(100))));
}

bool parseNodeIdText(std::string_view topic, std::uint64_t& id)
{
    if (topic.empty() || topic.size() > 20) return false;
    if (topic.size() > 1 && topic[0] == '0') return false;
    std::uint64_t value = 0;
    for (const char c : topic) {
        if (c < '0' || c > '9') return false;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    id = value;
    return true;
}

zmq::message_t messageHeader(std::uint64_t destination)
{
    const std::string text = std::to_string(destination);
    return zmq::message_t(text.data(), text.size());
}

namespace {
// The frame takes the serialized bytes over without copying them.
zmq::message_t bodyFrame(const messages::Message& message)
{
    auto* bytes = new Buffer(messageBodyBytes(message));
    void* const data = bytes->data();
    const std::size_t size = bytes->size();
    // Whoever sends it (a test may, on a socket of its own), the buffer is done with now.
    zmqorder::handingOver();
    return zmq::message_t(
        data, size,
        [](void*, void* hint) {
            zmqorder::takenOver();
            delete static_cast<Buffer*>(hint);
        },
        bytes);
}
} // namespace

zmq::message_t messageBody(messages::Message message) { return bodyFrame(message); }

messages::Message deserializeZMQMessage(const zmq::message_t& frame)
{
    return deserializeMessage(static_cast<const std::uint8_t*>(frame.data()), frame.size());
}

// ---- senders --------------------------------------------------------------------

ZMQSender::ZMQSender(zmq::context_t& context, const std::string& endpoint, SocketProperties properties,
                     std::chrono::milliseconds sendTimeout, const Heartbeats& heartbeats, int highWaterMark)
    : socket(zmqcall::openSocket(context, static_cast<int>(properties.socketType))), sendTimeout_(sendTimeout)
{
    socket.set(zmq::sockopt::linger, 0);
    socket.set(zmq::sockopt::sndtimeo, static_cast<int>(sendTimeout.count()));
    socket.set(zmq::sockopt::sndhwm, highWaterMark);
    setHeartbeats(socket, heartbeats);
    if (properties.socketType == ZMQ_XPUB) {
        // Subscriptions are looked at before they apply (Publisher::applySubscriptions).
        socket.set(zmq::sockopt::xpub_manual, 1);
        // A send that finds a subscriber's queue full fails instead of passing it by: that
        // is how a publisher knows, and then sends again without it (Publisher::publish).
        socket.set(zmq::sockopt::xpub_nodrop, 1);
    }
    // Queued only towards a connected peer: what waits when a connection breaks is
    // dropped with it, never delivered to whatever listens there next.
    if (properties.socketType == ZMQ_PUSH) socket.set(zmq::sockopt::immediate, 1);
    attachSocket(socket, endpoint, properties.bindSocket != 0);
    endpoint_ = socket.get(zmq::sockopt::last_endpoint);
}

ZMQSender::~ZMQSender() = default;

void ZMQSender::awaitFirstConnection(std::chrono::milliseconds wait)
{
    connectBy_ = std::chrono::steady_clock::now() + wait;
    connecting_.store(wait > sendTimeout_, std::memory_order_relaxed);
}

bool ZMQSender::connecting() const
{
    return connecting_.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < connectBy_;
}

std::chrono::milliseconds ZMQSender::waitForThisSend() const
{
    if (!connecting()) return sendTimeout_;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(connectBy_ - std::chrono::steady_clock::now());
    return std::clamp<std::chrono::milliseconds>(left, sendTimeout_, std::chrono::milliseconds(INT_MAX));
}

std::size_t ZMQSender::send(zmq::message_t frame)
{
    sent_ = true;
    zmqorder::handingOver();
    const auto sent = sendWaiting(frame, zmq::send_flags::none, sendTimeout_);
    if (sent) wentThrough();
    return sent ? *sent : 0;
}

zmq::send_result_t ZMQSender::sendWaiting(zmq::message_t& frame, zmq::send_flags flags, std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    bool shortened = false;
    const auto restore = [&] {
        if (shortened) socket.set(zmq::sockopt::sndtimeo, static_cast<int>(wait.count()));
    };
    for (;;) {
        try {
            const auto sent = socket.send(frame, flags);
            restore();
            return sent;
        } catch (const zmq::error_t& e) {
            if (e.num() != EINTR) {
                restore();
                throw;
            }
        }
        // Interrupted by a signal: the frame is still unsent, and the send waits for what is left.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero()) {
            restore();
            return std::nullopt;
        }
        socket.set(zmq::sockopt::sndtimeo, static_cast<int>(left.count()));
        shortened = true;
    }
}

std::size_t ZMQSender::sendMultipart(zmq::message_t frame1, zmq::message_t frame2, bool waitForRoom,
                                     const std::function<bool()>* keepWaiting)
{
    sent_ = true;
    abandoned_ = false;
    // Before the first connection there is no queue to wait for room in: the send waits for
    // the connection itself, for longer than the send timeout.
    const auto wait = waitForRoom ? waitForThisSend() : sendTimeout_;
    if (waitForRoom && keepWaiting && *keepWaiting) {
        // The wait goes in slices, asking between them whether the message is still meant to
        // go: a peer that went and came back (a server started again on its endpoints) is
        // another peer, and a send still waiting when it comes would reach it.
        constexpr std::chrono::milliseconds slice{10};
        const auto deadline = std::chrono::steady_clock::now() + wait;
        std::optional<std::size_t> first;
        for (;;) {
            zmqorder::handingOver();
            first = zmqcall::send(socket, frame1, zmq::send_flags::sndmore | zmq::send_flags::dontwait);
            if (first) break;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= std::chrono::milliseconds::zero()) return 0;
            zmq::pollitem_t item{socket.handle(), 0, ZMQ_POLLOUT, 0};
            zmqcall::poll(&item, 1, std::min(left, slice));
            if (!(*keepWaiting)()) {
                abandoned_ = true;
                return 0;
            }
        }
        wentThrough();
        const auto second = zmqcall::send(socket, frame2, zmq::send_flags::none);
        return *first + (second ? *second : 0);
    }
    const auto more = waitForRoom ? zmq::send_flags::sndmore : zmq::send_flags::sndmore | zmq::send_flags::dontwait;
    if (wait != sendTimeout_) socket.set(zmq::sockopt::sndtimeo, static_cast<int>(wait.count()));
    zmqorder::handingOver();
    std::optional<std::size_t> first;
    try {
        first = sendWaiting(frame1, more, wait);
    } catch (...) {
        if (wait != sendTimeout_) socket.set(zmq::sockopt::sndtimeo, static_cast<int>(sendTimeout_.count()));
        throw;
    }
    if (wait != sendTimeout_) socket.set(zmq::sockopt::sndtimeo, static_cast<int>(sendTimeout_.count()));
    if (!first) return 0; // no room: frame 2 would start a message of its own
    wentThrough();
    // Room is counted in whole messages: the second frame follows the first.
    const auto second = zmqcall::send(socket, frame2, zmq::send_flags::none);
    return *first + (second ? *second : 0);
}

void ZMQSender::setLinger(std::chrono::milliseconds linger)
{
    socket.set(zmq::sockopt::linger, static_cast<int>(linger.count()));
}

Publisher::Publisher(zmq::context_t& context, const std::string& endpoint, std::chrono::milliseconds sendTimeout,
                     const Heartbeats& heartbeats, int highWaterMark)
    : ZMQSender(context, endpoint, SocketProperties{ZMQ_XPUB, 1}, sendTimeout, heartbeats, highWaterMark)
{
}

void Publisher::subscriptionRequest(const zmq::message_t& frame)
{
    // One byte, 1 (subscribe) or 0 (unsubscribe), then the topic; anything else is skipped.
    if (frame.size() == 0) return;
    const auto* bytes = static_cast<const char*>(frame.data());
    if (bytes[0] != 0 && bytes[0] != 1) return;
    const bool subscribe = bytes[0] == 1;
    const std::string_view topic(bytes + 1, frame.size() - 1);
    std::uint64_t id = 0;
    if (!parseNodeIdText(topic, id)) {
        if (subscribe) {
            ++refused_;
            refusedLines_.warn(forwarderLog(), "subscription to \"%s\" refused: only a node's id text is served",
                               bounded(topic).c_str());
        }
        return;
    }
    // Applies to the peer the request came from (the last one read).
    if (subscribe) {
        socket.set(zmq::sockopt::subscribe, topic);
        if (++subscribers_[id] > 1) {
            shared_.insert(id);
            warnIfShared(id);
        }
        return;
    }
    socket.set(zmq::sockopt::unsubscribe, topic);
    const auto it = subscribers_.find(id);
    if (it == subscribers_.end()) return;
    --it->second;
    // Which peer went is not told: the calls of the one left show again what it is.
    if (it->second == 1) callers_.erase(id);
    if (it->second == 0) {
        subscribers_.erase(it);
        shared_.erase(id);
        callers_.erase(id);
        departed_.push_back(id);
    }
}

void Publisher::heardFrom(std::uint64_t id, std::optional<std::uint64_t> instance)
{
    // A call that came before its caller's subscription was taken in has its answer go nowhere, and
    // is sent again.
    if (subscribers_.count(id) == 0) return;
    auto& callers = callers_[id];
    if (!callers.several) {
        if (!instance) callers.several = true;
        else if (!callers.instance) callers.instance = instance;
        else callers.several = *callers.instance != *instance;
    }
    warnIfShared(id);
}

void Publisher::warnIfShared(std::uint64_t id)
{
    // A process that set its node up again under the id is subscribed twice for a moment, the old
    // node's subscription on its way out, but calls as one: it is not taken for two.
    const auto callers = callers_.find(id);
    if (callers == callers_.end() || !callers->second.several || callers->second.warned) return;
    const auto subscribed = subscribers_.find(id);
    if (subscribed == subscribers_.end() || subscribed->second < 2) return;
    callers->second.warned = true;
    sharedLines_.warn(forwarderLog(),
                      "more than one process is connected under node id %llu: each process should have a "
                      "node id of its own (they observe as that id until they have all gone)",
                      static_cast<unsigned long long>(id));
}

void Publisher::applySubscriptions()
{
    zmq::message_t frame;
    while (zmqcall::receive(socket, frame, zmq::recv_flags::dontwait)) {
        // Read here, the socket's ZMQ_FD may not signal it to a poller: its owner looks again.
        sent_ = true;
        subscriptionRequest(frame);
    }
}

std::vector<std::uint64_t> Publisher::takeDeparted() { return std::exchange(departed_, {}); }

std::uint32_t Publisher::subscribers(std::uint64_t id) const
{
    const auto it = subscribers_.find(id);
    return it == subscribers_.end() ? 0 : it->second;
}

bool Publisher::shared(std::uint64_t id)
{
    applySubscriptions();
    return shared_.count(id) != 0;
}

bool Publisher::subscribed(std::uint64_t id)
{
    if (subscribers_.count(id) != 0) return true;
    applySubscriptions();
    return subscribers_.count(id) != 0;
}

Publisher::Published Publisher::publish(zmq::message_t frame1, zmq::message_t frame2)
{
    applySubscriptions();
    return publishNow(std::move(frame1), std::move(frame2));
}

Publisher::Published Publisher::publishNow(zmq::message_t frame1, zmq::message_t frame2,
                                           std::chrono::milliseconds roomWait)
{
    sent_ = true;
    Published out;
    const auto more = zmq::send_flags::sndmore | zmq::send_flags::dontwait;
    zmqorder::handingOver();
    auto first = zmqcall::send(socket, frame1, more);
    if (!first && roomWait.count() > 0) {
        // Waits for room in the queues of this topic's subscribers alone.
        socket.set(zmq::sockopt::sndtimeo, static_cast<int>(roomWait.count()));
        try {
            first = sendWaiting(frame1, zmq::send_flags::sndmore, roomWait);
        } catch (...) {
            socket.set(zmq::sockopt::sndtimeo, static_cast<int>(sendTimeout().count()));
            throw;
        }
        socket.set(zmq::sockopt::sndtimeo, static_cast<int>(sendTimeout().count()));
    }
    if (!first) {
        // A subscriber's queue is full: send again passing by those that have no room
        // (a failed send leaves the frame as it was).
        out.missed = true;
        socket.set(zmq::sockopt::xpub_nodrop, 0);
        try {
            first = zmqcall::send(socket, frame1, more);
            const auto second = first ? zmqcall::send(socket, frame2, zmq::send_flags::dontwait) : std::nullopt;
            out.bytes = first ? *first + (second ? *second : 0) : 0;
        } catch (...) {
            socket.set(zmq::sockopt::xpub_nodrop, 1);
            throw;
        }
        socket.set(zmq::sockopt::xpub_nodrop, 1);
        return out;
    }
    // Room is counted in whole messages: the second frame follows the first.
    const auto second = zmqcall::send(socket, frame2, zmq::send_flags::dontwait);
    out.bytes = *first + (second ? *second : 0);
    return out;
}

Pusher::Pusher(zmq::context_t& context, const std::string& endpoint, std::chrono::milliseconds sendTimeout,
               const Heartbeats& heartbeats)
    : ZMQSender(context, endpoint, SocketProperties{ZMQ_PUSH, 0}, sendTimeout, heartbeats)
{
    // A server that makes no connection within the heartbeat time-out is taken as not there,
    // as one that answers nothing for that long is taken as gone.
    if (heartbeats.interval.count() > 0)
        awaitFirstConnection(heartbeats.timeout.count() > 0 ? heartbeats.timeout : heartbeats.interval);
}

template <class Sender>
std::chrono::milliseconds ZMQMessageForwarder<Sender>::roomWait()
{
    const auto now = std::chrono::steady_clock::now();
    const auto since = std::min<std::chrono::steady_clock::duration>(now - roomWaitsCounted, std::chrono::seconds(1));
    const auto given = since * publisherRoomWaitsRunOut.count() / 1000;
    roomWaitsCounted = now;
    roomWaitsLeft = std::min<std::chrono::steady_clock::duration>(roomWaitsLeft + given, publisherRoomWaitsRunOut);
    return std::min(publisherRoomWait, std::chrono::floor<std::chrono::milliseconds>(roomWaitsLeft));
}

template <class Sender>
void ZMQMessageForwarder<Sender>::roomWaitRanOut(std::chrono::steady_clock::duration waited)
{
    roomWaitsLeft = std::max<std::chrono::steady_clock::duration>(roomWaitsLeft - waited, {});
}

template <class Sender>
bool ZMQMessageForwarder<Sender>::forward(std::uint64_t destination, messages::Message&& message)
{
    return forward(destination, std::move(message), std::function<bool()>{});
}

template <class Sender>
bool ZMQMessageForwarder<Sender>::forward(std::uint64_t destination, messages::Message&& message,
                                          const std::function<bool()>& keepWaiting)
{
    if constexpr (std::is_same_v<Sender, Publisher>) {
        // Nobody to take it: its caller learns so at once, rather than at its deadline.
        if (!sender.subscribed(destination)) return false;
        // Subscribed to already: the subscriptions that came since are the input's to take in.
        const bool hadRoom = passedBy.count(destination) == 0;
        const auto wait = hadRoom ? roomWait() : std::chrono::milliseconds::zero();
        const auto began = std::chrono::steady_clock::now();
        const auto published = sender.publishNow(messageHeader(destination), bodyFrame(message), wait);
        if (published.missed && wait.count() > 0) roomWaitRanOut(std::chrono::steady_clock::now() - began);
        if (published.missed) passedBy.insert(destination);
        else if (!hadRoom) passedBy.erase(destination);
        if (published.missed) {
            const std::uint64_t spells = ++stalled[destination];
            // 1, 2, 4, 8, ...: a peer that fills up again and again is not logged each time.
            if ((spells & (spells - 1)) == 0)
                forwarderLog().warn("a subscriber of node %llu reads nothing: its queue is full, and it misses what "
                                    "is sent to it until it reads again (%llu times so far)",
                                    static_cast<unsigned long long>(destination),
                                    static_cast<unsigned long long>(spells));
        }
        return true;
    } else {
        const auto stall = stalled.find(destination);
        const bool waitForRoom = stall == stalled.end();
        const std::size_t sent =
            sender.sendMultipart(messageHeader(destination), bodyFrame(message), waitForRoom, &keepWaiting);
        if (sent == 0) {
            // Let go on purpose: nothing is known of the destination's reading.
            if (sender.abandoned()) return false;
            if (waitForRoom) {
                stalled.emplace(destination, 1);
                forwarderLog().warn("node %llu takes nothing: a message for it was dropped after the send timeout; "
                                    "more are dropped until it reads again",
                                    static_cast<unsigned long long>(destination));
            } else {
                ++stall->second;
            }
            return false;
        }
        if (!waitForRoom) {
            forwarderLog().warn("node %llu reads again after %llu messages for it were dropped",
                                static_cast<unsigned long long>(destination),
                                static_cast<unsigned long long>(stall->second));
            stalled.erase(stall);
        }
        return true;
    }
}

template <class Sender>
bool ZMQMessageForwarder<Sender>::reaches(std::uint64_t destination)
{
    if constexpr (std::is_same_v<Sender, Publisher>) return sender.subscribed(destination);
    else return true;
}

template <class Sender>
bool ZMQMessageForwarder<Sender>::shared(std::uint64_t destination)
{
    if constexpr (std::is_same_v<Sender, Publisher>) return sender.shared(destination);
    else return false;
}

template <class Sender>
void ZMQMessageForwarder<Sender>::heardFrom(std::uint64_t caller, std::optional<std::uint64_t> instance)
{
    if constexpr (std::is_same_v<Sender, Publisher>) sender.heardFrom(caller, instance);
}

template <class Sender>
std::uint64_t ZMQMessageForwarder<Sender>::droppedFor(std::uint64_t destination) const
{
    const auto it = stalled.find(destination);
    return it == stalled.end() ? 0 : it->second;
}

template <class Sender>
bool ZMQMessageForwarder<Sender>::forwardIfRoom(std::uint64_t destination, messages::Message& message)
{
    // A PUB socket's room depends on each subscriber: its sends stay with the dispatcher.
    if constexpr (!std::is_same_v<Sender, Pusher>) return false;
    if (stalled.count(destination)) return false;
    return sender.sendMultipart(messageHeader(destination), bodyFrame(message), false) != 0;
}

template class ZMQMessageForwarder<Publisher>;
template class ZMQMessageForwarder<Pusher>;

// ---- receivers ------------------------------------------------------------------

ZMQReceiver::ZMQReceiver(zmq::context_t& context, ZMQMessageParserInterface& parser, const std::string& endpoint,
                         std::chrono::milliseconds pollTimeout, SocketProperties properties, const std::string& topic,
                         ReceiverPolling polling, const Heartbeats& heartbeats, int receiveBufferBytes,
                         const BeforeAttach& beforeAttach)
    : parser(parser), socket(zmqcall::openSocket(context, static_cast<int>(properties.socketType)))
{
    socket.set(zmq::sockopt::linger, 0);
    setHeartbeats(socket, heartbeats);
    if (receiveBufferBytes > 0) socket.set(zmq::sockopt::rcvbuf, receiveBufferBytes);
    // An owner that polls may be busy for long (a node's dispatcher in a slow call). A
    // client's subscription takes in all that arrives meanwhile: its server would otherwise
    // drop the answers it waits for. A server's requests are bounded per peer: at the mark a
    // peer's sends wait, and fail to its callers, rather than grow the server without end.
    if (polling == ReceiverPolling::byOwner)
        socket.set(zmq::sockopt::rcvhwm, properties.socketType == ZMQ_PULL ? receiveHighWaterMark : 0);
    // Subscribed before it connects: the peer hears every subscription together on joining, one to
    // everything ahead of any other, so that a publisher that answers another at once (a stream's
    // position for a receiving node) finds this subscriber taking everything already.
    if (!properties.bindSocket && properties.socketType == ZMQ_SUB) {
        topic_ = topic.substr(0, topic.find('\0'));
        socket.set(zmq::sockopt::subscribe, topic_);
    }
    if (beforeAttach) beforeAttach(socket);
    attachSocket(socket, endpoint, properties.bindSocket != 0);
    endpoint_ = socket.get(zmq::sockopt::last_endpoint);
    if (polling == ReceiverPolling::ownThread) thread = threads::start([this, pollTimeout] { poll(pollTimeout); });
}

ZMQReceiver::~ZMQReceiver() { stop(); }

void ZMQReceiver::stop()
{
    running.exchange(false);
    if (thread.joinable()) thread.join();
}

void ZMQReceiver::poll(std::chrono::milliseconds pollTimeout)
{
    std::vector<zmq::pollitem_t> items{{socket.handle(), 0, ZMQ_POLLIN, 0}};
    while (running.load(std::memory_order_acquire)) {
        try {
            items[0].revents = 0;
            if (zmqcall::poll(items.data(), items.size(), pollTimeout) <= 0 || !(items[0].revents & ZMQ_POLLIN))
                continue;
            // Take everything that is waiting, checking the flag between messages.
            while (running.load(std::memory_order_acquire) && receiveOne()) {
            }
            parser.messagesTaken();
        } catch (const zmq::error_t& e) {
            parser.messagesTaken();
            if (e.num() == ETERM) break;
            if (e.num() == EINTR) continue;
            receiverLog().error("receive failed: %s", e.what());
            std::this_thread::sleep_for(pollTimeout);
        }
    }
}

bool ZMQReceiver::receiveOne(std::size_t* bytes, ZMQMessageParserInterface* instead)
{
    ZMQMessageParserInterface& parser = instead ? *instead : this->parser;
    zmq::message_t frame1;
    if (!zmqcall::receive(socket, frame1, zmq::recv_flags::dontwait)) return false;
    zmqorder::takenOver();
    if (bytes) *bytes += frame1.size();
    if (!frame1.more()) {
        try {
            parser.parseMessageHeader(std::move(frame1));
        } catch (const std::exception& e) {
            peerLines_.oneFrame.warn(receiverLog(), "one-frame message dropped: %s", bounded(e.what()).c_str());
        }
        return true;
    }
    zmq::message_t frame2;
    if (!zmqcall::receive(socket, frame2, zmq::recv_flags::dontwait)) return true;
    if (bytes) *bytes += frame2.size();
    if (frame2.more()) {
        // Node messages have two frames: the rest of a longer one is read and dropped.
        zmq::message_t rest;
        do {
            if (!zmqcall::receive(socket, rest, zmq::recv_flags::dontwait)) break;
        } while (rest.more());
        peerLines_.manyFrames.warn(receiverLog(), "message of more than two frames dropped");
        return true;
    }
    if (!topic_.empty() && frame1.to_string_view() != topic_) {
        peerLines_.otherTopic.debug(receiverLog(), "message for '%s' dropped: this receiver takes '%s' only",
                                    bounded(frame1.to_string_view()).c_str(), bounded(topic_).c_str());
        return true;
    }
    try {
        parser.parseMessageHeader(std::move(frame1));
        parser.parseMessageBody(std::move(frame2));
    } catch (const std::exception& e) {
        peerLines_.dropped.warn(receiverLog(), "message dropped: %s", bounded(e.what()).c_str());
    }
    return true;
}

Puller::Puller(zmq::context_t& context, ZMQMessageParserInterface& parser, const std::string& endpoint,
               std::chrono::milliseconds pollTimeout, const std::string&, ReceiverPolling polling,
               const Heartbeats& heartbeats, const BeforeAttach& beforeAttach)
    : ZMQReceiver(context, parser, endpoint, pollTimeout, SocketProperties{ZMQ_PULL, 1}, std::string(), polling,
                  heartbeats, 0, beforeAttach)
{
}

Subscriber::Subscriber(zmq::context_t& context, ZMQMessageParserInterface& parser, const std::string& endpoint,
                       std::chrono::milliseconds pollTimeout, const std::string& topic, ReceiverPolling polling,
                       const Heartbeats& heartbeats, int receiveBufferBytes, const BeforeAttach& beforeAttach)
    : ZMQReceiver(context, parser, endpoint, pollTimeout, SocketProperties{ZMQ_SUB, 0}, topic, polling, heartbeats,
                  receiveBufferBytes, beforeAttach)
{
}

// ---- parser ---------------------------------------------------------------------

void DispatcherMessageParser::parseMessageHeader(zmq::message_t&&) {}

void DispatcherMessageParser::parseMessageBody(zmq::message_t&& frame)
{
    zmq::message_t taken(std::move(frame));
    messages::Message message = deserializeZMQMessage(taken);
    // Copied out: a large frame's pages go back to the system before ZeroMQ frees it. Its block
    // sits in the heap of ZeroMQ's I/O thread, where glibc keeps a freed block resident (until
    // a trim) unless it lies at the heap's top; a flood of large calls would leave that much.
    giveBackPages(taken.data(), taken.size());
    channel->push(std::move(message));
}

} // namespace kestrum
