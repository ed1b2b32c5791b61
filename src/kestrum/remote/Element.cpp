/*
 * Turns a proxy's Set or Call into one message and pushes it into the node's channel. Without a
 * path the message goes out as it is; with one, the hops are folded into a single outer Call that
 * carries the message innermost.
 */
#include "kestrum/remote/Element.hpp"

#include <utility>
#include <variant>

namespace kestrum::remote {

void push(const ChannelHandle& channel, messages::Message&& message)
{
    // The locked pointer keeps the channel alive until the push returns, even if its other owners
    // let go meanwhile.
    const auto target = channel.lock();
    if (!target) throw ConnectionLost(closedNodeText);
    target->push(std::move(message));
}

Element::Element(const Element& parent, std::uint64_t functionIndex, Buffer arguments,
                 std::shared_ptr<const Hops> hops)
    : Element(parent)
{
    if (hops) hops_ = std::move(hops);
    // The parent's hops were copied first, so the path stays ordered from the root to the target.
    path_.push_back(InternalMessage{
        messages::Header{ref_.storeId, ref_.storeId, ref_.objId, StoreCommand::internal, functionIndex},
        std::move(arguments)});
}

messages::Call Element::internalCall() const
{
    if (path_.empty()) throw std::logic_error("internalCall() needs an element with a path");
    messages::Call call;
    call.header = path_.front().header;
    call.buffer = path_.front().arguments;
    // The first hop gives the header, the later ones are appended whole: hops A, B, C make header
    // A with the buffer args A, header B, args B, header C, args C.
    for (std::size_t i = 1; i < path_.size(); ++i) {
        appendArgsToBuffer(call.buffer, path_[i].header);
        call.buffer.insert(call.buffer.end(), path_[i].arguments.begin(), path_[i].arguments.end());
    }
    return call;
}

void Element::send(messages::Set&& set, std::uint64_t epoch) const
{
    if (path_.empty()) {
        set.epoch = epoch;
        push(channel_, messages::Message(std::in_place_type<messages::Set>, std::move(set)));
        return;
    }
    messages::Call outer = internalCall().withInternalMessage(std::move(set));
    outer.epoch = epoch;
    push(channel_, messages::Message(std::in_place_type<messages::Call>, std::move(outer)));
}

void Element::send(messages::Call&& call, ReplyHandler&& reply, std::uint64_t epoch) const
{
    if (path_.empty()) {
        std::move(reply).installIn(call);
        call.epoch = epoch;
        push(channel_, messages::Message(std::in_place_type<messages::Call>, std::move(call)));
        return;
    }
    messages::Call outer = internalCall().withInternalMessage(std::move(call));
    // Installed after the folding, on the Call that is really pushed.
    std::move(reply).installIn(outer);
    outer.epoch = epoch;
    push(channel_, messages::Message(std::in_place_type<messages::Call>, std::move(outer)));
}

} // namespace kestrum::remote
