// The process epoch's after-fork path, and the fork-aware lock in forked children: refused only
// where a thread that did not come with the fork holds it, whoever that is and however long it
// holds it.
#include <gtest/gtest.h>

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <any>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "ForkedChildren.hpp"
#include "graph/EventFilterGraph.hpp"
#include "iris/FilterInterface.hpp"
#include "kestrum/wire/BoxedPtr.hpp"
#include "process/Forks.hpp"
#include "process/Epoch.hpp"

using namespace std::chrono_literals;

namespace forklock {
namespace {

using Batch = std::shared_ptr<std::vector<int>>;

class Passing : public iris::FilterInterface<Batch, Batch> {
public:
    void apply() override
    {
        while (inputChannel->tryReceive()) {
        }
    }
};

#if !defined(__SANITIZE_THREAD__) // which lets a child of a process with threads start none

// Holds a thread that took the lock of text `text` after waiting for it, once, inside lock(), for
// as long as a call of the checking thread that waits meanwhile would take to pass a second: until
// that call has run 1.25 s, or a call begun after the thread was held has returned. A waiter used
// to take a holder it found unmarked for a second for one of the parent's threads.
struct Parking {
    const char* text = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    bool parked = false;
    bool calling = false;
    std::chrono::steady_clock::time_point callSince;
    bool returnedSinceParked = false;
    bool finished = false;
};
Parking* parking = nullptr;
thread_local bool parkable = false;

void park(const kestrum::ForkAwareMutex& mutex)
{
    if (!parkable || std::string_view(mutex.heldAtForkText()) != parking->text) return;
    std::unique_lock lock(parking->mutex);
    if (parking->parked) return;
    parking->parked = true;
    const auto heldLongEnough = [] {
        return parking->finished || parking->returnedSinceParked ||
               (parking->calling && std::chrono::steady_clock::now() - parking->callSince >= 1250ms);
    };
    while (!heldLongEnough()) parking->changed.wait_for(lock, 10ms);
}

// In a child: a thread of its own calls `call` until one of its calls is held inside the lock of
// text `text`, while this thread calls `check` meanwhile and once more after: false when a check
// failed, or nothing was held within 20 s.
bool checkedWhileOwnThreadIsParked(const char* text, const std::function<void()>& call,
                                   const std::function<bool()>& check)
{
    Parking here;
    here.text = text;
    parking = &here;
    kestrum::detail::tookAfterWaiting.store(park);
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    std::thread own([&] {
        parkable = true;
        for (;;) {
            {
                std::lock_guard lock(here.mutex);
                if (here.parked || here.finished) return;
            }
            call();
        }
    });
    bool fine = true;
    for (bool afterParked = false; fine && !afterParked;) {
        {
            std::lock_guard lock(here.mutex);
            afterParked = here.parked;
            here.calling = true;
            here.callSince = std::chrono::steady_clock::now();
        }
        fine = check();
        {
            std::lock_guard lock(here.mutex);
            here.calling = false;
            if (afterParked) here.returnedSinceParked = true;
        }
        if (!afterParked && std::chrono::steady_clock::now() > giveUp) fine = false;
    }
    {
        std::lock_guard lock(here.mutex);
        here.finished = true;
    }
    own.join();
    kestrum::detail::tookAfterWaiting.store(nullptr);
    parking = nullptr;
    return fine;
}

#endif

} // namespace

// A child's own thread held up inside a lock (descheduled, stopped and continued, held at a
// debugger's breakpoint) for longer than a second: its other thread waits for it, and the child's
// lock, its own graph and its registry of handles go on as its own.
TEST(ForkAwareMutex, AChildsOwnThreadHeldUpInsideTheLockIsWaitedForNotTakenForItsParents)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a child of a process with threads starts none under the thread sanitizer";
#else
    {
        SCOPED_TRACE("a lock of the child's own");
        static constexpr const char* text = "a lock of the child's own";
        const int status = forktest::statusOfChild([] {
            kestrum::ForkAwareMutex own(text);
            const bool waited = checkedWhileOwnThreadIsParked(
                text,
                [&] {
                    if (own.lockUnlessHeldAtFork()) own.unlock();
                },
                [&] {
                    if (!own.lockUnlessHeldAtFork()) return false;
                    own.unlock();
                    return true;
                });
            if (!waited) return 1;
            if (own.heldAtFork()) return 2;
            return 0;
        });
        EXPECT_EQ(status, 0) << "1: the child's other thread was refused the lock its own thread held";
    }
    {
        SCOPED_TRACE("the child's own graph");
        const int status = forktest::statusOfChild([] {
            graph::EventFilterGraph graph;
            if (!graph.add(0, std::make_shared<Passing>()) || !graph.add(1, std::make_shared<Passing>())) return 1;
            const bool waited = checkedWhileOwnThreadIsParked(
                graph::changedAtForkText, [&] { graph.disconnect(0, 1); },
                [&] {
                    graph.disconnect(1, 0);
                    return !graph.wasRunningAtFork();
                });
            if (!waited) return 2;
            if (!graph.connect(0, 1)) return 3;
            if (!graph.start() || !graph.stop()) return 4;
            return 0;
        });
        EXPECT_EQ(status, 0) << "2: the child's graph was let go of as its parent's; 3-4: it could not be used";
    }
    {
        SCOPED_TRACE("the child's registry of handles");
        const int status = forktest::statusOfChild([] {
            std::any mine;
            std::any others;
            const auto handle = kestrum::makeBoxedPtr<const std::any*>(&mine);
            const auto othersHandle = kestrum::makeBoxedPtr<const std::any*>(&others);
            const auto unboxes = [](const kestrum::BoxedPtr& boxed, const std::any* object) {
                try {
                    return boxed.get<const std::any*>() == object;
                } catch (const std::runtime_error&) {
                    return false;
                }
            };
            const bool waited = checkedWhileOwnThreadIsParked(
                kestrum::heldAtFork::handleRegistry, [&] { static_cast<void>(unboxes(othersHandle, &others)); },
                [&] { return unboxes(handle, &mine); });
            if (!waited) return 1;
            if (!unboxes(othersHandle, &others)) return 2;
            kestrum::revokeBoxedPtr(&mine);
            if (unboxes(handle, &mine)) return 3;
            return 0;
        });
        EXPECT_EQ(status, 0) << "1-2: the child's handles stopped unboxing (its registry was replaced)";
    }
#endif
}

// The thread that forks lives on in the child as its one thread: what it held is the child's, and
// the child's other threads wait for it as for any holder.
TEST(ForkAwareMutex, ALockTheForkingThreadHeldIsTheChildsOwn)
{
    kestrum::ForkAwareMutex held("held by the thread that forks");
    held.lock();
    const int status = forktest::statusOfChild([&] {
        if (held.heldAtFork()) return 1;
        if (held.try_lock()) return 2;
#if !defined(__SANITIZE_THREAD__)
        std::atomic<int> value{0};
        std::atomic<bool> trying{false};
        std::thread other([&] {
            trying = true;
            trying.notify_all();
            if (!held.lockUnlessHeldAtFork()) {
                value = -1;
                return;
            }
            value = value == 1 ? 2 : -2;
            held.unlock();
        });
        trying.wait(false);
        value = 1;
        held.unlock();
        other.join();
        if (value == -1) return 3;
        if (value != 2) return 4;
#else
        held.unlock();
#endif
        if (!held.lockUnlessHeldAtFork()) return 5;
        held.unlock();
        return 0;
    });
    held.unlock();
    EXPECT_EQ(status, 0) << "1, 3: the lock the forking thread held was taken for one of the parent's other threads";
}

// Forks of forks: what the thread that forked each time held stays its own; what a thread held that
// did not come with one of the forks is refused, whichever thread forks next.
TEST(ForkAwareMutex, AGrandchildKeepsWhatItsForkingThreadsHeldAndRefusesWhatTheOthersHeld)
{
    kestrum::ForkAwareMutex byOther("held by another thread of the first process");
    kestrum::ForkAwareMutex byForker("held by the thread that forks the child");
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::thread other([&] {
        std::lock_guard guard(byOther);
        holding = true;
        holding.notify_all();
        release.wait(false);
    });
    holding.wait(false);
    byForker.lock();
    const int status = forktest::statusOfChild([&] {
        if (!byOther.heldAtFork() || byForker.heldAtFork()) return 1;
        kestrum::ForkAwareMutex inChild("taken by the child's forking thread after the fork");
        inChild.lock();
        // The child's thread forks the grandchild.
        int grandchild = forktest::statusOfChild([&] {
            if (!byOther.heldAtFork() || byForker.heldAtFork() || inChild.heldAtFork()) return 1;
            if (byOther.lockUnlessHeldAtFork()) return 2;
            byForker.unlock();
            inChild.unlock();
            if (!byForker.lockUnlessHeldAtFork() || !inChild.lockUnlessHeldAtFork()) return 3;
            return 0;
        });
        if (grandchild != 0) return 10 + grandchild;
#if !defined(__SANITIZE_THREAD__)
        // A thread made in the child forks it: the child's first thread did not come with that fork.
        kestrum::ForkAwareMutex byNewThread("held by a thread the child made");
        std::thread maker([&] {
            std::lock_guard guard(byNewThread);
            grandchild = forktest::statusOfChild([&] {
                if (!byOther.heldAtFork() || !byForker.heldAtFork() || !inChild.heldAtFork()) return 1;
                if (byNewThread.heldAtFork()) return 2;
                if (byForker.lockUnlessHeldAtFork() || inChild.lockUnlessHeldAtFork()) return 3;
                return 0;
            });
        });
        maker.join();
        if (grandchild != 0) return 20 + grandchild;
        if (!byNewThread.lockUnlessHeldAtFork()) return 30;
        byNewThread.unlock();
#endif
        inChild.unlock();
        byForker.unlock();
        return 0;
    });
    byForker.unlock();
    release = true;
    release.notify_all();
    other.join();
    EXPECT_EQ(status, 0) << "1x: a grandchild forked by the child's first thread; 2x: one forked by a thread the "
                            "child made; -1: a wait that never ended";
}

// A thread that waits for a lock another thread holds forks in a signal handler (restarted system
// calls or not): in the child, its wait ends with the refusal, since that holder did not come with
// the fork, rather than going on for good. The parent's wait goes on and gets the lock.
TEST(ForkAwareMutex, AWaitAHandlerForkedFromEndsInTheChildWithTheRefusal)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer holds a signal back while its thread sleeps in the wait";
#else
    static std::atomic<int> reported{-1};
    struct sigaction previous {};
    for (const bool restart : {true, false}) {
        SCOPED_TRACE(restart ? "SA_RESTART" : "no SA_RESTART");
        int pids[2];
        int ends[2];
        ASSERT_EQ(::pipe(pids), 0);
        ASSERT_EQ(::pipe(ends), 0);
        reported = pids[1];
        struct sigaction action {};
        action.sa_handler = [](int) {
            const pid_t child = ::fork();
            if (child != 0) (void)!::write(reported.load(), &child, sizeof child);
        };
        action.sa_flags = restart ? SA_RESTART : 0;
        sigemptyset(&action.sa_mask);
        ASSERT_EQ(::sigaction(SIGUSR2, &action, &previous), 0);

        kestrum::ForkAwareMutex held("held by a thread that does not come with the fork");
        held.lock();
        const pid_t parent = ::getpid();
        std::atomic<pid_t> waiterTid{0};
        std::thread waiter([&] {
            waiterTid = ::gettid();
            waiterTid.notify_all();
            const bool taken = held.lockUnlessHeldAtFork();
            if (::getpid() != parent) ::_exit(taken ? 1 : 0);
            if (taken) held.unlock();
        });
        waiterTid.wait(0);
        // Sleeping in the wait: the kernel says so.
        const auto sleeping = [&] {
            std::ifstream stat("/proc/self/task/" + std::to_string(waiterTid.load()) + "/stat");
            std::string line;
            std::getline(stat, line);
            const auto close = line.rfind(')');
            return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
        };
        while (!sleeping()) std::this_thread::yield();
        ASSERT_EQ(::pthread_kill(waiter.native_handle(), SIGUSR2), 0);
        pid_t child = -1;
        pollfd reportedPid{pids[0], POLLIN, 0};
        ASSERT_EQ(::poll(&reportedPid, 1, 20000), 1);
        ASSERT_EQ(::read(pids[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
        ::close(ends[1]);
        // The child's end closes the pipe's last write end.
        pollfd end{ends[0], POLLIN, 0};
        const bool ended = ::poll(&end, 1, 20000) == 1;
        if (!ended) ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        held.unlock();
        waiter.join();
        ::sigaction(SIGUSR2, &previous, nullptr);
        ::close(ends[0]);
        ::close(pids[0]);
        ::close(pids[1]);
        EXPECT_TRUE(ended) << "the child's wait went on for a holder that is not there";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's wait took the lock";
    }
#endif
}

// The one after-fork path: in a child, and in its child, the epoch has moved on (its count, and the
// process id that goes with it, getpid()'s) before the steps run, and the steps run in the order
// they were registered, once each.
TEST(ProcessEpoch, AChildMovesTheEpochOnThenRunsTheAfterForkStepsInTheirOrder)
{
    static std::atomic<std::uint64_t> ran{0};
    static std::atomic<std::uint64_t> forksSeen{0};
    static std::atomic<bool> idRight{false};
    static bool registered = [] {
        process::afterFork([] {
            forksSeen = process::forks();
            idRight = process::id() == ::getpid();
            ran = ran * 10 + 1;
        });
        process::afterFork([] { ran = ran * 10 + 2; });
        return true;
    }();
    ASSERT_TRUE(registered);
    ran = 0;
    const std::uint64_t before = process::forks();
    const process::Stamp madeHere{process::Stamp::Now{}};
    EXPECT_EQ(process::id(), ::getpid());
    const int status = forktest::statusOfChild([&] {
        if (ran != 12 || forksSeen != before + 1 || !idRight) return 1;
        if (process::forks() != before + 1 || process::id() != ::getpid()) return 2;
        if (!madeHere.inherited() || madeHere.here()) return 3;
        const process::Stamp mine{process::Stamp::Now{}};
        const int grandchild = forktest::statusOfChild([&] {
            if (ran != 1212 || forksSeen != before + 2 || !idRight || process::id() != ::getpid()) return 1;
            return mine.inherited() && madeHere.inherited() ? 0 : 2;
        });
        if (grandchild != 0) return 10 + grandchild;
        return mine.here() ? 0 : 4;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ran, 0u) << "the steps ran in the parent";
    EXPECT_TRUE(madeHere.here());
}

} // namespace forklock
