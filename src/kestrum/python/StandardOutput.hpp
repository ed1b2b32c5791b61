#pragma once
// The system's own lines of standard output (a flash's progress, a camera's information),
// written through Python's sys.stdout where a Python program runs the system: there they keep
// their place among the program's own prints, in a log file too, and follow the program's
// redirections (contextlib.redirect_stdout, a notebook's cell). Its lines of standard error and
// its log go through sys.stderr the same way, in one order with the others as they were made.
// Where the program's stream is None (Python found its descriptor closed at start, or the program
// set it so) the lines go nowhere, as print()'s do: descriptor 1 or 2 may then be a file the
// program opened for itself.
//
// Many of these lines come from threads of the system's own (a node's workers, a board's
// reader) that hold no interpreter lock, while a Python thread may hold the lock and wait for
// them (a node destroyed while one of its calls prints). Such a thread never waits on the lock
// itself: it hands its text to a writer thread of this buffer, which takes the lock, and waits
// for it to be written at most `handOverWait`; past that it goes on, and the text is written as
// soon as the writer gets the lock. Until the writer has written again, later texts are handed
// over without a wait: a thread that prints line after line is held up once, not once for each.
// What waits for the writer is at most `heldOutputBytes` of each stream (sys.stdout may not take
// anything for good: a pipe that nobody reads); the lines past it are left out, and a note where
// they were says how many. One stream that takes nothing holds up only its own lines. A thread that
// holds the lock writes at once, after what the writer still holds, so that the order of the lines
// stays as they were made; a log line is the exception: it is written while log4cpp holds its
// categories' locks, which a thread that holds the interpreter lock may wait for, so it is handed to
// the writer without a wait wherever it comes from (and written before the next line that
// a thread holding the lock writes).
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
// standard output, given the first time (nullptr: nowhere).
std::streambuf& pythonStandardOutput(std::streambuf* fallback);
// The same over sys.stderr, for the system's own lines of standard error, and for the log's lines
// (see above); `fallback` the buffer of the process's standard error, given the first time.
std::streambuf& pythonStandardError(std::streambuf* fallback);
std::streambuf& pythonLogLines(std::streambuf* fallback);

// The program's exit, while the interpreter still runs and the calling thread holds its lock:
// what the writer still holds goes to sys.stdout and sys.stderr, which are flushed, within
// exitWriteWait (what is not written by then is left out), and every later line to the fallbacks,
// since the interpreter may not be entered from other threads once it finalizes.
void endPythonStandardOutput();
// The exit handlers ran, and the program goes on (a harness that ran them itself sets a node up
// again): the lines go through sys.stdout again. True where they had ended, so that the caller
// registers endPythonStandardOutput again.
bool restartPythonStandardOutput();

} // namespace kestrum::python
