#pragma once
// The pairing of a CNN chip's reply words with the requests that caused them, as a
// link module's reply policy (the Replies of the family's link protocol). While the readout
// configuration asks for replies, the chip answers register writes, register reads
// and memory reads with words that carry no address: each answers the oldest request
// still pending, or is a readout value when none is.
//
// R provides:
//   InputEvent, OutputEvent, ContextSensitiveEvent
//   collect(std::deque<InputEvent>&, bool collecting, const std::vector<InputEvent>&) -> bool
//   answer(const ContextSensitiveEvent&, const InputEvent& request) -> OutputEvent, throwing
//                                       std::runtime_error for a request it cannot answer
//   readout(const ContextSensitiveEvent&) -> OutputEvent
//   maxPendingRequests                  the most requests that may wait at once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace chip::cnn {

template <class R>
class ReplyMatching {
public:
    using InputEvent = typename R::InputEvent;
    using OutputEvent = typename R::OutputEvent;
    static constexpr std::size_t maxPending = R::maxPendingRequests;

    // Notes the batch's requests. A batch that would take the pending requests past the
    // bound is refused whole (std::invalid_argument, counted) and nothing is noted:
    // dropping one request instead would pair every later reply with the wrong one.
    void note(const std::vector<InputEvent>& events)
    {
        std::deque<InputEvent> added;
        const bool after = R::collect(added, matching_, events);
        if (added.size() > maxPending - pending_.size()) {
            ++refusedBatches_;
            throw std::invalid_argument("a batch whose read requests would take the requests waiting for a reply past " +
                                        std::to_string(maxPending) +
                                        " is refused; reset the chip or its reply matching first");
        }
        for (auto& request : added) pending_.push_back(std::move(request));
        matching_ = after;
    }

    // A reply the oldest request cannot be answered by becomes a readout value; that
    // request is dropped and counted, so that later replies still meet their own.
    void resolve(OutputEvent& out)
    {
        if (const auto* reply = std::get_if<typename R::ContextSensitiveEvent>(&out)) resolveReply(*reply, out);
    }

    void clear()
    {
        pending_.clear();
        matching_ = false;
    }

    std::size_t pending() const { return pending_.size(); }
    bool matching() const { return matching_; }
    // Requests dropped because their reply could not answer them.
    std::uint64_t unanswerable() const { return unanswerable_; }
    // Batches refused because of the bound.
    std::uint64_t refusedBatches() const { return refusedBatches_; }

private:
    // Out of the loops that resolve every word decoded: most words are no reply.
    [[gnu::noinline]] void resolveReply(const typename R::ContextSensitiveEvent& reply, OutputEvent& out)
    {
        if (pending_.empty()) {
            out = R::readout(reply);
            return;
        }
        const InputEvent request = std::move(pending_.front());
        pending_.pop_front();
        try {
            out = R::answer(reply, request);
        } catch (const std::runtime_error&) {
            ++unanswerable_;
            out = R::readout(reply);
        }
    }

    std::deque<InputEvent> pending_;
    bool matching_ = false;
    std::uint64_t unanswerable_ = 0;
    std::uint64_t refusedBatches_ = 0;
};

} // namespace chip::cnn
