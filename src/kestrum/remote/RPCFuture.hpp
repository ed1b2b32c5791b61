#pragma once
// The pending answer of one remote read, call or content request.
//
//   RPCFuture<R> answer(timeout);         // deadline = now + timeout
//   answer.attachTo(call);                // or: element.send(std::move(call), answer.handler())
//   channel.push(std::move(call));
//   R value = answer.get();               // waits until the deadline
//
// The callbacks hold the completing side and travel inside the Call; the dispatcher
// files them under the call's uuid and runs one of them. An error answer
// completes the future at once with RemoteError carrying the server's text; an
// answer whose bytes cannot be read ends the wait at once, and get() throws the read
// error. The
// dispatcher forgets the callbacks at the deadline ("RPC timeout!"); a dispatcher
// destroyed while the call is pending leaves a broken promise. A call that its caller's
// thread sent itself is waited for by reading the node's input meanwhile, where no other
// thread reads it (kestrum/node/AnswerReading.hpp).
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "kestrum/base/Errors.hpp"
#include "kestrum/node/AnswerReading.hpp"
#include "kestrum/wire/LargeValue.hpp"
#include "kestrum/wire/Messages.hpp"
#include "kestrum/wire/Serialization.hpp"

namespace kestrum {

// What a call that ended without its answer throws, by why it ended (an error the server
// answered is a RemoteError: its text is all it carries).
std::exception_ptr callFailure(CallFailure kind, const std::string& text);

// The callbacks and deadline that complete one RPCFuture.
struct ReplyHandler {
    ReplyCallback onReply;
    ErrorCallback onError;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    // The wait that the callbacks complete.
    std::shared_ptr<AnswerWaiter> waiter;

    // Replaces whatever callbacks, deadline and waiter the call carried.
    void installIn(messages::Call& call) &&
    {
        call.replyCallback = std::move(onReply);
        call.errorCallback = std::move(onError);
        call.replyDeadline = deadline;
        call.waiter = std::move(waiter);
    }
};

namespace detail {
// The shared state of one answer, whatever its type: completed once (the answer's
// bytes, an error, or "will not come"), waited on by the caller. The caller reads the
// bytes, so nothing here is compiled per answer type. A mutex and a condition variable
// cost one wake-up call on each side and nothing when the answer is there before the
// caller waits.
class AnswerState final : public AnswerWaiter {
public:
    // Takes the stream's contents over, its read position included.
    void setBytes(std::stringstream& bytes);
    void setError(std::exception_ptr error);
    // The callbacks went without completing it: the answer will not come.
    void breakIfPending();

    bool waitUntil(std::chrono::steady_clock::time_point until);
    bool ready();
    // Once completed: the bytes, or the error rethrown.
    std::stringstream take();
    // The node whose input the waiting thread may read, while it is there.
    std::shared_ptr<AnswerReading> reading();

    void sentThrough(std::weak_ptr<AnswerReading> reading) override;
    bool answered() override { return ready(); }
    void wakeWith(ReaderWake* wake) override;

private:
    template <class Fill>
    void complete(Fill&& fill);

    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    // Made only once the answer is there: a stream costs its locale's set-up.
    std::optional<std::stringstream> bytes_;
    std::exception_ptr error_;
    std::weak_ptr<AnswerReading> reading_;
    ReaderWake* wake_ = nullptr;
};
} // namespace detail

// While one lives, the waits of its thread for answers (PendingAnswer::take) run `check`
// every waitCheckSlice: an exception from it ends the wait and goes on to the waiter (a
// Python proxy ends its wait so at Ctrl-C). An answer that comes after such an end finds
// its future gone and is let go. Nested ones restore the check before them.
class ScopedWaitCheck {
public:
    using Check = void (*)();
    static constexpr std::chrono::milliseconds waitCheckSlice{50};

    explicit ScopedWaitCheck(Check check) noexcept;
    ~ScopedWaitCheck();
    ScopedWaitCheck(const ScopedWaitCheck&) = delete;
    ScopedWaitCheck& operator=(const ScopedWaitCheck&) = delete;

private:
    Check previous_;
};

// The part of a pending answer that does not depend on its type: the deadline, the
// callbacks and the wait.
class PendingAnswer {
public:
    using Clock = std::chrono::steady_clock;

    // A timeout beyond a year is taken as a year, so the deadline cannot overflow the clock.
    explicit PendingAnswer(Clock::duration timeout);

    // The callbacks that complete this answer; to be taken once.
    ReplyHandler handler();
    Clock::time_point deadline() const { return deadline_; }

    // The answer's bytes after the uuid, or the error it brought (std::future_error
    // broken_promise when the callbacks went without an answer). Throws
    // CallTimedOut("RPC timeout!") when nothing came by the deadline, and what the thread's
    // ScopedWaitCheck throws when it ends the wait first.
    std::stringstream take();

    bool ready() const { return state_->ready(); }
    bool waitUntil(Clock::time_point until) const { return state_->waitUntil(until); }

private:
    Clock::time_point deadline_;
    std::shared_ptr<detail::AnswerState> state_;
    ReplyHandler handler_;
};

// Reads an answer's value; a short or malformed answer throws the read error. The value
// is read where a Scratch keeps it, so a large one never sits on the reader's stack twice.
template <class T>
T readAnswer(std::stringstream& bytes)
{
    Scratch<T> value;
    deserializeInto(bytes, *value);
    return std::move(*value);
}

template <class T>
std::unique_ptr<T> readBoxedAnswer(std::stringstream& bytes)
{
    auto value = std::make_unique<T>();
    deserializeInto(bytes, *value);
    return value;
}

template <class T>
class RPCFuture {
public:
    using Clock = std::chrono::steady_clock;

    explicit RPCFuture(Clock::duration timeout) : pending_(timeout) {}

    // The callbacks that complete this future; to be taken once.
    ReplyHandler handler() { return pending_.handler(); }
    void attachTo(messages::Call& call) { handler().installIn(call); }

    Clock::time_point deadline() const { return pending_.deadline(); }

    // The value, or the error the answer brought (std::future_error broken_promise when the
    // callbacks went without an answer). Throws CallTimedOut("RPC timeout!") when nothing came
    // by the deadline. Never call it on the dispatcher thread of the node the request went
    // through: that thread takes the answer in.
    T get()
    {
        auto bytes = pending_.take();
        if constexpr (std::is_void_v<T>) return;
        else return readAnswer<T>(bytes);
    }

    // get() for values too large for the caller's stack (kestrum/wire/LargeValue.hpp).
    std::unique_ptr<T> getBoxed()
        requires(!std::is_void_v<T>)
    {
        auto bytes = pending_.take();
        return readBoxedAnswer<T>(bytes);
    }

    bool ready() const { return pending_.ready(); }
    // Sleeps until the answer is there (true) or the time has come (false).
    bool waitUntil(Clock::time_point until) const { return pending_.waitUntil(until); }

private:
    PendingAnswer pending_;
};

} // namespace kestrum
