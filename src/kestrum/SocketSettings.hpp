#pragma once
// Settings of a node's ZeroMQ sockets that its owner chooses (kestrum/ZMQTransport.hpp
// uses them), without ZeroMQ's headers.
#include <chrono>

namespace kestrum {

// Messages queued towards one peer at most (ZMQ_SNDHWM; ZeroMQ's usual figure, made
// explicit): what a peer that stops reading can cost, besides the kernel's socket buffers.
inline constexpr int sendHighWaterMark = 1000;
// The same for each subscriber of a publisher, which never waits for room: a client
// reading at its own pace leaves far fewer there, even in a burst of notices.
inline constexpr int publisherHighWaterMark = 10000;

// ZeroMQ heartbeats of a socket's connections: a PING every interval; a connection on
// which nothing came within the timeout after one is closed. A zero interval sends none.
struct Heartbeats {
    std::chrono::milliseconds interval{0};
    std::chrono::milliseconds timeout{0};
};

} // namespace kestrum
