#pragma once
// The system's own lines of standard output (a flash's progress, a camera's information),
// written through Python's sys.stdout where a Python program runs the system: there they keep
// their place among the program's own prints, in a log file too, and follow the program's
// redirections (contextlib.redirect_stdout, a notebook's cell).
//
// Many of these lines come from threads of the system's own (a node's workers, a board's
// reader) that hold no interpreter lock, while a Python thread may hold the lock and wait for
// them (a node destroyed while one of its calls prints). Such a thread never waits on the lock
// itself: it hands its text to a writer thread of this buffer, which takes the lock, and waits
// for it to be written at most `handOverWait`; past that it goes on, and the text is written as
// soon as the writer gets the lock. Until the writer has written again, later texts are handed
// over without a wait: a thread that prints line after line is held up once, not once for each.
// What waits for the writer is at most `heldOutputBytes` (sys.stdout may not take anything for
// good: a pipe that nobody reads); the lines past it are left out, and a note where they were
// says how many. A thread that holds the lock writes at once, after what the writer still holds,
// so that the order of the lines stays as they were made.
#include <chrono>
#include <cstddef>
#include <streambuf>

namespace kestrum::python {

inline constexpr std::chrono::milliseconds handOverWait{1000};
inline constexpr std::size_t heldOutputBytes = std::size_t{1} << 20;
// How long the exit waits for the writer to write what it holds and flush sys.stdout.
inline constexpr std::chrono::milliseconds exitWriteWait{1000};

// The buffer over sys.stdout. What cannot reach sys.stdout (no interpreter running, sys.stdout
// missing or failing, the exit under way) goes to `fallback`, the buffer of the process's
// standard output, given the first time.
std::streambuf& pythonStandardOutput(std::streambuf* fallback);

// The program's exit, while the interpreter still runs and the calling thread holds its lock:
// what the writer still holds goes to sys.stdout, which is flushed, within exitWriteWait (what
// is not written by then is left out), and every later line to the fallback, since the
// interpreter may not be entered from other threads once it finalizes.
void endPythonStandardOutput();
// The exit handlers ran, and the program goes on (a harness that ran them itself sets a node up
// again): the lines go through sys.stdout again. True where they had ended, so that the caller
// registers endPythonStandardOutput again.
bool restartPythonStandardOutput();

} // namespace kestrum::python
