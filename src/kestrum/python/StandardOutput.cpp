#include "kestrum/python/StandardOutput.hpp"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "kestrum/python/InterpreterLock.hpp"

namespace kestrum::python {

namespace {

// A text handed over, and whether a flush followed it.
struct Piece {
    std::string text;
    bool flush = false;
};

// What the handing threads and the writer share. Never destroyed: threads may print while the
// program's statics are torn down. A forked child gets a new one, since a thread that is not
// there may have held the old one's lock.
struct Handover {
    std::mutex mutex;
    std::condition_variable work;    // the writer waits for pieces
    std::condition_variable written; // a handing thread waits for its piece
    std::deque<Piece> pieces;
    std::uint64_t handed = 0;  // pieces handed over so far
    std::uint64_t done = 0;    // of those, written (or let go to the fallback at the exit)
    bool writerStarted = false;
    // A wait ran out before the writer caught up: it cannot get the lock (a thread that holds it
    // waits for the handing thread), and later pieces are not waited for until it writes again.
    bool behind = false;
    std::atomic<bool> ended{false}; // the exit began: later lines go to the fallback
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
    if (!toPython(text, flush)) toFallback(text, flush);
    writing = false;
}

// With the interpreter lock held: every piece handed over so far, then the text given, in one
// write: sys.stdout may let go of the lock inside a write, and another thread's lines must not
// come between these.
void writeHandedOver(Handover& hand, std::string text = std::string(), bool flush = false)
{
    std::size_t count = 0;
    std::string all;
    {
        const std::lock_guard lock(hand.mutex);
        for (auto& piece : hand.pieces) {
            all += piece.text;
            flush = flush || piece.flush;
        }
        count = hand.pieces.size();
        hand.pieces.clear();
    }
    all += text;
    if (!all.empty() || flush) write(all, flush);
    if (count == 0) return;
    {
        const std::lock_guard lock(hand.mutex);
        hand.done += count;
        if (hand.done == hand.handed) hand.behind = false;
    }
    hand.written.notify_all();
}

[[noreturn]] void writerLoop(Handover* hand)
{
    for (;;) {
        {
            std::unique_lock lock(hand->mutex);
            hand->work.wait(lock, [hand] { return !hand->pieces.empty(); });
        }
        // Parks this thread for good where the interpreter finalizes meanwhile: what it holds
        // then was written by the exit (endPythonStandardOutput).
        const InterpreterHeld held;
        writeHandedOver(*hand);
    }
}

void handOver(Handover& hand, std::string text, bool flush)
{
    std::unique_lock lock(hand.mutex);
    if (hand.ended) {
        lock.unlock();
        toFallback(text, flush);
        return;
    }
    hand.pieces.push_back({std::move(text), flush});
    const std::uint64_t mine = ++hand.handed;
    if (!hand.writerStarted) {
        std::thread(writerLoop, &hand).detach();
        hand.writerStarted = true;
    }
    hand.work.notify_one();
    if (hand.behind) return; // the writer is held up already: this piece follows the others
    if (!hand.written.wait_for(lock, handOverWait, [&] { return hand.done >= mine || hand.ended; }))
        hand.behind = true;
}

void deliver(std::string text, bool flush) noexcept
{
    try {
        Handover* hand = handover.load();
        if (writing || hand == nullptr || hand->ended || !detail::interpreterRunning()) {
            toFallback(text, flush);
        } else if (PyGILState_Check()) {
            writeHandedOver(*hand, std::move(text), flush); // after what other threads made before it
        } else {
            handOver(*hand, std::move(text), flush);
        }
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
            if (previous != nullptr) fresh->ended = previous->ended.load();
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
    writeHandedOver(*hand, std::string(), true);
    {
        const std::lock_guard lock(hand->mutex);
        hand->ended = true;
    }
    writeHandedOver(*hand, std::string(), true); // what came in meanwhile
    hand->written.notify_all();
}

} // namespace kestrum::python
