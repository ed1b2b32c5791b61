#pragma once
// Settings of a node's ZeroMQ sockets that its owner chooses (kestrum/transport/ZMQTransport.hpp
// uses them), without ZeroMQ's headers.
#include <chrono>

namespace kestrum {

// Messages queued towards one peer at most (ZMQ_SNDHWM; ZeroMQ's usual figure, made
// explicit): what a peer that stops reading can cost, besides the kernel's socket buffers.
inline constexpr int sendHighWaterMark = 1000;
// The same for each subscriber of a publisher: a client reading at its own pace leaves far
// fewer there, even in a burst of notices, once its ZeroMQ thread runs.
inline constexpr int publisherHighWaterMark = 10000;
// How long a publisher waits for room in a subscriber's full queue when that subscriber's last
// send found room: a loaded machine may not run a reading client's ZeroMQ thread for that long.
inline constexpr std::chrono::milliseconds publisherRoomWait{200};
// Waits for room that ran out take at most this much of a publisher's time, given back at as
// much a second: subscribers that stopped together (a burst fills each stopped client's queue
// in the same call) hold its dispatcher up for one wait in all, not for one wait each. A wait
// that found room takes nothing from it, so a client that reads is waited for as before.
inline constexpr std::chrono::milliseconds publisherRoomWaitsRunOut{200};
// Messages a server's receiving (PULL) socket takes in from one peer ahead of its dispatcher
// (ZMQ_RCVHWM). The dispatcher takes them off at once unless a slow quick call holds it, so
// the mark is met only then: ZeroMQ reads no more from that peer's connection, the rest waits
// in the peer's own queue (sendHighWaterMark), and past that its sends wait and fail, reported
// to its callers. So a flood of large calls costs the server at most this many per peer
// (16 calls of 4 MiB: as much as one element may queue), and no other peer waits for it.
inline constexpr int receiveHighWaterMark = 16;

// ZeroMQ heartbeats of a socket's connections: a PING every interval; a connection on
// which nothing came within the timeout after one is closed. A zero interval sends none.
struct Heartbeats {
    std::chrono::milliseconds interval{0};
    std::chrono::milliseconds timeout{0};
};

} // namespace kestrum
