#pragma once
// Replies that carry nothing of their request: each answers the oldest request whose reply
// has not come, given up or not, so that a late reply is let go instead of answering a later
// request. A packet that comes when no request awaits its reply goes, as it came, to the
// next read.
//
// A reply that never comes would leave its request the oldest for good, and every later
// reply would answer the request before its own. So a request the link lost answers no
// reply, and where replies carry the sender's own count of them (a module's sample number),
// a gap in the count says how many replies were lost on the way: the oldest requests that
// many answer none.
//
// A sender told to start again (restart) drops the requests it has not answered and counts
// its replies from 0 again; replies it sent before it was told may still be on their way.
// From then on a reply is taken to be from before the restart while the telling has not
// left, or nothing sent after it has (the sender cannot have answered a later request yet),
// or while its count goes on from the count before rather than starting again. Where the
// count cannot tell (no reply had come since the count began, so the next one before the
// restart would be numbered 0 as well), the restart waits first for the replies of the open
// requests that went out (awaitBeforeRestart); a reply numbered 0 is then from before while
// a request from before that had gone out (given up, or not answered in time) may still be
// answered. A reply from before goes to a read that claimed its request before the restart,
// and to no later read; the first reply from after it ends the requests from before that
// are still without one.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

#include "tolvane/PacketBuffer.hpp"
#include "tolvane/PacketQueue.hpp"
#include "tolvane/ReplyInbox.hpp"

namespace tolvane {

class OrderedReplyInbox : public ReplyBook {
public:
    // The sender's count of a reply, for a packet that is one: replies numbered one after
    // the other, the count moved on past those lost. Nothing for a packet that is no reply,
    // which is let go as it comes. It runs on the producer's thread and must not throw.
    struct Counted {
        bool reply = true;
        std::optional<std::uint32_t> count;
    };
    using Counting = std::function<Counted(const PacketBuffer&)>;

    // Without counting, every packet is a reply and carries no count.
    OrderedReplyInbox(std::string who, std::size_t bound, Counting counting = {});

    // Notes one request, then sends it with send(), or send(sending), which says where its
    // packet went. A request that send() did not send (it threw) is forgotten; one that may
    // have left is given up.
    template <class Send>
    void request(Send&& send)
    {
        sendNoted(note(), [&](Sending& sending) {
            if constexpr (std::is_invocable_v<Send, Sending&>) send(sending);
            else send();
        });
    }
    void deliver(PacketBufferPtr packet);
    // Before the sender is told to start again: where the count cannot tell replies from
    // before a restart from those after it (no reply has come since the count began), waits,
    // at most the reply time-out, for the replies of the open requests that have reached the
    // sender. Told at once, it might answer one just before, and that reply, on its way
    // after the restart, would be numbered as the first one after it is.
    void awaitBeforeRestart();
    // The sender begins afresh, or may have (a board opened, maybe again, its FPGA loaded or
    // reset), and the owner sends to it on `outgoing`: nothing asked before goes to a read from
    // now on. What no read has claimed is given up, reads waiting for replies raise, the count
    // is not known, and replies that come before anything queued from now on has left answer
    // what the sender was asked before, and are let go.
    void beginAfresh(const PacketQueue& outgoing);
    // The sender is being told to start again, by the packet `telling` names (ticket 0: it
    // was not sent), queued behind every request noted so far and ahead of every later one
    // (the caller orders the two). The requests no read has claimed are given up, with what
    // came of them; those a read has claimed stay its own. A telling the link lost leaves
    // the sender as it was: its replies then answer the requests from before as ever, and
    // are let go.
    void restart(const Sending& telling);

private:
    // Where a reply stands towards the last restart.
    enum class Side { before, after, notRestarted };
    struct Restart {
        std::uint64_t lastBefore; // the last request noted before it
        Sending telling;
        std::optional<std::uint32_t> countBefore; // what the next reply from before would be numbered
        std::size_t leftBefore;                   // requests from before that had left, unanswered
    };

    std::uint64_t note();
    void forgetting(const Lock&, Requests::iterator) override {}
    // Under the lock: the oldest request whose reply has not come, past those the link lost.
    Requests::iterator oldestAwaiting(const Lock& lock);
    Side side(const Lock& lock, std::optional<std::uint32_t> count);
    // Whether nothing queued after `sent` has left. The links read and write in turns: while
    // a reply is handed on, a packet they have not settled has not been written.
    static bool nothingLeftAfter(const Sending& sent);
    // Under the lock, for a reply from after the restart: the requests from before that are
    // still without a reply will have none; the count began again.
    void endRestart(const Lock& lock);

    const Counting counting_;
    std::uint64_t lastAnswered_ = 0; // every request up to it has its reply
    std::optional<std::uint32_t> nextCount_; // the count the next reply should carry
    std::optional<Restart> restart_;         // until a reply from after it comes
    std::optional<Sending> opened_; // the last packet queued before the sender began afresh, until one after it left
};

} // namespace tolvane
