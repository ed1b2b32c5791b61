#pragma once
// ZeroMQ's calls that a signal interrupts (EINTR) have done nothing: the frame is neither taken
// nor sent, the endpoint not attached. They are made again here, so that no message is lost to
// a signal the calling thread took (a program's own thread in a direct send, or one that
// unblocked a signal). A wait goes on for what is left of its time.
#include <cerrno>
#include <chrono>
#include <cstddef>

#include <zmq.hpp>

#include "process/Threads.hpp"

namespace kestrum::zmqcall {

// A socket of `context`, every one of the system's made here. A context starts its threads with
// its first socket, and each of them runs under the mask of the thread that made it until it
// blocks the signals itself: a signal that the program blocks in its own threads, to take it with
// sigwait, would meanwhile be taken there, and lost to the program. Made under the mask of the
// system's own threads, they have the signals blocked from their first instruction.
inline zmq::socket_t openSocket(zmq::context_t& context, int type)
{
    const threads::AsyncSignalsBlocked blocked;
    return zmq::socket_t(context, type);
}

template <class Call>
decltype(auto) again(Call&& call)
{
    for (;;) {
        try {
            return call();
        } catch (const zmq::error_t& e) {
            if (e.num() != EINTR) throw;
        }
    }
}

inline zmq::recv_result_t receive(zmq::socket_ref socket, zmq::message_t& frame, zmq::recv_flags flags)
{
    return again([&] { return socket.recv(frame, flags); });
}

// A send that does not wait (dontwait), or a frame after the first of a message, which never does.
inline zmq::send_result_t send(zmq::socket_ref socket, zmq::message_t& frame, zmq::send_flags flags)
{
    return again([&] { return socket.send(frame, flags); });
}

// The socket's ZMQ_EVENTS, which also handles its pending commands.
inline int events(zmq::socket_ref socket)
{
    return again([&] { return socket.get(zmq::sockopt::events); });
}

// zmq::poll for at most `timeout`: 0 once that has passed, whatever signals came meanwhile.
inline int poll(zmq::pollitem_t* items, std::size_t count, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        try {
            return zmq::poll(items, count, timeout);
        } catch (const zmq::error_t& e) {
            if (e.num() != EINTR) throw;
        }
        timeout = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (timeout <= std::chrono::milliseconds::zero()) return 0;
    }
}

} // namespace kestrum::zmqcall
