#include "kestrum/node/NodeInput.hpp"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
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
#include "kestrum/wire/MessageSerialization.hpp"
#include "kestrum/workers/ElementWorkers.hpp"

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

} // namespace

// ---- hook -----------------------------------------------------------------------

namespace {
// The hook whose turn this thread holds, if any.
thread_local const NodeChannelHook* turnHolder = nullptr;
// The hook whose receiving socket this thread reads for its wait, if any.
thread_local const NodeChannelHook* readingHere = nullptr;

template <const NodeChannelHook** Mark>
class ThreadMark {
public:
    explicit ThreadMark(const NodeChannelHook* hook) : previous_(std::exchange(*Mark, hook)) {}
    ~ThreadMark() { *Mark = previous_; }
    ThreadMark(const ThreadMark&) = delete;
    ThreadMark& operator=(const ThreadMark&) = delete;

private:
    const NodeChannelHook* previous_;
};
using TurnMark = ThreadMark<&turnHolder>;
using ReadingMark = ThreadMark<&readingHere>;

int newEventFd()
{
    const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    return fd;
}

// Wakes the thread that polls this eventfd of the node's own.
void wakeFd(int fd) noexcept
{
    const std::uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void drain(int fd) noexcept
{
    std::uint64_t count = 0;
    while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}
} // namespace

NodeChannelHook::NodeChannelHook(MessageChannel& channel) : channel_(channel), fd_(newEventFd())
{
    try {
        readerFd_ = newEventFd();
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

NodeChannelHook::~NodeChannelHook()
{
    ::close(fd_);
    ::close(readerFd_);
}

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
    if (holdsTurn()) {
        // Within the turn: the dispatcher's own pushes, and pushes made while this thread sends,
        // are queued; but an answer that a served call makes there goes out in the turn, when
        // nothing queued comes before it (content updates the call made, say).
        Dispatcher* answering = answering_.load(std::memory_order_acquire);
        return answering && std::holds_alternative<messages::Response>(message) && channel_.sizeApprox() == 0 &&
               answering->answerAtOnce(message);
    }
    if (!direct_.load(std::memory_order_acquire)) return false;
    auto* call = std::get_if<messages::Call>(&message);
    if (!call && !std::holds_alternative<messages::Set>(message)) return false;
    std::unique_lock lock(turn_, std::try_to_lock);
    if (!lock) return false;
    Dispatcher* dispatcher = direct_.load(std::memory_order_relaxed);
    // Something queued goes first: it may be this thread's own earlier message.
    if (!dispatcher || channel_.sizeApprox() != 0) return false;
    TurnMark mark(this);
    std::shared_ptr<AnswerWaiter> waiter = call ? call->waiter : nullptr;
    if (!dispatcher->sendDirectly(message)) return false;
    // Its caller may read its answer too.
    if (waiter) waiter->sentThrough(weak_from_this());
    return true;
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

void NodeChannelHook::answerThrough(Dispatcher* dispatcher)
{
    if (holdsTurn()) {
        answering_.store(dispatcher);
        return;
    }
    std::lock_guard lock(turn_);
    answering_.store(dispatcher);
}

void NodeChannelHook::readThrough(NodeInput* input)
{
    const auto lock = reclaimReading();
    reader_ = input;
}

bool NodeChannelHook::readUntil(AnswerWaiter& waiter, std::chrono::steady_clock::time_point until)
{
    // Within the turn (a callback of the dispatcher's) the dispatcher reads; a forked child reads
    // nothing of its parent's.
    if (inherited() || holdsTurn() || readingHere == this) return false;
    std::unique_lock lock(reading_, std::try_to_lock);
    if (!lock || !reader_ || readingWanted()) return false;
    reader_->readFor(waiter, until);
    // What is left is the dispatcher's, and the receiver's descriptor may not say so. Woken once
    // the lock is free: a dispatcher thread that found it taken may be going to sleep.
    const bool left = reader_->leftForDispatcher();
    lock.unlock();
    if (left) wakeAlways();
    return true;
}

void NodeChannelHook::wake() noexcept
{
    // The reading thread itself completes what it reads: it does not sleep meanwhile.
    if (readingHere != this) wakeFd(readerFd_);
}

std::unique_lock<std::mutex> NodeChannelHook::reclaimReading()
{
    std::unique_lock lock(reading_, std::try_to_lock);
    if (lock) return lock;
    // Counted while it waits, so that no other waiting thread starts to read meanwhile.
    wanted_.fetch_add(1, std::memory_order_acq_rel);
    wakeFd(readerFd_);
    lock.lock();
    wanted_.fetch_sub(1, std::memory_order_acq_rel);
    return lock;
}

void NodeChannelHook::clearReaderWake() noexcept { drain(readerFd_); }

void NodeChannelHook::enterTurn()
{
    turn_.lock();
    turnHolder = this;
}

bool NodeChannelHook::tryEnterTurn()
{
    if (!turn_.try_lock()) return false;
    turnHolder = this;
    return true;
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
    wakeFd(fd_);
}

void NodeChannelHook::wakeAlways() noexcept
{
    sleeping_.store(false, std::memory_order_relaxed);
    wakeFd(fd_);
}

void NodeChannelHook::sleeping() noexcept
{
    sleeping_.store(true, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void NodeChannelHook::awake() noexcept { sleeping_.store(false, std::memory_order_relaxed); }

void NodeChannelHook::clear() noexcept { drain(fd_); }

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
                                         ZMQ_EVENT_DISCONNECTED | ZMQ_EVENT_HANDSHAKE_SUCCEEDED | ZMQ_EVENT_CLOSED);
        } while (watched != 0 && zmq_errno() == EINTR);
        if (watched != 0) throw zmq::error_t();
    };
}

NodeInput::NodeInput(zmq::context_t& context, MessageChannel& channel, NodeChannelHook& hook, ZMQReceiver& receiver,
                     const std::string& monitorAddress, Publisher* publisher, std::chrono::milliseconds silence)
    : channel_(channel), hook_(hook), receiver_(receiver), publisher_(publisher), silence_(silence)
{
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) throw std::system_error(errno, std::generic_category(), "epoll_create1");
    const auto watch = [this](int fd, Source source) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u32 = source;
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0)
            throw std::system_error(errno, std::generic_category(), "epoll_ctl");
    };
    try {
        receiverFd_ = receiver_.zmqSocket().get(zmq::sockopt::fd);
        watch(receiverFd_, fromReceiver);
        watch(hook_.fd(), fromChannel);
        if (!monitorAddress.empty()) {
            monitor_ = zmqcall::openSocket(context, ZMQ_PAIR);
            monitor_.set(zmq::sockopt::linger, 0);
            zmqcall::again([&] { monitor_.connect(monitorAddress); });
            watch(monitor_.get(zmq::sockopt::fd), fromMonitor);
            watchesMonitor_ = true;
        }
        if (publisher_) watch(publisher_->zmqSocket().get(zmq::sockopt::fd), fromPublisher);
    } catch (...) {
        ::close(epoll_);
        throw;
    }
}

NodeInput::~NodeInput()
{
    hook_.readThrough(nullptr);
    if (monitor_) zmq_socket_monitor(receiver_.zmqSocket().handle(), nullptr, 0);
    ::close(epoll_);
}

void NodeInput::interrupt() noexcept { hook_.wakeAlways(); }

void NodeInput::endDirectSends()
{
    hook_.sendDirectlyThrough(nullptr);
    hook_.answerThrough(nullptr);
    hook_.readThrough(nullptr);
}

void NodeInput::letCallersRead(Dispatcher& dispatcher)
{
    dispatcher_ = &dispatcher;
    hook_.readThrough(this);
}

void NodeInput::watchReceiver(bool watched)
{
    if (watched == receiverWatched_) return;
    epoll_event event{};
    event.events = watched ? EPOLLIN : 0;
    event.data.u32 = fromReceiver;
    if (::epoll_ctl(epoll_, EPOLL_CTL_MOD, receiverFd_, &event) != 0)
        throw std::system_error(errno, std::generic_category(), "epoll_ctl");
    receiverWatched_ = watched;
}

void NodeInput::releaseHeld()
{
    for (; !held_.empty(); held_.pop_front()) channel_.push(std::move(held_.front()));
}

void NodeInput::readReceiver()
{
    releaseHeld();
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
        {
            // While a waiting thread reads the socket, this one sleeps on the rest.
            std::unique_lock reading(hook_.readingLock(), std::try_to_lock);
            if (reading) releaseHeld();
            if (reading && !receiverDrained_) {
                readReceiver();
                // Held back by the channel's backlog, it still looks at what else came (the
                // connection's news, subscribers that went), without sleeping.
                if (!receiverDrained_ && !backlogged_) return;
            }
        }
        if (watchesMonitor_ && !monitorDrained_) readMonitor(dispatcher);
        if (publisher_ && (!publisherDrained_ || publisher_->sentSinceLastAsked())) readSubscriptions(dispatcher);

        bool mayWait = wait.count() > 0 && channel_.sizeApprox() == 0;
        if (mayWait) {
            hook_.sleeping();
            if (channel_.sizeApprox() != 0) mayWait = false;
        }
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        const int timeout = mayWait ? static_cast<int>(std::clamp<long long>(ms, 1, 1000 * 1000)) : 0;
        epoll_event events[4];
        int ready = 0;
        if (mayWait) {
            // Other threads may send straight away, or read for their answers, while this one sleeps.
            hook_.leaveTurn();
            ready = ::epoll_wait(epoll_, events, 4, timeout);
            const int error = errno;
            hook_.enterTurn();
            errno = error;
        } else {
            ready = ::epoll_wait(epoll_, events, 4, 0);
        }
        hook_.awake();
        if (ready < 0) {
            if (errno == EINTR) return;
            throw std::system_error(errno, std::generic_category(), "epoll_wait");
        }
        bool receiverFired = false, monitorFired = false, publisherFired = false;
        for (int i = 0; i < ready; ++i) {
            switch (events[i].data.u32) {
            case fromReceiver: receiverFired = true; break;
            case fromChannel: hook_.clear(); break;
            case fromMonitor: monitorFired = true; break;
            case fromPublisher: publisherFired = true; break;
            default: break;
            }
        }
        if (monitorFired) readMonitor(dispatcher);
        if (publisherFired) readSubscriptions(dispatcher);
        if (receiverFired) {
            std::unique_lock reading(hook_.readingLock(), std::try_to_lock);
            if (reading) {
                receiverDrained_ = false;
                releaseHeld();
                if (!backlogged_) readReceiver();
            }
        }
    } catch (const std::exception& e) {
        hook_.awake();
        {
            std::unique_lock reading(hook_.readingLock(), std::try_to_lock);
            if (reading) receiverDrained_ = false;
        }
        monitorDrained_ = false;
        publisherDrained_ = false;
        logger().error("receive failed: %s", e.what());
        // Whatever failed will likely fail again at once: do not turn that into a spin.
        std::this_thread::sleep_for(std::min<std::chrono::microseconds>(wait, std::chrono::milliseconds(100)));
    }
}

namespace {
// A waiting thread's parser: the message is kept for it to look at.
class KeepingParser final : public ZMQMessageParserInterface {
public:
    void parseMessageHeader(zmq::message_t&&) override {}
    void parseMessageBody(zmq::message_t&& frame) override
    {
        zmq::message_t taken(std::move(frame));
        kept.emplace(deserializeZMQMessage(taken));
        // As the dispatcher's parser does (DispatcherMessageParser).
        giveBackPages(taken.data(), taken.size());
    }
    std::optional<messages::Message> kept;
};
} // namespace

void NodeInput::readFor(AnswerWaiter& waiter, std::chrono::steady_clock::time_point until)
{
    // What another waiting thread held goes through the dispatcher thread first.
    if (!held_.empty()) return;
    const ReadingMark mark(&hook_);
    try {
        watchReceiver(false);
    } catch (const std::exception& e) {
        // Read by the dispatcher thread then, as ever.
        logger().debug("a waiting thread cannot take the receiving socket: %s", e.what());
        return;
    }
    waiter.wakeWith(&hook_);
    try {
        for (bool reads = true; reads && !waiter.answered() && !hook_.readingWanted();) {
            if (!receiverDrained_) {
                reads = readBatchFor();
                continue;
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left <= std::chrono::milliseconds::zero()) break;
            pollfd fds[2] = {{receiverFd_, POLLIN, 0}, {hook_.readerWakeFd(), POLLIN, 0}};
            const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000 * 1000)));
            if (ready < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (fds[1].revents) hook_.clearReaderWake();
            if (fds[0].revents) receiverDrained_ = false;
        }
    } catch (const std::exception& e) {
        // The dispatcher thread reads on, and says what fails.
        receiverDrained_ = false;
        logger().debug("a waiting thread's read failed: %s", e.what());
    }
    waiter.wakeWith(nullptr);
    try {
        watchReceiver(true);
    } catch (const std::exception& e) {
        logger().error("the receiving socket cannot be watched again: %s", e.what());
    }
}

bool NodeInput::readBatchFor()
{
    for (int i = 0; i < receiveBatch; ++i) {
        KeepingParser parser;
        if (!receiver_.receiveOne(nullptr, &parser)) {
            receiverDrained_ = true;
            return true;
        }
        if (!parser.kept) continue; // dropped, and logged
        auto* answer = std::get_if<messages::Response>(&*parser.kept);
        bool taken = false;
        if (answer && channel_.sizeApprox() == 0 && hook_.tryEnterTurn()) {
            try {
                taken = dispatcher_->takeAnswer(*answer);
            } catch (...) {
                hook_.leaveTurn();
                throw;
            }
            hook_.leaveTurn();
        }
        if (!taken) {
            // It, and all that comes after it, in order through the dispatcher thread.
            held_.push_back(std::move(*parser.kept));
            receiverDrained_ = false;
            return false;
        }
    }
    receiverDrained_ = false;
    return true;
}

void NodeInput::checkConnection(Dispatcher& dispatcher)
{
    if (!watchesMonitor_) return;
    try {
        readMonitor(dispatcher);
    } catch (const std::exception& e) {
        monitorDrained_ = false;
        logger().error("reading the connection's events failed: %s", e.what());
    }
}

bool NodeInput::connectionNewsWaiting()
{
    if (!watchesMonitor_) return false;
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
        std::memcpy(&id, event.data(), sizeof id);
        if (id == ZMQ_EVENT_DISCONNECTED) {
            const bool wasConnected = std::exchange(connected_, false);
            if (!wasConnected) {
                // It failed its handshake: whatever answered there was not the server. After a
                // loss, what took the connection again closed it: the server is not silent there.
                tell(dispatcher, closedTold);
                continue;
            }
            // What the server sent before it closed (its store-closed notices, say) is
            // queued ahead of the news; a waiting thread that reads it lets it go.
            {
                const auto reading = hook_.reclaimReading();
                releaseHeld();
                while (receiver_.receiveOne()) {
                }
                receiverDrained_ = true;
            }
            lost(dispatcher, address.to_string());
        } else if (id == ZMQ_EVENT_CLOSED) {
            // A connection attempt failed (refused): nothing takes connections at the endpoint.
            tell(dispatcher, closedTold);
        } else if (id == ZMQ_EVENT_HANDSHAKE_SUCCEEDED) {
            // A server answers there again: the one before was not silent (or this one is another).
            tell(dispatcher, closedTold);
            connected_ = true;
            dispatcher.connectionRestored();
        }
    }
    monitorDrained_ = true;
}

void NodeInput::stopped(Dispatcher& dispatcher)
{
    if (!watchesMonitor_ || !untold_) return;
    // A program that ends right after its server did: ZeroMQ's next attempt, a reconnection
    // interval after the loss, is still to tell how it came about. Only the telling is taken in.
    int interval = 100;
    try {
        interval = std::max(receiver_.zmqSocket().get(zmq::sockopt::reconnect_ivl), 0);
    } catch (const std::exception&) {
    }
    const auto until = std::chrono::steady_clock::now() + 2 * std::chrono::milliseconds(interval) +
                       std::chrono::milliseconds(100);
    try {
        zmq::message_t event;
        while (untold_) {
            if (!zmqcall::receive(monitor_, event, zmq::recv_flags::dontwait)) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
                // Neither refused nor answered by then: something takes connections there and says
                // nothing, as a silent server does.
                if (left <= std::chrono::milliseconds::zero()) {
                    tell(dispatcher, silentTold);
                    return;
                }
                zmq::pollitem_t item{monitor_.handle(), 0, ZMQ_POLLIN, 0};
                zmqcall::poll(&item, 1, left);
                continue;
            }
            zmq::message_t address;
            if (event.more()) (void)zmqcall::receive(monitor_, address, zmq::recv_flags::dontwait);
            if (event.size() < sizeof(std::uint16_t)) continue;
            std::uint16_t id = 0;
            std::memcpy(&id, event.data(), sizeof id);
            // A refused attempt, a handshake, or a connection closed before it: as readMonitor tells them.
            if (id == ZMQ_EVENT_CLOSED || id == ZMQ_EVENT_HANDSHAKE_SUCCEEDED || id == ZMQ_EVENT_DISCONNECTED)
                tell(dispatcher, closedTold);
        }
    } catch (const std::exception& e) {
        logger().debug("the connection's last events are unreadable: %s", e.what());
    }
}

void NodeInput::lost(Dispatcher& dispatcher, const std::string& address)
{
    // ZeroMQ tells a connection that the server closed and one that it dropped after the
    // heartbeat time-out alike. What ZeroMQ does next tells them apart: it connects again at
    // once, and a server that ended refuses that connection (or one started again answers it),
    // while a silent one takes it, if at all, without answering. Until one of them is known, the
    // loss counts (calls fail at once), and its log line waits.
    const std::uint64_t loss = ++losses_;
    untold_ = Untold{"the server at " + address, loss};
    if (silence_.count() <= 0) {
        // Without heartbeats, only a close ends a connection.
        dispatcher.connectionLost(untold_->server + " closed the connection");
        untold_.reset();
        return;
    }
    dispatcher.connectionLost("the connection to " + untold_->server + " was lost", false);
    dispatcher.runAfter(std::chrono::steady_clock::now() + silence_,
                        [this, &dispatcher, loss] { tell(dispatcher, silentTold, loss); });
}

void NodeInput::tell(Dispatcher& dispatcher, Told told, std::uint64_t loss)
{
    if (!untold_ || (loss != 0 && loss != untold_->loss)) return;
    const std::string why = told == closedTold ? untold_->server + " closed the connection"
                                               : untold_->server + " sent nothing for the heartbeat time-out (" +
                                                     std::to_string(silence_.count()) + " ms)";
    untold_.reset();
    dispatcher.lossExplained(why);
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
