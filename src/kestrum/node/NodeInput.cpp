#include "kestrum/node/NodeInput.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "process/Forks.hpp"
#include "kestrum/base/Errors.hpp"
#include "kestrum/base/Log.hpp"
#include "kestrum/transport/Sockets.hpp"

namespace kestrum {

namespace {
log4cpp::Category& logger()
{
    static log4cpp::Category& category = classLogger("kestrum::NodeInput");
    return category;
}

// Messages, and bytes, taken from the socket per read at most (one message at least), so
// that a flood from the network does not keep the channel's own messages waiting, and what
// has been taken in but not handled stays small beside what the socket holds for its peers.
constexpr int receiveBatch = 16;
constexpr std::size_t receiveBatchBytes = std::size_t{1} << 20;
// Messages waiting in the channel past which a read takes one message from the socket, no
// more: the rest waits there, where the high-water mark bounds what each peer has, and the
// socket shares its reads out among the peers. The dispatcher read 64 every 16 turns and
// handled one a turn, so a flood faster than it handled piled up in the channel, whose queue
// keeps every block it has ever taken (about 150 bytes a message) for good, and another
// client's call waited behind all of it (seconds); behind 16 it waits a few milliseconds.
constexpr std::size_t channelBacklog = receiveBatch;

// The kernel counts a connection's idle time in its own ticks (4 or 10 ms): a connection
// dropped for the heartbeat time-out may show that much less.
constexpr auto tickTolerance = std::chrono::milliseconds(20);

// A duplicate of `fd` (close-on-exec) when it is a socket connected to the port of `address`
// (ZeroMQ's endpoint text), else -1: a descriptor that ZeroMQ closed meanwhile may name
// something else by now.
int duplicateConnection(int fd, const std::string& address)
{
    if (fd < 0) return -1;
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return -1;
    struct stat status {};
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    bool same = ::fstat(copy, &status) == 0 && S_ISSOCK(status.st_mode) &&
                ::getpeername(copy, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
    if (same && (peer.ss_family == AF_INET || peer.ss_family == AF_INET6)) {
        const auto port = peer.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in&>(peer).sin_port
                                                    : reinterpret_cast<const sockaddr_in6&>(peer).sin6_port;
        const auto colon = address.rfind(':');
        same = colon != std::string::npos && address.compare(colon + 1, std::string::npos, std::to_string(ntohs(port))) == 0;
    }
    if (!same) {
        ::close(copy);
        return -1;
    }
    return copy;
}
} // namespace

// ---- hook -----------------------------------------------------------------------

namespace {
// The hook whose turn this thread holds, if any.
thread_local const NodeChannelHook* turnHolder = nullptr;

class TurnMark {
public:
    explicit TurnMark(const NodeChannelHook* hook) : previous_(std::exchange(turnHolder, hook)) {}
    ~TurnMark() { turnHolder = previous_; }
    TurnMark(const TurnMark&) = delete;
    TurnMark& operator=(const TurnMark&) = delete;

private:
    const NodeChannelHook* previous_;
};
} // namespace

NodeChannelHook::NodeChannelHook(MessageChannel& channel)
    : channel_(channel), fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

NodeChannelHook::~NodeChannelHook() { ::close(fd_); }

bool NodeChannelHook::holdsTurn() const { return turnHolder == this; }

bool NodeChannelHook::take(messages::Message& message)
{
    if (inherited()) {
        // In a forked child (process/Forks.hpp): nothing leaves through the parent's sockets. A
        // call or write is refused; a notice or answer, for the parent's peers, goes nowhere.
        if (std::holds_alternative<messages::Call>(message) || std::holds_alternative<messages::Set>(message))
            throw RemoteError(inheritedNodeText);
        return true;
    }
    if (!direct_.load(std::memory_order_acquire)) return false;
    if (!std::holds_alternative<messages::Call>(message) && !std::holds_alternative<messages::Set>(message))
        return false;
    // The dispatcher's own pushes, and pushes made while this thread sends, are queued.
    if (holdsTurn()) return false;
    std::unique_lock lock(turn_, std::try_to_lock);
    if (!lock) return false;
    Dispatcher* dispatcher = direct_.load(std::memory_order_relaxed);
    // Something queued goes first: it may be this thread's own earlier message.
    if (!dispatcher || channel_.sizeApprox() != 0) return false;
    TurnMark mark(this);
    return dispatcher->sendDirectly(message);
}

void NodeChannelHook::sendDirectlyThrough(Dispatcher* dispatcher)
{
    if (holdsTurn()) {
        direct_.store(dispatcher);
        return;
    }
    std::lock_guard lock(turn_);
    direct_.store(dispatcher);
}

void NodeChannelHook::enterTurn()
{
    turn_.lock();
    turnHolder = this;
}

void NodeChannelHook::leaveTurn()
{
    turnHolder = nullptr;
    turn_.unlock();
}

void NodeChannelHook::pushed() noexcept
{
    // Pairs with the fence in sleeping(): either this thread sees the flag, or the
    // sleeping thread sees the value just pushed.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!sleeping_.load(std::memory_order_relaxed) || !sleeping_.exchange(false)) return;
    const std::uint64_t one = 1;
    while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void NodeChannelHook::wakeAlways() noexcept
{
    sleeping_.store(false, std::memory_order_relaxed);
    const std::uint64_t one = 1;
    while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void NodeChannelHook::sleeping() noexcept
{
    sleeping_.store(true, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void NodeChannelHook::awake() noexcept { sleeping_.store(false, std::memory_order_relaxed); }

void NodeChannelHook::clear() noexcept
{
    std::uint64_t count = 0;
    while (::read(fd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

// ---- input ----------------------------------------------------------------------

std::string NodeInput::newMonitorAddress()
{
    static std::atomic<unsigned long long> counter{0};
    return "inproc://kestrum-node-monitor-" + std::to_string(counter++);
}

BeforeAttach NodeInput::watchedAt(const std::string& address)
{
    return [address](zmq::socket_t& socket) {
        // Events that come before the input connects to the monitor wait for it there.
        int watched = 0;
        do {
            watched = zmq_socket_monitor(socket.handle(), address.c_str(),
                                         ZMQ_EVENT_CONNECTED | ZMQ_EVENT_DISCONNECTED | ZMQ_EVENT_HANDSHAKE_SUCCEEDED);
        } while (watched != 0 && zmq_errno() == EINTR);
        if (watched != 0) throw zmq::error_t();
    };
}

NodeInput::NodeInput(zmq::context_t& context, MessageChannel& channel, NodeChannelHook& hook, ZMQReceiver& receiver,
                     const std::string& monitorAddress, Publisher* publisher, std::chrono::milliseconds silence)
    : channel_(channel), hook_(hook), receiver_(receiver), publisher_(publisher), silence_(silence)
{
    fds_.push_back({receiver_.zmqSocket().get(zmq::sockopt::fd), POLLIN, 0});
    fds_.push_back({hook_.fd(), POLLIN, 0});
    if (!monitorAddress.empty()) {
        monitor_ = zmqcall::openSocket(context, ZMQ_PAIR);
        monitor_.set(zmq::sockopt::linger, 0);
        zmqcall::again([&] { monitor_.connect(monitorAddress); });
        monitorAt_ = static_cast<int>(fds_.size());
        fds_.push_back({monitor_.get(zmq::sockopt::fd), POLLIN, 0});
    }
    if (publisher_) {
        publisherAt_ = static_cast<int>(fds_.size());
        fds_.push_back({publisher_->zmqSocket().get(zmq::sockopt::fd), POLLIN, 0});
    }
}

NodeInput::~NodeInput()
{
    if (monitor_) zmq_socket_monitor(receiver_.zmqSocket().handle(), nullptr, 0);
    forgetConnection();
}

void NodeInput::interrupt() noexcept { hook_.wakeAlways(); }

void NodeInput::readReceiver()
{
    const std::size_t waiting = channel_.sizeApprox();
    const std::size_t batch = waiting >= channelBacklog ? 1 : std::min<std::size_t>(receiveBatch, channelBacklog - waiting);
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < batch && bytes < receiveBatchBytes; ++i) {
        if (!receiver_.receiveOne(&bytes)) {
            receiverDrained_ = true;
            backlogged_ = false;
            return;
        }
    }
    receiverDrained_ = false; // more may be waiting: read on before sleeping
    backlogged_ = batch < static_cast<std::size_t>(receiveBatch);
}

void NodeInput::receive(Dispatcher& dispatcher, std::chrono::microseconds wait)
{
    try {
        if (!receiverDrained_) {
            readReceiver();
            // Held back by the channel's backlog, it still looks at what else came (the
            // connection's news, subscribers that went), without sleeping.
            if (!receiverDrained_ && !backlogged_) return;
        }
        if (monitorAt_ >= 0 && !monitorDrained_) readMonitor(dispatcher);
        if (publisherAt_ >= 0 && (!publisherDrained_ || publisher_->sentSinceLastAsked()))
            readSubscriptions(dispatcher);

        bool mayWait = wait.count() > 0 && channel_.sizeApprox() == 0;
        if (mayWait) {
            hook_.sleeping();
            if (channel_.sizeApprox() != 0) mayWait = false;
        }
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        const int timeout = mayWait ? static_cast<int>(std::clamp<long long>(ms, 1, 1000 * 1000)) : 0;
        for (auto& fd : fds_) fd.revents = 0;
        int ready = 0;
        if (mayWait) {
            // Other threads may send straight away while this one sleeps.
            hook_.leaveTurn();
            ready = ::poll(fds_.data(), fds_.size(), timeout);
            const int error = errno;
            hook_.enterTurn();
            errno = error;
        } else {
            ready = ::poll(fds_.data(), fds_.size(), 0);
        }
        hook_.awake();
        if (ready < 0) {
            if (errno == EINTR) return;
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        if (ready == 0) return;
        if (fds_[1].revents) hook_.clear();
        if (monitorAt_ >= 0 && fds_[monitorAt_].revents) readMonitor(dispatcher);
        if (publisherAt_ >= 0 && fds_[publisherAt_].revents) readSubscriptions(dispatcher);
        if (fds_[0].revents && !backlogged_) readReceiver();
    } catch (const std::exception& e) {
        hook_.awake();
        receiverDrained_ = false;
        monitorDrained_ = false;
        publisherDrained_ = false;
        logger().error("receive failed: %s", e.what());
        // Whatever failed will likely fail again at once: do not turn that into a spin.
        std::this_thread::sleep_for(std::min<std::chrono::microseconds>(wait, std::chrono::milliseconds(100)));
    }
}

void NodeInput::checkConnection(Dispatcher& dispatcher)
{
    if (monitorAt_ < 0) return;
    try {
        readMonitor(dispatcher);
    } catch (const std::exception& e) {
        monitorDrained_ = false;
        logger().error("reading the connection's events failed: %s", e.what());
    }
}

bool NodeInput::connectionNewsWaiting()
{
    if (monitorAt_ < 0) return false;
    if (!monitorDrained_) return true;
    try {
        return (zmqcall::events(monitor_) & ZMQ_POLLIN) != 0;
    } catch (const std::exception&) {
        // Whoever reads the events next reports it.
        return true;
    }
}

void NodeInput::readMonitor(Dispatcher& dispatcher)
{
    zmq::message_t event;
    monitorDrained_ = false;
    while (zmqcall::receive(monitor_, event, zmq::recv_flags::dontwait)) {
        zmq::message_t address;
        if (event.more()) (void)zmqcall::receive(monitor_, address, zmq::recv_flags::dontwait);
        // Frame 1: u16 event, u32 value (native order); frame 2: the peer's endpoint.
        if (event.size() < sizeof(std::uint16_t) + sizeof(std::uint32_t)) continue;
        std::uint16_t id = 0;
        std::uint32_t value = 0;
        std::memcpy(&id, event.data(), sizeof id);
        std::memcpy(&value, static_cast<const char*>(event.data()) + sizeof id, sizeof value);
        if (id == ZMQ_EVENT_CONNECTED) {
            connectionMade(static_cast<int>(value), address.to_string());
        } else if (id == ZMQ_EVENT_DISCONNECTED) {
            const bool wasConnected = std::exchange(connected_, false);
            if (!wasConnected) {
                // It failed its handshake: whatever answered there was not the server.
                forgetConnection();
                continue;
            }
            // What the server sent before it closed (its store-closed notices, say) is
            // queued ahead of the news.
            while (receiver_.receiveOne()) {
            }
            receiverDrained_ = true;
            const std::string why = howItBroke(address.to_string());
            forgetConnection();
            dispatcher.connectionLost(why);
        } else if (id == ZMQ_EVENT_HANDSHAKE_SUCCEEDED) {
            connected_ = true;
            dispatcher.connectionRestored();
        }
    }
    monitorDrained_ = true;
}

void NodeInput::connectionMade(int fd, const std::string& address)
{
    forgetConnection();
    connection_ = duplicateConnection(fd, address);
}

void NodeInput::forgetConnection()
{
    if (connection_ >= 0) ::close(connection_);
    connection_ = -1;
}

std::string NodeInput::howItBroke(const std::string& address) const
{
    // ZeroMQ tells a connection that the server closed and one that it dropped after the
    // heartbeat time-out alike. The connection itself tells them apart: our duplicate keeps it
    // open in the kernel, where a close by the server shows (its FIN or reset came), and so
    // does how long ago anything at all came, heartbeats included.
    const std::string server = "the server at " + address;
    if (connection_ >= 0) {
        tcp_info info{};
        socklen_t length = sizeof info;
        if (::getsockopt(connection_, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
            length >= offsetof(tcp_info, tcpi_last_data_recv) + sizeof info.tcpi_last_data_recv) {
            if (info.tcpi_state != TCP_ESTABLISHED) return server + " closed the connection";
            if (silence_.count() > 0 &&
                std::chrono::milliseconds(info.tcpi_last_data_recv) + tickTolerance >= silence_)
                return server + " sent nothing for the heartbeat time-out (" + std::to_string(silence_.count()) +
                       " ms)";
        } else {
            // Not TCP (ipc): the end of the stream says that the server closed it.
            char byte = 0;
            if (::recv(connection_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return server + " closed the connection";
        }
    }
    // Dropped here although something came within the time-out (this process was held up,
    // say), or not known: what is sure is that it is gone.
    return "the connection to " + server + " was lost";
}

void NodeInput::readSubscriptions(Dispatcher& dispatcher)
{
    publisherDrained_ = false;
    // A node subscribes to its id text; when the last subscriber of it goes, that node
    // has gone (or closed): it observes nothing here any more.
    publisher_->applySubscriptions();
    for (const std::uint64_t node : publisher_->takeDeparted()) dispatcher.subscriberLeft(node);
    publisherDrained_ = true;
}

} // namespace kestrum
