#include "kestrum/python/StandardOutput.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "channel/Threads.hpp"
#include "kestrum/python/InterpreterLock.hpp"

namespace kestrum::python {

namespace {

// What the handing threads and the writer share. Never destroyed: threads may print while the
// program's statics are torn down. A forked child gets a new one, since a thread that is not
// there may have held the old one's lock.
struct Handover {
    std::mutex mutex;
    std::condition_variable changed; // text handed over, or a write done
    std::string pending;             // the text handed over and not taken yet
    bool flushPending = false;
    std::uint64_t handed = 0;  // texts handed over so far; the first starts the writer
    std::uint64_t written = 0; // the count handed when the last write taken out ended
    // A wait ran out before the writer wrote: it cannot get the lock (a thread that holds it
    // waits for the handing thread) or sys.stdout does not take its text. Later texts are not
    // waited for until it has written again.
    bool behind = false;
    std::uint64_t leftOut = 0; // lines not taken past heldOutputBytes since the writer took the text
    bool ended = false;        // the exit began: later lines go to the fallback
};

std::atomic<Handover*> handover{nullptr};
std::streambuf* fallbackBuffer = nullptr;
thread_local bool writing = false; // this thread is in sys.stdout.write already
thread_local std::string lineInHand;

void toFallback(const std::string& text, bool flush)
{
    if (fallbackBuffer == nullptr) return;
    if (!text.empty()) fallbackBuffer->sputn(text.data(), static_cast<std::streamsize>(text.size()));
    if (flush) fallbackBuffer->pubsync();
}

// With the interpreter lock held: the text on sys.stdout, then its flush where asked. False
// where sys.stdout is missing or failed (the text did not go). An error that this thread is
// raising meanwhile stays as it was.
bool toPython(const std::string& text, bool flush)
{
#if PY_VERSION_HEX >= 0x030C0000
    PyObject* raised = PyErr_GetRaisedException();
#else
    PyObject *type = nullptr, *value = nullptr, *trace = nullptr;
    PyErr_Fetch(&type, &value, &trace);
#endif
    bool wrote = false;
    PyObject* out = PySys_GetObject("stdout"); // borrowed
    if (out != nullptr && out != Py_None) {
        Py_INCREF(out);
        wrote = true;
        if (!text.empty()) {
            PyObject* string = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
            PyObject* result = string != nullptr ? PyObject_CallMethod(out, "write", "O", string) : nullptr;
            wrote = result != nullptr;
            Py_XDECREF(result);
            Py_XDECREF(string);
        }
        if (wrote && flush) Py_XDECREF(PyObject_CallMethod(out, "flush", nullptr));
        Py_DECREF(out);
    }
    PyErr_Clear();
#if PY_VERSION_HEX >= 0x030C0000
    PyErr_SetRaisedException(raised);
#else
    PyErr_Restore(type, value, trace);
#endif
    return wrote;
}

void write(const std::string& text, bool flush)
{
    writing = true;
    try {
        if (!toPython(text, flush)) toFallback(text, flush);
    } catch (abi::__forced_unwind&) {
        // sys.stdout let go of the lock inside the write, and the interpreter began to finalize
        // meanwhile: CPython ends this thread as it asks for the lock again. Unwound, the thread
        // would let go of a lock that it does not hold (InterpreterHeld) and abort the program.
        parkForGood();
    }
    writing = false;
}

std::string leftOutNote(std::uint64_t lines)
{
    return "[" + std::to_string(lines) + (lines == 1 ? " line" : " lines") +
           " of output left out here: standard output did not take the lines in time]\n";
}

// With the interpreter lock held: the text handed over so far, then the text given, in one
// write: sys.stdout may let go of the lock inside a write, and another thread's lines must not
// come between these.
constexpr std::size_t unlimited = static_cast<std::size_t>(-1);

// With the lock held, on the writer: `room` bytes at most, the rest staying for a later write.
void writeHandedOver(Handover& hand, std::string text = std::string(), bool flush = false,
                     std::size_t room = unlimited)
{
    std::string all;
    std::uint64_t taken = 0;
    {
        const std::lock_guard lock(hand.mutex);
        const std::size_t note = hand.leftOut != 0 ? leftOutNote(hand.leftOut).size() : 0;
        if (hand.pending.size() + note <= room) {
            all.swap(hand.pending);
            if (hand.leftOut != 0) all += leftOutNote(hand.leftOut);
            hand.leftOut = 0;
            flush = flush || hand.flushPending;
            hand.flushPending = false;
            taken = hand.handed;
        } else {
            // A part, cut at the end of a line where one ends in it, never inside a character.
            std::size_t cut = std::min(room, hand.pending.size());
            const auto line = hand.pending.rfind('\n', cut == 0 ? 0 : cut - 1);
            if (line != std::string::npos && cut != 0) cut = line + 1;
            while (cut > 0 && (static_cast<unsigned char>(hand.pending[cut]) & 0xC0) == 0x80) --cut;
            if (cut == 0) cut = std::min(room, hand.pending.size());
            all = hand.pending.substr(0, cut);
            hand.pending.erase(0, cut);
            taken = hand.written;
        }
    }
    all += text;
    if (!all.empty() || flush) write(all, flush);
    {
        const std::lock_guard lock(hand.mutex);
        hand.written = std::max(hand.written, taken);
        hand.behind = false;
    }
    hand.changed.notify_all();
}

// What sys.stdout takes now without holding its writer inside the write, where it writes to a
// pipe: a write that does not fit waits until the reader reads, for good where nobody does, and
// holds sys.stdout's lock meanwhile (at the exit, the interpreter's own flush of sys.stdout
// then aborts the program). Less the buffers of sys.stdout's own, which its flush may add.
// Unlimited where sys.stdout is no pipe. With the interpreter lock held.
std::size_t pipeRoom()
{
    constexpr std::size_t pythonBuffers = std::size_t{16} << 10;
    PyObject* out = PySys_GetObject("stdout"); // borrowed
    if (out == nullptr || out == Py_None) return unlimited;
    PyObject* number = PyObject_CallMethod(out, "fileno", nullptr);
    const long fd = number != nullptr ? PyLong_AsLong(number) : -1;
    Py_XDECREF(number);
    PyErr_Clear();
    struct stat status {};
    if (fd < 0 || fd > INT_MAX || fstat(static_cast<int>(fd), &status) != 0 || !S_ISFIFO(status.st_mode))
        return unlimited;
    int queued = 0;
    const int size = fcntl(static_cast<int>(fd), F_GETPIPE_SZ);
    if (size <= 0 || ioctl(static_cast<int>(fd), FIONREAD, &queued) != 0 || queued < 0) return unlimited;
    const auto free = static_cast<std::size_t>(std::max(0, size - queued));
    return free > pythonBuffers ? free - pythonBuffers : 0;
}

[[noreturn]] void writerLoop(Handover* hand)
{
    for (;;) {
        {
            std::unique_lock lock(hand->mutex);
            hand->changed.wait(lock, [hand] { return hand->written < hand->handed; });
        }
        {
            // Parks this thread for good where the interpreter finalizes meanwhile.
            const InterpreterHeld held;
            const std::size_t room = pipeRoom();
            if (room != 0) {
                writeHandedOver(*hand, std::string(), false, room);
                continue;
            }
        }
        // The pipe is full: its reader reads again, or never (then what comes meanwhile is
        // left out past heldOutputBytes). Looked at again shortly, without the lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::size_t linesIn(const std::string& text)
{
    return std::max<std::size_t>(1, static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
}

// With the handover's lock held: the text for the writer, or left out (counted) past the bound.
// Returns the count that is written once it is, 0 where it was left out.
std::uint64_t handToWriter(Handover& hand, const std::string& text, bool flush)
{
    if (hand.leftOut != 0 || hand.pending.size() + text.size() > heldOutputBytes) {
        // Once a line is left out, so are the next until the writer takes what it holds: the
        // note then stands where they were.
        if (!text.empty()) hand.leftOut += linesIn(text);
        return 0;
    }
    hand.pending += text;
    hand.flushPending = hand.flushPending || flush;
    if (hand.handed == 0) threads::start(writerLoop, &hand).detach();
    const std::uint64_t mine = ++hand.handed;
    hand.changed.notify_all();
    return mine;
}

void handOver(Handover& hand, std::string text, bool flush)
{
    std::unique_lock lock(hand.mutex);
    if (hand.ended) {
        lock.unlock();
        toFallback(text, flush);
        return;
    }
    const std::uint64_t mine = handToWriter(hand, text, flush);
    if (mine == 0 || hand.behind) return; // the writer is held up already: this text follows the others
    if (!hand.changed.wait_for(lock, handOverWait, [&] { return hand.written >= mine || hand.ended; }))
        hand.behind = true;
}

void deliver(std::string text, bool flush) noexcept
{
    try {
        Handover* hand = handover.load();
        if (writing || hand == nullptr || !detail::interpreterRunning()) {
            toFallback(text, flush);
        } else if (PyGILState_Check()) {
            bool ended = false;
            {
                const std::lock_guard lock(hand->mutex);
                ended = hand->ended;
            }
            if (ended)
                toFallback(text, flush);
            else
                writeHandedOver(*hand, std::move(text), flush); // after what other threads made before it
        } else {
            handOver(*hand, std::move(text), flush);
        }
    } catch (abi::__forced_unwind&) {
        parkForGood(); // see write
    } catch (...) {
        // A line that cannot be handed on (no memory, no thread) is printed where it can be.
        try {
            toFallback(text, flush);
        } catch (...) {
        }
    }
}

// Whole lines go out as they end, the rest of a line at the next flush.
class PythonOutput final : public std::streambuf {
protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char character = traits_type::to_char_type(c);
        xsputn(&character, 1);
        return c;
    }

    std::streamsize xsputn(const char* text, std::streamsize size) override
    {
        lineInHand.append(text, static_cast<std::size_t>(size));
        const auto end = lineInHand.rfind('\n');
        if (end != std::string::npos) {
            std::string whole = lineInHand.substr(0, end + 1);
            lineInHand.erase(0, end + 1);
            deliver(std::move(whole), false);
        }
        return size;
    }

    int sync() override
    {
        std::string rest;
        rest.swap(lineInHand);
        deliver(std::move(rest), true);
        return 0;
    }
};

} // namespace

std::streambuf& pythonStandardOutput(std::streambuf* fallback)
{
    static PythonOutput* buffer = [fallback] {
        fallbackBuffer = fallback;
        handover.store(new Handover);
        pthread_atfork(nullptr, nullptr, [] {
            Handover* previous = handover.load();
            auto* fresh = new Handover;
            if (previous != nullptr) fresh->ended = previous->ended; // no other thread here now
            handover.store(fresh);
        });
        return new PythonOutput;
    }();
    return *buffer;
}

bool restartPythonStandardOutput()
{
    Handover* hand = handover.load();
    if (hand == nullptr) return false;
    const std::lock_guard lock(hand->mutex);
    if (!hand->ended) return false;
    hand->ended = false;
    return true;
}

void endPythonStandardOutput()
{
    Handover* hand = handover.load();
    if (hand == nullptr) return;
    // The writer writes what it holds and flushes sys.stdout; this thread waits for it at most
    // exitWriteWait, without the lock, which the writer takes. A sys.stdout that does not take
    // it (a pipe that nobody reads) does not hold up the exit.
    const InterpreterReleased released;
    std::unique_lock lock(hand->mutex);
    if (hand->ended) return;
    if (hand->handed != 0) { // the writer has written: its text may still be in sys.stdout's buffer
        handToWriter(*hand, std::string(), true);
        const std::uint64_t all = hand->handed;
        hand->changed.wait_for(lock, exitWriteWait, [&] { return hand->written >= all; });
    }
    hand->ended = true;
    hand->changed.notify_all();
}

} // namespace kestrum::python
