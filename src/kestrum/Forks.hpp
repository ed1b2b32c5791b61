#pragma once
// Processes forked from one that has nodes. The child keeps only the thread that forked: a
// node made before the fork has lost its threads there (its dispatcher's, its workers',
// ZeroMQ's), and its ZeroMQ context and sockets are the parent's. libzmq makes every wait on
// them fail in the child (its signalers see another process id and answer EINTR), and ending
// the context would wait for threads that are not there. Such a node is inherited: the child
// lets it go without closing anything (nothing joined, the context left as it is, nothing told
// to the server, which would take it for the parent's node), and refuses what would send
// through it.
#include <atomic>
#include <cstdint>

namespace kestrum {

namespace detail {
extern std::atomic<std::uint64_t> forks;
} // namespace detail

// Counts the forks this process came out of as the child, from the first call on (a node's
// construction makes it): a hook of pthread_atfork's, which concerns nothing but this count.
void countForks();
inline std::uint64_t forksSoFar() noexcept { return detail::forks.load(std::memory_order_relaxed); }

// What a call through an inherited node raises.
inline constexpr const char* inheritedNodeText =
    "Cannot send to a remote object: its node was set up before this process was forked from its parent, "
    "whose connections and threads it needs; set up a node of this process's own (setup_local_node with a "
    "node id of its own), or start worker processes with the spawn or forkserver start method";

} // namespace kestrum
