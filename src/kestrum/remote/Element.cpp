#include "kestrum/remote/Element.hpp"

#include <utility>
#include <variant>

namespace kestrum::remote {

namespace {
// The connection given to this thread's next send; 0 for none.
thread_local std::uint64_t checkedConnection = 0;
} // namespace

CheckedSend::CheckedSend(std::uint64_t connection) { checkedConnection = connection; }
CheckedSend::~CheckedSend() { checkedConnection = 0; }

void push(const ChannelHandle& channel, messages::Message&& message)
{
    if (const std::uint64_t connection = std::exchange(checkedConnection, 0)) {
        if (auto* call = std::get_if<messages::Call>(&message)) call->connection = connection;
        else if (auto* set = std::get_if<messages::Set>(&message)) set->connection = connection;
    }
    const auto target = channel.lock();
    if (!target) throw ConnectionLost(closedNodeText);
    target->push(std::move(message));
}

Element::Element(const Element& parent, std::uint64_t functionIndex, Buffer arguments) : Element(parent)
{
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
    for (std::size_t i = 1; i < path_.size(); ++i) {
        appendArgsToBuffer(call.buffer, path_[i].header);
        call.buffer.insert(call.buffer.end(), path_[i].arguments.begin(), path_[i].arguments.end());
    }
    return call;
}

void Element::send(messages::Set&& set) const
{
    if (path_.empty()) {
        push(channel_, messages::Message(std::in_place_type<messages::Set>, std::move(set)));
        return;
    }
    push(channel_, messages::Message(std::in_place_type<messages::Call>, internalCall().withInternalMessage(std::move(set))));
}

void Element::send(messages::Call&& call, ReplyHandler&& reply) const
{
    if (path_.empty()) {
        std::move(reply).installIn(call);
        push(channel_, messages::Message(std::in_place_type<messages::Call>, std::move(call)));
        return;
    }
    messages::Call outer = internalCall().withInternalMessage(std::move(call));
    std::move(reply).installIn(outer);
    push(channel_, messages::Message(std::in_place_type<messages::Call>, std::move(outer)));
}

} // namespace kestrum::remote
