#pragma once
// Every thread of the system's own starts here, with the asynchronous signals blocked from its
// first instruction; ZeroMQ's, which block them only once they run, start under this mask too
// (kestrum::zmqcall::openSocket). The process is the program's: its own handlers and
// masks decide which of its threads takes a signal. A signal taken by a thread of ours would fail
// the system call it waits in (EINTR), and a program that blocks a signal in its own threads to
// take it with sigwait or sigtimedwait would be ended by it wherever a thread of ours left it
// unblocked. The synchronous ones stay unblocked: a fault of the thread itself, blocked, ends the
// process without the handler the program gave it.
//
// The mask is the new thread's alone: the starting thread blocks them only around the creation
// (a signal that comes meanwhile waits and is taken once its mask is as before).
#include <pthread.h>
#include <signal.h>

#include <thread>
#include <utility>

namespace threads {

// While it lives, the calling thread blocks the asynchronous signals; then its mask is as before.
// Also for starting what starts threads of its own (a library's initialisation).
class AsyncSignalsBlocked {
public:
    AsyncSignalsBlocked() noexcept
    {
        sigset_t blocked;
        sigfillset(&blocked);
        for (const int synchronous : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) sigdelset(&blocked, synchronous);
        pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
    }
    ~AsyncSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    AsyncSignalsBlocked(const AsyncSignalsBlocked&) = delete;
    AsyncSignalsBlocked& operator=(const AsyncSignalsBlocked&) = delete;

private:
    sigset_t previous_;
};

// A thread of the system's own, as std::thread(arguments...) starts it.
template <class... Arguments>
std::thread start(Arguments&&... arguments)
{
    const AsyncSignalsBlocked blocked;
    return std::thread(std::forward<Arguments>(arguments)...);
}

} // namespace threads
