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
    // The requests noted so far, for forgetAwaited.
    std::uint64_t noted() const;
    // Forgets the first `noted` requests whose replies have not come, given up or not, for a
    // module that was told to forget what it had not answered: none of their replies will
    // come, and left in the order, they would take the replies of later requests. The
    // module's count starts again: the next reply's count is taken as it comes.
    void forgetAwaited(std::uint64_t noted);

private:
    std::uint64_t note();
    void forgetting(const Lock&, Requests::iterator) override {}
    // Under the lock: the oldest request whose reply has not come, past those the link lost.
    Requests::iterator oldestAwaiting(const Lock& lock);

    const Counting counting_;
    std::uint64_t lastAnswered_ = 0; // every request up to it has its reply
    std::optional<std::uint32_t> nextCount_; // the count the next reply should carry
};

} // namespace tolvane
