#include "kestrum/python/StandardOutput.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "process/Threads.hpp"
#include "kestrum/python/InterpreterLock.hpp"
#include "process/Epoch.hpp"

namespace kestrum::python {

namespace {

enum Stream : int { out, err };
constexpr int streams = 2;

const char* pythonName(Stream stream) { return stream == out ? "stdout" : "stderr"; }

// A run of texts of one stream handed over one after another.
struct Piece {
    std::uint64_t order = 0; // among the pieces of both streams, as they were made
    std::string text;
    bool flush = false;
    std::uint64_t last = 0; // the stream's count of texts handed over once this piece took its last
};

// What waits for the writer of one stream.
struct Queue {
    std::deque<Piece> pieces;
    std::size_t bytes = 0;
    std::uint64_t handed = 0;  // texts handed over so far
    std::uint64_t written = 0; // every text up to this count is written
    // A wait ran out before the writer wrote: it cannot get the lock (a thread that holds it
    // waits for the handing thread) or the stream does not take its text. Later texts are not
    // waited for until it has written again.
    bool behind = false;
    std::uint64_t leftOut = 0; // lines not taken past heldOutputBytes since the writer took the text
};

// What the handing threads and the writer share. Never destroyed: threads may print while the
// program's statics are torn down. A forked child gets a new one, since a thread that is not
// there may have held the old one's lock.
struct Handover {
    std::mutex mutex;
    std::condition_variable changed; // text handed over, or a write done
    Queue queues[streams];
    std::uint64_t made = 0; // pieces made so far
    bool started = false;   // the writer runs
    bool ended = false;     // the exit began: later lines go to the fallback
};

std::atomic<Handover*> handover{nullptr};
std::streambuf* fallbackBuffer[streams] = {nullptr, nullptr};
// The program's stream was None when the exit began: the lines after it go nowhere either (the
// descriptor may be a file of the program's own).
std::atomic<bool> noneAtExit[streams] = {false, false};
thread_local bool writing = false; // this thread is in a write to sys.stdout or sys.stderr already

void toFallback(Stream stream, const std::string& text, bool flush)
{
    std::streambuf* fallback = fallbackBuffer[stream];
    if (fallback == nullptr || noneAtExit[stream].load()) return;
    if (!text.empty()) fallback->sputn(text.data(), static_cast<std::streamsize>(text.size()));
    if (flush) fallback->pubsync();
}

// With the interpreter lock held: the text on the stream (sys.stdout or sys.stderr), then its
// flush where asked; sys.stderr's always, as the log is read as it comes. False where the stream
// is missing or failed (the text did not go); true where it is None (nothing goes). An error
// that this thread is raising meanwhile stays as it was.
bool toPython(Stream stream, const std::string& text, bool flush)
{
#if PY_VERSION_HEX >= 0x030C0000
    PyObject* raised = PyErr_GetRaisedException();
#else
    PyObject *type = nullptr, *value = nullptr, *trace = nullptr;
    PyErr_Fetch(&type, &value, &trace);
#endif
    bool wrote = false;
    PyObject* target = PySys_GetObject(pythonName(stream)); // borrowed
    if (target == Py_None) {
        wrote = true;
    } else if (target != nullptr) {
        Py_INCREF(target);
        wrote = true;
        if (!text.empty()) {
            PyObject* string = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
            PyObject* result = string != nullptr ? PyObject_CallMethod(target, "write", "O", string) : nullptr;
            wrote = result != nullptr;
            Py_XDECREF(result);
            Py_XDECREF(string);
        }
        if (wrote && (flush || stream == err)) Py_XDECREF(PyObject_CallMethod(target, "flush", nullptr));
        Py_DECREF(target);
    }
    PyErr_Clear();
#if PY_VERSION_HEX >= 0x030C0000
    PyErr_SetRaisedException(raised);
#else
    PyErr_Restore(type, value, trace);
#endif
    return wrote;
}

void write(Stream stream, const std::string& text, bool flush)
{
    writing = true;
    try {
        if (!toPython(stream, text, flush)) toFallback(stream, text, flush);
    } catch (abi::__forced_unwind&) {
        // The stream let go of the lock inside the write, and the interpreter began to finalize
        // meanwhile: CPython ends this thread as it asks for the lock again. Unwound, the thread
        // would let go of a lock that it does not hold (InterpreterHeld) and abort the program.
        parkForGood();
    }
    writing = false;
}

std::string leftOutNote(Stream stream, std::uint64_t lines)
{
    return "[" + std::to_string(lines) + (lines == 1 ? " line" : " lines") + " of output left out here: standard " +
           (stream == out ? "output" : "error") + " did not take the lines in time]\n";
}

constexpr std::size_t unlimited = static_cast<std::size_t>(-1);

// One write of what was taken out: texts of one stream that follow each other.
struct Write {
    Stream stream;
    std::string text;
    bool flush = false;
};

void addTo(std::vector<Write>& writes, Stream stream, std::string text, bool flush)
{
    if (writes.empty() || writes.back().stream != stream) {
        writes.push_back({stream, std::move(text), flush});
        return;
    }
    writes.back().text += text;
    writes.back().flush = writes.back().flush || flush;
}

// With the handover's lock held: what waits, in the order it was made, at most room[s] bytes of
// stream s, the rest staying for a later write; a stream without room is passed by, the others'
// lines going on meanwhile. upTo[s] is the count of texts of stream s that are written once these are.
std::vector<Write> takeOut(Handover& hand, const std::size_t (&room)[streams], std::uint64_t (&upTo)[streams])
{
    std::vector<Write> writes;
    std::size_t left[streams] = {room[out], room[err]};
    for (;;) {
        // The stream whose next piece was made first, of those with room.
        int next = -1;
        for (int s = 0; s < streams; ++s) {
            const Queue& queue = hand.queues[s];
            if (queue.pieces.empty() || left[s] == 0) continue;
            if (next < 0 || queue.pieces.front().order < hand.queues[next].pieces.front().order) next = s;
        }
        if (next < 0) return writes;
        const auto stream = static_cast<Stream>(next);
        Queue& queue = hand.queues[stream];
        Piece& piece = queue.pieces.front();
        const bool lastOne = queue.pieces.size() == 1;
        const std::string note = lastOne && queue.leftOut != 0 ? leftOutNote(stream, queue.leftOut) : std::string();
        if (piece.text.size() + note.size() <= left[stream]) {
            left[stream] -= piece.text.size() + note.size();
            queue.bytes -= piece.text.size();
            upTo[stream] = piece.last;
            addTo(writes, stream, std::move(piece.text) + note, piece.flush);
            queue.pieces.pop_front();
            if (lastOne) queue.leftOut = 0;
            continue;
        }
        // A part, cut at the end of a line where one ends in it, never inside a character; then this
        // take ends, so that the rest of the piece keeps its place before what was made after it.
        std::string& pending = piece.text;
        const std::size_t room = left[stream];
        std::size_t cut = std::min(room, pending.size());
        const auto line = pending.rfind('\n', cut == 0 ? 0 : cut - 1);
        if (line != std::string::npos && cut != 0) cut = line + 1;
        while (cut > 0 && cut < pending.size() && (static_cast<unsigned char>(pending[cut]) & 0xC0) == 0x80) --cut;
        if (cut == 0) cut = std::min(room, pending.size());
        addTo(writes, stream, pending.substr(0, cut), false);
        pending.erase(0, cut);
        queue.bytes -= cut;
        return writes;
    }
}

// With the interpreter lock held: what was taken out, written in its order, then the counts of what
// is written. False where nothing was taken.
bool writeOut(Handover& hand, std::vector<Write> writes, const std::uint64_t (&upTo)[streams])
{
    if (writes.empty()) return false;
    bool wrote[streams] = {false, false};
    for (auto& taken : writes) {
        if (!taken.text.empty() || taken.flush) write(taken.stream, taken.text, taken.flush);
        wrote[taken.stream] = true;
    }
    {
        const std::lock_guard lock(hand.mutex);
        for (int s = 0; s < streams; ++s) {
            if (!wrote[s]) continue;
            hand.queues[s].written = std::max(hand.queues[s].written, upTo[s]);
            hand.queues[s].behind = false;
        }
    }
    hand.changed.notify_all();
    return true;
}

std::size_t pipeRoom(Stream stream);

// With the interpreter lock held, by a thread that may write: the texts handed over so far, then the
// text given, so that another thread's lines never come before those made earlier. The other stream's
// wait where its pipe takes nothing now (its lines keep their place for the writer).
void writeHandedOver(Handover& hand, Stream stream, std::string text, bool flush)
{
    const auto other = static_cast<Stream>(1 - stream);
    bool otherWaits = false;
    {
        const std::lock_guard lock(hand.mutex);
        otherWaits = !hand.queues[other].pieces.empty();
    }
    std::size_t room[streams] = {unlimited, unlimited};
    if (otherWaits && pipeRoom(other) == 0) room[other] = 0;
    std::uint64_t upTo[streams] = {0, 0};
    std::vector<Write> writes;
    {
        const std::lock_guard lock(hand.mutex);
        for (int s = 0; s < streams; ++s) upTo[s] = hand.queues[s].written;
        writes = takeOut(hand, room, upTo);
    }
    addTo(writes, stream, std::move(text), flush);
    writeOut(hand, std::move(writes), upTo);
}

// What the stream takes now without holding its writer inside the write, where it writes to a
// pipe: a write that does not fit waits until the reader reads, for good where nobody does, and
// holds the stream's lock meanwhile (at the exit, the interpreter's own flush of sys.stdout
// then aborts the program). Less the buffers of the stream's own, which its flush may add.
// Unlimited where the stream is no pipe. With the interpreter lock held.
std::size_t pipeRoom(Stream stream)
{
    constexpr std::size_t pythonBuffers = std::size_t{16} << 10;
    PyObject* target = PySys_GetObject(pythonName(stream)); // borrowed
    if (target == nullptr || target == Py_None) return unlimited;
    PyObject* number = PyObject_CallMethod(target, "fileno", nullptr);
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

bool waiting(const Handover& hand)
{
    return !hand.queues[out].pieces.empty() || !hand.queues[err].pieces.empty();
}

[[noreturn]] void writerLoop(Handover* hand)
{
    for (;;) {
        {
            std::unique_lock lock(hand->mutex);
            hand->changed.wait(lock, [hand] { return waiting(*hand); });
        }
        {
            // Parks this thread for good where the interpreter finalizes meanwhile.
            const InterpreterHeld held;
            const std::size_t room[streams] = {pipeRoom(out), pipeRoom(err)};
            std::uint64_t upTo[streams] = {0, 0};
            std::vector<Write> writes;
            {
                const std::lock_guard lock(hand->mutex);
                for (int s = 0; s < streams; ++s) upTo[s] = hand->queues[s].written;
                writes = takeOut(*hand, room, upTo);
            }
            if (writeOut(*hand, std::move(writes), upTo)) continue;
        }
        // The pipes are full: their readers read again, or never (then what comes meanwhile is
        // left out past heldOutputBytes). Looked at again shortly, without the lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::size_t linesIn(const std::string& text)
{
    return std::max<std::size_t>(1, static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
}

// With the handover's lock held: the text for the writer, or left out (counted) past the bound.
// Returns the stream's count that is written once it is, 0 where it was left out.
std::uint64_t handToWriter(Handover& hand, Stream stream, const std::string& text, bool flush)
{
    Queue& queue = hand.queues[stream];
    if (!hand.started) {
        threads::start(writerLoop, &hand).detach();
        hand.started = true;
    }
    if (queue.leftOut != 0 || queue.bytes + text.size() > heldOutputBytes) {
        // Once a line is left out, so are the next until the writer takes what it holds: the
        // note then stands where they were. With nothing held (one text past the bound), an empty
        // piece brings the writer to it.
        if (!text.empty()) queue.leftOut += linesIn(text);
        if (queue.pieces.empty()) {
            queue.pieces.push_back({++hand.made, std::string(), false, ++queue.handed});
            hand.changed.notify_all();
        }
        return 0;
    }
    // A text that follows the last made, of either stream, joins its piece.
    if (queue.pieces.empty() || queue.pieces.back().order != hand.made) queue.pieces.push_back({++hand.made});
    Piece& piece = queue.pieces.back();
    piece.text += text;
    piece.flush = piece.flush || flush;
    piece.last = ++queue.handed;
    queue.bytes += text.size();
    hand.changed.notify_all();
    return queue.handed;
}

void handOver(Handover& hand, Stream stream, std::string text, bool flush, bool wait)
{
    std::unique_lock lock(hand.mutex);
    if (hand.ended) {
        lock.unlock();
        toFallback(stream, text, flush);
        return;
    }
    const std::uint64_t mine = handToWriter(hand, stream, text, flush);
    Queue& queue = hand.queues[stream];
    if (!wait || mine == 0 || queue.behind) return; // the writer is held up already: this text follows the others
    if (!hand.changed.wait_for(lock, handOverWait, [&] { return queue.written >= mine || hand.ended; }))
        queue.behind = true;
}

// `inPython`: a thread that holds the interpreter lock writes the text itself (after what waits);
// else it hands it over without a wait, as any thread does with the log's lines.
void deliver(Stream stream, std::string text, bool flush, bool inPython) noexcept
{
    try {
        Handover* hand = handover.load();
        if (writing || hand == nullptr || !detail::interpreterRunning()) {
            toFallback(stream, text, flush);
        } else if (PyGILState_Check()) {
            bool ended = false;
            {
                const std::lock_guard lock(hand->mutex);
                ended = hand->ended;
            }
            if (ended)
                toFallback(stream, text, flush);
            else if (inPython)
                writeHandedOver(*hand, stream, std::move(text), flush); // after what other threads made before it
            else
                handOver(*hand, stream, std::move(text), flush, false);
        } else {
            handOver(*hand, stream, std::move(text), flush, true);
        }
    } catch (abi::__forced_unwind&) {
        parkForGood(); // see write
    } catch (...) {
        // A line that cannot be handed on (no memory, no thread) is printed where it can be.
        try {
            toFallback(stream, text, flush);
        } catch (...) {
        }
    }
}

// Whole lines go out as they end, the rest of a line at the next flush.
class PythonOutput final : public std::streambuf {
public:
    PythonOutput(Stream stream, bool inPython, int index) : stream_(stream), inPython_(inPython), index_(index) {}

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
        std::string& inHand = lineInHand[index_];
        inHand.append(text, static_cast<std::size_t>(size));
        const auto end = inHand.rfind('\n');
        if (end != std::string::npos) {
            std::string whole = inHand.substr(0, end + 1);
            inHand.erase(0, end + 1);
            deliver(stream_, std::move(whole), false, inPython_);
        }
        return size;
    }

    int sync() override
    {
        std::string rest;
        rest.swap(lineInHand[index_]);
        // sys.stderr is flushed with every text written to it.
        if (rest.empty() && stream_ == err) return 0;
        deliver(stream_, std::move(rest), true, inPython_);
        return 0;
    }

private:
    static thread_local std::string lineInHand[3];
    const Stream stream_;
    const bool inPython_;
    const int index_;
};

thread_local std::string PythonOutput::lineInHand[3];

void shareHandover()
{
    static const bool made = [] {
        handover.store(new Handover);
        process::afterFork([] {
            Handover* previous = handover.load();
            auto* fresh = new Handover;
            if (previous != nullptr) fresh->ended = previous->ended; // no other thread here now
            handover.store(fresh);
        });
        return true;
    }();
    (void)made;
}

// A stream's fallback is the one given first.
PythonOutput* bufferOver(Stream stream, std::streambuf* fallback, bool inPython, int index)
{
    if (fallbackBuffer[stream] == nullptr) fallbackBuffer[stream] = fallback;
    shareHandover();
    return new PythonOutput(stream, inPython, index);
}

} // namespace

std::streambuf& pythonStandardOutput(std::streambuf* fallback)
{
    static PythonOutput* const buffer = bufferOver(out, fallback, true, 0);
    return *buffer;
}

std::streambuf& pythonStandardError(std::streambuf* fallback)
{
    static PythonOutput* const buffer = bufferOver(err, fallback, true, 1);
    return *buffer;
}

std::streambuf& pythonLogLines(std::streambuf* fallback)
{
    static PythonOutput* const buffer = bufferOver(err, fallback, false, 2);
    return *buffer;
}

bool restartPythonStandardOutput()
{
    Handover* hand = handover.load();
    if (hand == nullptr) return false;
    const std::lock_guard lock(hand->mutex);
    if (!hand->ended) return false;
    hand->ended = false;
    for (auto& none : noneAtExit) none.store(false);
    return true;
}

void endPythonStandardOutput()
{
    Handover* hand = handover.load();
    if (hand == nullptr) return;
    // Still under the interpreter lock: what the streams are as the exit begins.
    for (int s = 0; s < streams; ++s)
        noneAtExit[s].store(PySys_GetObject(pythonName(static_cast<Stream>(s))) == Py_None);
    // The writer writes what it holds and flushes the streams; this thread waits for it at most
    // exitWriteWait, without the lock, which the writer takes. A stream that does not take it (a
    // pipe that nobody reads) does not hold up the exit.
    const InterpreterReleased released;
    std::unique_lock lock(hand->mutex);
    if (hand->ended) return;
    if (hand->started) { // the writer has written: its text may still be in the streams' buffers
        std::uint64_t all[streams] = {0, 0};
        for (int s = 0; s < streams; ++s) {
            if (hand->queues[s].handed != 0) handToWriter(*hand, static_cast<Stream>(s), std::string(), true);
            all[s] = hand->queues[s].handed;
        }
        hand->changed.wait_for(lock, exitWriteWait, [&] {
            return hand->queues[out].written >= all[out] && hand->queues[err].written >= all[err];
        });
    }
    hand->ended = true;
    hand->changed.notify_all();
}

} // namespace kestrum::python
