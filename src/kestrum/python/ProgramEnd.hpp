#pragma once
// How a call's wait on a thread other than the main one learns that nothing will take its answer
// any more. Python runs no signal handlers there, and what ends a program waits for such threads
// before any exit handler runs: threading joins the threads of thread pools (ThreadPoolExecutor,
// asyncio's default executor) and those not made daemons, and asyncio.run and asyncio.Runner
// join their loop's default executor's threads once they have cancelled every task. A call on
// a board that stopped answering would hold each of them for its whole time-out, one after the
// other.
//
// So every quarter of a second one of the waiting threads takes the interpreter lock for a look:
// - The program has ended once its main thread has (threading's shutdown has begun) and either
//   it ended by an exception it did not catch (Ctrl-C's KeyboardInterrupt), or nothing is left
//   for Python to wait for but daemons and the threads of executors (thread pools' workers,
//   process pools' managers), whose callers are gone: a program that goes on in a thread of its
//   own after its main thread returned has not ended.
//   Python still runs what such threads have queued, and what the server answers within a second
//   is answered. Once a wait has lasted a second since the program ended (and since it began),
//   the node is closed as the exit hook closes it, with the main thread as the exiting one:
//   every wait ends, as NodeExited on a daemon thread and as the closed node's ConnectionLost on
//   a thread that Python waits for, and every later call of another thread raises NodeExited.
//   Not while the main thread waits for a call of its own (an exit handler's): the node stays.
// - A loop that asyncio.run or asyncio.Runner closes (it shuts its default executor down, and
//   has no task left but that shutdown) waits for its executor's threads, whose answers nobody
//   awaits: once a wait of theirs has lasted a second since, it ends, and so do their other
//   waits and later calls, with asyncio.CancelledError. The node stays: the program may go on
//   and run another loop, whose executor's threads are given up anew.
// A wait on the main thread, or one whose program the look finds going on, is never ended here.
namespace kestrum::python {

// The check a wait off the main thread runs between its slices (ScopedWaitCheck): what ends
// the wait is thrown (NodeExited once the exit has begun; the waiter decides the kind, see
// endWaitIfExitedSince). Takes the interpreter lock only for a look.
void checkProgramWhileWaiting();

// At a call's start, with the interpreter lock held: raises asyncio.CancelledError where the
// calling thread's loop has given up its executor's calls (see above).
void refuseIfGivenUp();

// The main thread's wait for an answer is under way (its check, between the slices): while it
// waits, the program's code still runs there (an exit handler's call), and the node stays.
void mainThreadWaits() noexcept;

} // namespace kestrum::python
