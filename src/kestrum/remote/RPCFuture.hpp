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
// answer whose bytes cannot be read completes it with the read error. The
// dispatcher forgets the callbacks at the deadline ("RPC timeout!"); a dispatcher
// destroyed while the call is pending leaves a broken promise.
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

#include "kestrum/Messages.hpp"
#include "kestrum/Serialization.hpp"

namespace kestrum {

// The serving node answered with an error (its text), no answer came in time
// ("RPC timeout!"), or the request could not be sent.
class RemoteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The callbacks and deadline that complete one RPCFuture.
struct ReplyHandler {
    ReplyCallback onReply;
    ErrorCallback onError;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();

    // Replaces whatever callbacks and deadline the call carried.
    void installIn(messages::Call& call) &&
    {
        call.replyCallback = std::move(onReply);
        call.errorCallback = std::move(onError);
        call.replyDeadline = deadline;
    }
};

namespace detail {
// The shared state of one answer: completed once (value, error, or "will not come"),
// waited on by the caller. A mutex and a condition variable cost one wake-up call on
// each side and nothing when the answer is there before the caller waits.
template <class T>
class AnswerState {
public:
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    void setValue(Value&& value)
    {
        complete([&] { value_.emplace(std::move(value)); });
    }
    void setError(std::exception_ptr error)
    {
        complete([&] { error_ = std::move(error); });
    }
    // The callbacks went without completing it: the answer will not come.
    void breakIfPending()
    {
        {
            std::lock_guard lock(mutex_);
            if (done_) return;
            error_ = std::make_exception_ptr(std::future_error(std::future_errc::broken_promise));
            done_ = true;
        }
        changed_.notify_all();
    }

    bool waitUntil(std::chrono::steady_clock::time_point until)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_until(lock, until, [&] { return done_; });
    }
    bool ready()
    {
        std::lock_guard lock(mutex_);
        return done_;
    }
    // Once completed: the value, or the error rethrown.
    Value take()
    {
        std::lock_guard lock(mutex_);
        if (error_) std::rethrow_exception(error_);
        return std::move(*value_);
    }
    // The same on the heap: a large value never passes through the taker's stack.
    std::unique_ptr<Value> takeBoxed()
    {
        std::lock_guard lock(mutex_);
        if (error_) std::rethrow_exception(error_);
        return std::make_unique<Value>(std::move(*value_));
    }

private:
    template <class Fill>
    void complete(Fill&& fill)
    {
        {
            std::lock_guard lock(mutex_);
            if (done_) throw std::future_error(std::future_errc::promise_already_satisfied);
            fill();
            done_ = true;
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::optional<Value> value_;
    std::exception_ptr error_;
};

// The completing side, shared by both callbacks: when the last copy goes without an
// answer, the caller is woken at once.
template <class T>
struct AnswerPromise {
    explicit AnswerPromise(std::shared_ptr<AnswerState<T>> state) : state(std::move(state)) {}
    ~AnswerPromise() { state->breakIfPending(); }
    AnswerPromise(const AnswerPromise&) = delete;
    AnswerPromise& operator=(const AnswerPromise&) = delete;
    std::shared_ptr<AnswerState<T>> state;
};
} // namespace detail

template <class T>
class RPCFuture {
public:
    using Clock = std::chrono::steady_clock;

    // A timeout beyond a year is taken as a year, so the deadline cannot overflow the clock.
    explicit RPCFuture(Clock::duration timeout)
        : deadline_(Clock::now() + std::min<Clock::duration>(timeout, std::chrono::hours(24 * 365))),
          state_(std::make_shared<detail::AnswerState<T>>())
    {
        auto promise = std::make_shared<detail::AnswerPromise<T>>(state_);
        handler_.onReply = [promise](std::stringstream& stream) {
            if constexpr (std::is_void_v<T>) {
                promise->state->setValue(std::monostate{});
            } else {
                // Read first: a short or malformed answer never leaves half a value behind.
                std::optional<Scratch<T>> value;
                try {
                    value.emplace();
                    deserializeInto(stream, **value);
                } catch (...) {
                    promise->state->setError(std::current_exception());
                    return;
                }
                promise->state->setValue(std::move(**value));
            }
        };
        handler_.onError = [promise](const std::string& text) {
            promise->state->setError(std::make_exception_ptr(RemoteError(text)));
        };
        handler_.deadline = deadline_;
    }

    // The callbacks that complete this future; to be taken once.
    ReplyHandler handler()
    {
        if (!handler_.onReply) throw std::logic_error("the reply handler of this future was taken already");
        return std::move(handler_);
    }
    void attachTo(messages::Call& call) { handler().installIn(call); }

    Clock::time_point deadline() const { return deadline_; }

    // The value, or the error the answer brought (std::future_error broken_promise when the
    // callbacks went without an answer). Throws RemoteError("RPC timeout!") when nothing came
    // by the deadline. Never call it on the dispatcher thread of the node the request went
    // through: that thread takes the answer in.
    T get()
    {
        // The dispatcher itself completes the future at the deadline; the margin covers its sweep.
        if (!waitUntil(deadline_ + margin)) throw RemoteError(rpcTimeoutText);
        if constexpr (std::is_void_v<T>) state_->take();
        else return state_->take();
    }

    // get() for values too large for the caller's stack (kestrum/LargeValue.hpp).
    std::unique_ptr<T> getBoxed()
        requires(!std::is_void_v<T>)
    {
        if (!waitUntil(deadline_ + margin)) throw RemoteError(rpcTimeoutText);
        return state_->takeBoxed();
    }

    bool ready() const { return state_->ready(); }
    // Sleeps until the answer is there (true) or the time has come (false).
    bool waitUntil(Clock::time_point until) const { return state_->waitUntil(until); }

private:
    static constexpr std::chrono::milliseconds margin{100};

    Clock::time_point deadline_;
    std::shared_ptr<detail::AnswerState<T>> state_;
    ReplyHandler handler_;
};

} // namespace kestrum
