/*
 * Puts one thread to sleep in poll on up to three descriptors at once: the receiver's ZeroMQ
 * socket, an eventfd that other threads write to, and a connection monitor. A turn of receive()
 * reads what an earlier turn left in the socket, announces its sleep through the waker, polls,
 * then reads whichever source became ready. ZeroMQ's descriptors signal a change, not a level, so
 * two drained flags remember whether a source was read until empty; sleeping before that could
 * miss messages already there.
 */
#include "kestrum/NodeInput.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "kestrum/Log.hpp"

namespace kestrum {

namespace {
log4cpp::Category& logger()
{
    static log4cpp::Category& category = classLogger("kestrum::NodeInput");
    return category;
}

// Messages taken from the socket per turn at most, so that a flood from the network
// does not keep the channel's own messages waiting.
constexpr int receiveBatch = 64;

std::string monitorAddress()
{
    static std::atomic<unsigned long long> counter{0};
    return "inproc://kestrum-node-monitor-" + std::to_string(counter++);
}
} // namespace

// ---- waker ----------------------------------------------------------------------

EventFdWaker::EventFdWaker() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

EventFdWaker::~EventFdWaker() { ::close(fd_); }

void EventFdWaker::wake() noexcept
{
    // Pairs with the fence in sleeping(): either this thread sees the flag, or the
    // sleeping thread sees the value just pushed.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // The plain load keeps the usual case cheap; of several threads that see the flag, the
    // exchange lets one write.
    if (!sleeping_.load(std::memory_order_relaxed) || !sleeping_.exchange(false)) return;
    const std::uint64_t one = 1;
    while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// Writes even when nobody sleeps: the count stays in the eventfd, so the next poll returns at
// once.
void EventFdWaker::wakeAlways() noexcept
{
    sleeping_.store(false, std::memory_order_relaxed);
    const std::uint64_t one = 1;
    while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void EventFdWaker::sleeping() noexcept
{
    sleeping_.store(true, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void EventFdWaker::awake() noexcept { sleeping_.store(false, std::memory_order_relaxed); }

// One read takes the whole count, so three wakes need one clear. With a count of zero the
// non-blocking read fails with EAGAIN, which ends the loop.
void EventFdWaker::clear() noexcept
{
    std::uint64_t count = 0;
    while (::read(fd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

// ---- input ----------------------------------------------------------------------

NodeInput::NodeInput(zmq::context_t& context, MessageChannel& channel, std::shared_ptr<EventFdWaker> waker,
                     ZMQReceiver& receiver, bool watchConnection)
    : channel_(channel), waker_(std::move(waker)), receiver_(receiver)
{
    // The order is fixed, as receive() goes by index: 0 the receiver, 1 the waker, 2 the monitor
    // if there is one.
    fds_.push_back({receiver_.zmqSocket().get(zmq::sockopt::fd), POLLIN, 0});
    fds_.push_back({waker_->fd(), POLLIN, 0});
    if (watchConnection) {
        const std::string address = monitorAddress();
        if (zmq_socket_monitor(receiver_.zmqSocket().handle(), address.c_str(),
                               ZMQ_EVENT_DISCONNECTED | ZMQ_EVENT_HANDSHAKE_SUCCEEDED) != 0)
            throw zmq::error_t();
        monitor_ = zmq::socket_t(context, zmq::socket_type::pair);
        monitor_.set(zmq::sockopt::linger, 0);
        monitor_.connect(address);
        fds_.push_back({monitor_.get(zmq::sockopt::fd), POLLIN, 0});
    }
}

NodeInput::~NodeInput()
{
    // A null address stops the monitoring. It goes through receiver_, a reference, so the receiver
    // must outlive this object.
    if (monitor_) zmq_socket_monitor(receiver_.zmqSocket().handle(), nullptr, 0);
}

void NodeInput::interrupt() noexcept { waker_->wakeAlways(); }

void NodeInput::readReceiver()
{
    for (int i = 0; i < receiveBatch; ++i) {
        if (!receiver_.receiveOne()) {
            receiverDrained_ = true;
            return;
        }
    }
    receiverDrained_ = false; // more may be waiting: read on before sleeping
}

void NodeInput::receive(Dispatcher& dispatcher, std::chrono::microseconds wait)
{
    try {
        if (!receiverDrained_) {
            readReceiver();
            // A full batch again: return without polling, so that the caller gets its turn at the
            // channel.
            if (!receiverDrained_) return;
        }
        if (fds_.size() > 2 && !monitorDrained_) readMonitor(dispatcher);

        bool mayWait = wait.count() > 0 && channel_.sizeApprox() == 0;
        if (mayWait) {
            waker_->sleeping();
            // Look again now that the flag is up: a push just before it found no sleeper and wrote
            // nothing, and would otherwise wait out the whole timeout.
            if (channel_.sizeApprox() != 0) mayWait = false;
        }
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        // Rounded up, so that 200 µs becomes 1 ms and not a poll that returns at once; the upper
        // limit keeps the value within an int.
        const int timeout = mayWait ? static_cast<int>(std::clamp<long long>(ms, 1, 1000 * 1000)) : 0;
        for (auto& fd : fds_) fd.revents = 0;
        const int ready = ::poll(fds_.data(), fds_.size(), timeout);
        waker_->awake();
        if (ready < 0) {
            if (errno == EINTR) return;
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        if (ready == 0) return;
        if (fds_[1].revents) waker_->clear();
        if (fds_.size() > 2 && fds_[2].revents) readMonitor(dispatcher);
        if (fds_[0].revents) readReceiver();
    } catch (const std::exception& e) {
        waker_->awake();
        // The failed read may have used up the descriptor's signal, so the next turn reads both
        // sources before it relies on poll.
        receiverDrained_ = false;
        monitorDrained_ = false;
        logger().error("receive failed: %s", e.what());
        // Whatever failed will likely fail again at once: do not turn that into a spin.
        std::this_thread::sleep_for(std::min<std::chrono::microseconds>(wait, std::chrono::milliseconds(100)));
    }
}

void NodeInput::readMonitor(Dispatcher& dispatcher)
{
    zmq::message_t event;
    // Stays false if the dispatcher throws midway, so that the events left are read on the next
    // turn.
    monitorDrained_ = false;
    while (monitor_.recv(event, zmq::recv_flags::dontwait)) {
        zmq::message_t address;
        // The second frame has to be taken even for events that are ignored, or the next round
        // would read it as an event.
        if (event.more()) (void)monitor_.recv(address, zmq::recv_flags::dontwait);
        // Frame 1: u16 event, u32 value (native order); frame 2: the peer's endpoint.
        if (event.size() < sizeof(std::uint16_t)) continue;
        std::uint16_t id = 0;
        std::memcpy(&id, event.data(), sizeof id);
        if (id == ZMQ_EVENT_DISCONNECTED)
            dispatcher.connectionLost("the server at " + address.to_string() + " closed the connection");
        else if (id == ZMQ_EVENT_HANDSHAKE_SUCCEEDED) dispatcher.connectionRestored();
    }
    monitorDrained_ = true;
}

} // namespace kestrum
