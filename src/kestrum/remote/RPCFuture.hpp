#pragma once
// The pending answer of one remote read, call or content request.
//
//   RPCFuture<R> answer(timeout);         // deadline = now + timeout
//   answer.attachTo(call);                // or: element.send(std::move(call), answer.handler())
//   channel.push(std::move(call));
//   R value = answer.get();               // waits until the deadline
//
// The callbacks hold the promise and travel inside the Call; the dispatcher files
// them under the call's uuid and runs one of them on its thread. An error answer
// completes the future at once with RemoteError carrying the server's text; an
// answer whose bytes cannot be read completes it with the read error. The
// dispatcher forgets the callbacks at the deadline ("RPC timeout!"); a dispatcher
// destroyed while the call is pending leaves a broken promise.
#include <algorithm>
#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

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

template <class T>
class RPCFuture {
public:
    using Clock = std::chrono::steady_clock;

    // A timeout beyond a year is taken as a year, so the deadline cannot overflow the clock.
    explicit RPCFuture(Clock::duration timeout)
        : deadline_(Clock::now() + std::min<Clock::duration>(timeout, std::chrono::hours(24 * 365)))
    {
        auto promise = std::make_shared<std::promise<T>>();
        future_ = promise->get_future();
        handler_.onReply = [promise](std::stringstream& stream) {
            if constexpr (std::is_void_v<T>) {
                promise->set_value();
            } else {
                // Read first: a short or malformed answer never leaves half a value behind.
                std::optional<T> value;
                try {
                    value.emplace(deserializeElement<T>(stream));
                } catch (...) {
                    promise->set_exception(std::current_exception());
                    return;
                }
                promise->set_value(std::move(*value));
            }
        };
        handler_.onError = [promise](const std::string& text) {
            promise->set_exception(std::make_exception_ptr(RemoteError(text)));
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

    // The value, or the error the answer brought. Throws RemoteError("RPC timeout!") when
    // nothing came by the deadline. Never call it on the dispatcher thread of the node the
    // request went through: that thread takes the answer in.
    T get()
    {
        // The dispatcher itself completes the future at the deadline; the margin covers its sweep.
        if (!waitUntil(deadline_ + margin)) throw RemoteError(rpcTimeoutText);
        return future_.get();
    }

    bool ready() const { return future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
    // Sleeps until the answer is there (true) or the time has come (false).
    bool waitUntil(Clock::time_point until) const { return future_.wait_until(until) == std::future_status::ready; }

private:
    static constexpr std::chrono::milliseconds margin{100};

    Clock::time_point deadline_;
    std::future<T> future_;
    ReplyHandler handler_;
};

} // namespace kestrum
