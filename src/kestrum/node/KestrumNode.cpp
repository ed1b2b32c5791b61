#include "kestrum/node/KestrumNode.hpp"

#include <stdexcept>
#include <type_traits>

#include "process/Forks.hpp"
#include "kestrum/base/Log.hpp"
#include "kestrum/wire/MessageSerialization.hpp"
#include "kestrum/node/NodeInput.hpp"
#include "kestrum/node/Store.hpp"
#include "kestrum/transport/ZMQTransport.hpp"

namespace kestrum {

namespace {
// The channel keeps its hook: a proxy may push while the node closes.
std::shared_ptr<MessageChannel> hookedChannel(NodeChannelHook*& hook)
{
    auto channel = std::make_shared<MessageChannel>(MessageChannel::defaultCapacity);
    auto owned = std::make_shared<NodeChannelHook>(*channel);
    hook = owned.get();
    channel->setHook(std::move(owned));
    return channel;
}
template <class Sender>
Publisher* publisherOf(ZMQMessageForwarder<Sender>& forwarder)
{
    if constexpr (std::is_same_v<Sender, Publisher>) return &forwarder.getSender();
    else return nullptr;
}
// What setHeartbeats gives ZeroMQ as the time-out: past it without input, a connection closes.
std::chrono::milliseconds silenceOf(const Heartbeats& heartbeats)
{
    if (heartbeats.interval.count() <= 0) return std::chrono::milliseconds(0);
    return heartbeats.timeout.count() > 0 ? heartbeats.timeout : heartbeats.interval;
}
} // namespace

// The dispatcher thread polls the receiving socket itself (NodeInput): a message from the
// network is handled without passing from one thread to another. A client's calls go out
// from the calling thread when the dispatcher is idle (NodeChannelHook).
template <class Receiver, class Sender>
struct KestrumNode<Receiver, Sender>::Impl {
    Impl(const std::string& senderEndpoint, const std::string& receiverEndpoint, std::uint64_t id,
         const NodeSettings& settings)
        : channelOwner(hookedChannel(hook)), channel(*channelOwner), store(channel, id),
          forwarder(makeForwarder(context, senderEndpoint, settings)), parser(channel),
          // A client watches its one connection; a server, its subscribers.
          monitorAddress(std::is_same_v<Receiver, Subscriber> ? NodeInput::newMonitorAddress() : std::string()),
          receiver(makeReceiver(context, parser, receiverEndpoint, id, settings, monitorAddress)),
          input(context, channel, *hook, receiver, monitorAddress, publisherOf(forwarder),
                silenceOf(settings.heartbeats)),
          dispatcher(id, channel, forwarder, &store, settings.dispatcher, &input)
    {
        hook->answerThrough(&dispatcher);
        if constexpr (std::is_same_v<Sender, Pusher>) {
            hook->sendDirectlyThrough(&dispatcher);
            input.letCallersRead(dispatcher);
        }
    }

    static ZMQMessageForwarder<Sender> makeForwarder(zmq::context_t& context, const std::string& endpoint,
                                                     const NodeSettings& settings)
    {
        if constexpr (std::is_same_v<Sender, Publisher>)
            return ZMQMessageForwarder<Sender>(context, endpoint, settings.sendTimeout, settings.heartbeats,
                                               settings.publisherHighWaterMark);
        else return ZMQMessageForwarder<Sender>(context, endpoint, settings.sendTimeout, settings.heartbeats);
    }

    static Receiver makeReceiver(zmq::context_t& context, DispatcherMessageParser& parser, const std::string& endpoint,
                                 std::uint64_t id, const NodeSettings& settings, const std::string& monitorAddress)
    {
        const std::string topic = std::to_string(id);
        if constexpr (std::is_same_v<Receiver, Subscriber>)
            return Receiver(context, parser, endpoint, settings.pollTimeout, topic, ReceiverPolling::byOwner,
                            settings.heartbeats, 0, NodeInput::watchedAt(monitorAddress));
        else
            return Receiver(context, parser, endpoint, settings.pollTimeout, topic, ReceiverPolling::byOwner,
                            settings.heartbeats);
    }

    zmq::context_t context;
    NodeChannelHook* hook = nullptr;
    // Proxies hold the channel weakly (channelHandle), so they notice that the node is gone.
    std::shared_ptr<MessageChannel> channelOwner;
    MessageChannel& channel;
    Store store;
    ZMQMessageForwarder<Sender> forwarder;
    DispatcherMessageParser parser;
    std::string monitorAddress;
    Receiver receiver;
    NodeInput input;
    Dispatcher dispatcher;
};

namespace {
NodeSettings withPollTimeout(unsigned long long milliseconds)
{
    NodeSettings settings;
    settings.pollTimeout = std::chrono::milliseconds(milliseconds);
    return settings;
}
} // namespace

template <class Receiver, class Sender>
KestrumNode<Receiver, Sender>::KestrumNode(const std::string& senderEndpoint, const std::string& receiverEndpoint,
                                           std::uint64_t nodeId, unsigned long long pollTimeoutMilliseconds)
    : KestrumNode(senderEndpoint, receiverEndpoint, nodeId, withPollTimeout(pollTimeoutMilliseconds))
{
}

template <class Receiver, class Sender>
KestrumNode<Receiver, Sender>::KestrumNode(const std::string& senderEndpoint, const std::string& receiverEndpoint,
                                           std::uint64_t nodeId, const NodeSettings& settings)
    : id_(nodeId), settings_(settings),
      impl_(std::make_unique<Impl>(senderEndpoint, receiverEndpoint, nodeId, settings))
{
}

template <class Receiver, class Sender>
KestrumNode<Receiver, Sender>::~KestrumNode()
{
    close();
}

template <class Receiver, class Sender>
void KestrumNode<Receiver, Sender>::close()
{
    if (!impl_) return;
    if (impl_->hook->inherited()) {
        // Made before this process was forked from its parent (process/Forks.hpp): its threads did
        // not come with the fork, its sockets are the parent's connections and its context the
        // parent's. Nothing is joined, ended or told, for good: the parent goes on with them.
        static_cast<void>(impl_.release());
        return;
    }
    try {
        impl_->receiver.stop();
        for (std::uint64_t observer : impl_->store.getObserverNodes())
            impl_->channel.push(
                messages::Message(std::in_place_type<messages::Response>, makeStoreClosed(observer, id_)));
        // Stores this node observes need not tell it of their changes any more.
        for (std::uint64_t observed : impl_->dispatcher.observedStores()) impl_->dispatcher.stopObserving(observed);
        impl_->dispatcher.shutdown(settings_.closeDrain);
        impl_->forwarder.getSender().setLinger(settings_.closeLinger);
    } catch (const std::exception& e) {
        classLogger("kestrum::KestrumNode").error("node %llu: closing: %s", static_cast<unsigned long long>(id_),
                                                  e.what());
    }
    // Closed by a call of its own that runs on one of its workers: the node's parts go once
    // that call has returned into them, not under it.
    std::shared_ptr<void> impl(std::move(impl_));
    if (!std::static_pointer_cast<Impl>(impl)->dispatcher.endAfterOwnJob(impl)) impl.reset();
}

template <class Receiver, class Sender>
MessageChannel& KestrumNode<Receiver, Sender>::channel()
{
    if (!impl_) throw std::logic_error("node " + std::to_string(id_) + " is closed");
    return impl_->channel;
}

template <class Receiver, class Sender>
bool KestrumNode<Receiver, Sender>::inherited() const noexcept
{
    return impl_ && impl_->hook->inherited();
}

template <class Receiver, class Sender>
std::weak_ptr<MessageChannel> KestrumNode<Receiver, Sender>::channelHandle() const
{
    return impl_ ? std::weak_ptr<MessageChannel>(impl_->channelOwner) : std::weak_ptr<MessageChannel>();
}

template <class Receiver, class Sender>
Store& KestrumNode<Receiver, Sender>::store()
{
    if (!impl_) throw std::logic_error("node " + std::to_string(id_) + " is closed");
    return impl_->store;
}

template <class Receiver, class Sender>
Dispatcher& KestrumNode<Receiver, Sender>::dispatcher()
{
    if (!impl_) throw std::logic_error("node " + std::to_string(id_) + " is closed");
    return impl_->dispatcher;
}

template <class Receiver, class Sender>
std::string KestrumNode<Receiver, Sender>::senderEndpoint() const
{
    return impl_ ? impl_->forwarder.getSender().endpoint() : std::string();
}

template <class Receiver, class Sender>
std::string KestrumNode<Receiver, Sender>::receiverEndpoint() const
{
    return impl_ ? impl_->receiver.endpoint() : std::string();
}

template class KestrumNode<Puller, Publisher>;
template class KestrumNode<Subscriber, Pusher>;

bool inheritedChannel(const std::weak_ptr<MessageChannel>& channel) noexcept
{
    const auto held = channel.lock();
    const auto* hook = held ? dynamic_cast<const NodeChannelHook*>(held->hook()) : nullptr;
    return hook != nullptr && hook->inherited();
}

} // namespace kestrum
