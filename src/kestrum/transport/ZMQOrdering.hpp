#pragma once
// libzmq is not built for ThreadSanitizer, which therefore cannot see the order its sockets
// give: a message is sent before it is received, and a frame's free function runs on
// libzmq's thread after the frame was handed over. A thread-sanitized build is told so
// here, at every hand-over and take-over; other builds compile nothing.
#if defined(__SANITIZE_THREAD__)
#define KESTRUM_TELL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KESTRUM_TELL_TSAN 1
#endif
#endif

#ifdef KESTRUM_TELL_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace kestrum::zmqorder {
#ifdef KESTRUM_TELL_TSAN
// One token for the whole process: whatever takes a message over comes after every hand-over
// before it. That is more order than the sockets give (a race between two threads that both
// use sockets may go unseen), never less (no race is reported that the messages rule out).
inline char token;
// Before a frame goes to a socket.
inline void handingOver() { __tsan_release(&token); }
// After a frame came from a socket, and in a free function that libzmq calls.
inline void takenOver() { __tsan_acquire(&token); }
#else
inline void handingOver() {}
inline void takenOver() {}
#endif
} // namespace kestrum::zmqorder
