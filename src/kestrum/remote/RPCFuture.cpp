/*
 * Carries one answer from the thread that completes it to the thread that waits for it.
 * PendingAnswer makes a shared AnswerState and two callbacks that fill it with bytes or an error;
 * take sleeps on that state, then moves the bytes out or rethrows the error. The state is
 * completed at most once, under its mutex. A per-thread check can interrupt the wait between
 * slices.
 */
#include "kestrum/remote/RPCFuture.hpp"

namespace kestrum {

namespace detail {

template <class Fill>
void AnswerState::complete(Fill&& fill)
{
    {
        std::lock_guard lock(mutex_);
        if (done_) throw std::future_error(std::future_errc::promise_already_satisfied);
        fill();
        done_ = true;
    }
    // Notified after unlocking, so a woken waiter need not queue for the mutex; the callback's
    // promise keeps the state alive meanwhile.
    changed_.notify_all();
}

void AnswerState::setBytes(std::stringstream& bytes)
{
    complete([&] { bytes_ = std::move(bytes); });
}

void AnswerState::setError(std::exception_ptr error)
{
    complete([&] { error_ = std::move(error); });
}

void AnswerState::breakIfPending()
{
    {
        std::lock_guard lock(mutex_);
        // Returns quietly where complete would throw, because this runs in a destructor.
        if (done_) return;
        error_ = std::make_exception_ptr(std::future_error(std::future_errc::broken_promise));
        done_ = true;
    }
    changed_.notify_all();
}

bool AnswerState::waitUntil(std::chrono::steady_clock::time_point until)
{
    std::unique_lock lock(mutex_);
    // The predicate catches an answer that came before the wait and ignores spurious wake-ups; an
    // error counts as done too.
    return changed_.wait_until(lock, until, [&] { return done_; });
}

bool AnswerState::ready()
{
    std::lock_guard lock(mutex_);
    return done_;
}

std::stringstream AnswerState::take()
{
    std::lock_guard lock(mutex_);
    if (error_) std::rethrow_exception(error_);
    // Moves the bytes out, so they can be taken only once.
    return std::move(bytes_);
}

namespace {
// The completing side, shared by both callbacks: when the last copy goes without an
// answer, the caller is woken at once.
struct AnswerPromise {
    explicit AnswerPromise(std::shared_ptr<AnswerState> state) : state(std::move(state)) {}
    ~AnswerPromise() { state->breakIfPending(); }
    AnswerPromise(const AnswerPromise&) = delete;
    AnswerPromise& operator=(const AnswerPromise&) = delete;
    std::shared_ptr<AnswerState> state;
};
} // namespace

} // namespace detail

namespace {
// The dispatcher itself completes the answer at the deadline; the margin covers its sweep.
constexpr std::chrono::milliseconds sweepMargin{100};

thread_local ScopedWaitCheck::Check waitCheck = nullptr;
} // namespace

std::exception_ptr callFailure(CallFailure kind, const std::string& text)
{
    switch (kind) {
    case CallFailure::timedOut:
        return std::make_exception_ptr(CallTimedOut(text));
    case CallFailure::connectionLost:
    case CallFailure::unsent:
    case CallFailure::ended:
        return std::make_exception_ptr(ConnectionLost(text));
    case CallFailure::boardSilent:
        return std::make_exception_ptr(BoardSilent(text));
    case CallFailure::answered:
        break;
    }
    return std::make_exception_ptr(RemoteError(text));
}

ScopedWaitCheck::ScopedWaitCheck(Check check) noexcept : previous_(waitCheck) { waitCheck = check; }

// Must run on the constructing thread, innermost first: with A then B installed, B's end restores
// A and A's end restores null.
ScopedWaitCheck::~ScopedWaitCheck() { waitCheck = previous_; }

// The cap is applied before the addition, so even the largest duration gives a deadline 8760 hours
// ahead.
PendingAnswer::PendingAnswer(Clock::duration timeout)
    : deadline_(Clock::now() + std::min<Clock::duration>(timeout, std::chrono::hours(24 * 365))),
      state_(std::make_shared<detail::AnswerState>())
{
    // Both callbacks share one promise, so dropping just one of them does not break it.
    auto promise = std::make_shared<detail::AnswerPromise>(state_);
    handler_.onReply = [promise](std::stringstream& stream) { promise->state->setBytes(stream); };
    handler_.onError = [promise](CallFailure kind, const std::string& text) {
        promise->state->setError(callFailure(kind, text));
    };
    handler_.deadline = deadline_;
}

ReplyHandler PendingAnswer::handler()
{
    if (!handler_.onReply) throw std::logic_error("the reply handler of this future was taken already");
    return std::move(handler_);
}

std::stringstream PendingAnswer::take()
{
    const auto until = deadline_ + sweepMargin;
    // With a 120 ms timeout the wait ends at 220 ms: an unanswered call runs the check near 50,
    // 100, 150 and 200 ms, then throws CallTimedOut.
    if (const auto check = waitCheck) {
        // An answer within the first slice costs no check.
        while (!waitUntil(std::min(until, Clock::now() + ScopedWaitCheck::waitCheckSlice))) {
            if (Clock::now() >= until) throw CallTimedOut(rpcTimeoutText);
            check();
        }
    } else if (!waitUntil(until)) {
        throw CallTimedOut(rpcTimeoutText);
    }
    return state_->take();
}

} // namespace kestrum
