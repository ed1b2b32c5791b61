#pragma once
// The base of every proxy: names one object of another node's store, either a store
// element (`ref`) or an object reached from it through accessor hops (`path`), and is
// the one place where proxy messages enter the node channel.
//
// A proxy holds its node's channel weakly: once the node is closed, sending through it
// throws ConnectionLost ("... the node it sends through is closed") instead of touching
// freed memory.
#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "kestrum/wire/MessageSerialization.hpp"
#include "kestrum/wire/Messages.hpp"
#include "kestrum/wire/StoreRef.hpp"
#include "kestrum/remote/RPCFuture.hpp"

namespace kestrum::remote {

// The node channel as proxies hold it (KestrumNode::channelHandle).
using ChannelHandle = std::weak_ptr<MessageChannel>;

// What a send through the channel of a node that is gone throws.
inline constexpr const char* closedNodeText = "Cannot send to a remote object: the node it sends through is closed";

// Pushes into the channel on the calling thread; never waits. Throws ConnectionLost when
// the channel's node is gone. A message the queue cannot take is dropped: a Call's
// callbacks then go with it, which breaks its future's promise.
void push(const ChannelHandle& channel, messages::Message&& message);

// One accessor hop: its Header (command internal, the accessor's function index) and
// its serialized arguments.
struct InternalMessage {
    messages::Header header;
    Buffer arguments;

    friend bool operator==(const InternalMessage&, const InternalMessage&) = default;
};

// What the maker of a proxy knew of the store element at its root (a mirror's name and type
// of it), for that maker to check before each send: a server started again may have given the
// element's object number to another element. Shared by the proxy's members and methods and by
// the proxies reached from it; a proxy made from a reference alone has none.
struct Origin {
    Origin(std::string name, std::string typeName, std::uint64_t epoch, std::string identity = {},
           std::uint64_t server = 0)
        : name(std::move(name)), typeName(std::move(typeName)), identity(std::move(identity)), foundIn(epoch),
          foundOn(server)
    {
    }
    const std::string name;
    const std::string typeName;
    // What told the element from another of its name and type held by another server (a board's
    // serial number, StoreIdentity); empty for none. An element that has one fixes what its hops lead to.
    const std::string identity;
    // The epoch of the mirror's content in which the element was last found as it was known
    // (Dispatcher::newEpoch), and the server whose content that was (StoreIdentity::server; 0 for
    // one that did not tell).
    std::atomic<std::uint64_t> foundIn;
    std::atomic<std::uint64_t> foundOn;
};

// What the maker of a proxy reached through hops knew of where they led when it was taken: the
// mirror's content it was taken in, and that content's server (the hops name nothing but an accessor
// and its arguments, and the object they lead to on a server started again is another one, whatever
// its number or type, unless the element at their root fixes it),
// and how a text names it ("g".get_node(0)). Shared by the proxy's members and methods and by the
// proxies reached from it; a proxy made from a reference alone, and one without hops, have none.
struct Hops {
    Hops(std::uint64_t epoch, std::string text, std::uint64_t server = 0)
        : takenIn(epoch), text(std::move(text)), takenOn(server)
    {
    }
    const std::uint64_t takenIn;
    const std::string text;
    // The server whose content that was (0: one that did not tell): on the same server, the hops lead
    // to what they led to, whatever content the mirror took in since.
    const std::uint64_t takenOn;
};

class Element {
public:
    Element(ChannelHandle channel, StoreRef ref, std::shared_ptr<Origin> origin = nullptr)
        : channel_(std::move(channel)), ref_(ref), origin_(std::move(origin))
    {
    }
    Element(const Element&) = default;
    // The source keeps its channel, reference, origin and hops and is left without a path.
    Element(Element&& other) noexcept
        : channel_(other.channel_), ref_(other.ref_), origin_(other.origin_), hops_(other.hops_),
          path_(std::exchange(other.path_, {}))
    {
    }
    // The parent's target reached through one more accessor: function `functionIndex`
    // of the object the parent names, called with the values of `arguments`; `hops` says what
    // the maker knew of the whole path when it took it (the parent's stay where it gives none).
    template <class... Args>
    Element(const Element& parent, std::uint64_t functionIndex, const std::tuple<Args...>& arguments,
            std::shared_ptr<const Hops> hops = nullptr)
        : Element(parent, functionIndex, serializeToBuffer(arguments), std::move(hops))
    {
    }
    Element& operator=(const Element&) = delete;
    Element& operator=(Element&&) = delete;
    virtual ~Element() = default;

    // For a nested element, the reference of the store element at the root of its path.
    StoreRef getReference() const { return ref_; }
    const std::vector<InternalMessage>& path() const { return path_; }
    // What the proxy's maker knew of that store element; null for none.
    Origin* origin() const { return origin_.get(); }
    // What it knew of the path when it took it; null for none.
    const Hops* hops() const { return hops_.get(); }

    // The path folded into one Call with command internal, without callbacks.
    // Throws std::logic_error for an element without path.
    messages::Call internalCall() const;

    // Pushes the Set, folded into the path when there is one; never answered. With an epoch
    // (Dispatcher::newEpoch), in which the sender found its target, it goes out only while no
    // loss of the connection has come after that epoch; 0 sends it whatever.
    void send(messages::Set&& set, std::uint64_t epoch = 0) const;
    // Installs the handler's callbacks and deadline and pushes the Call, folded into
    // the path when there is one (the callbacks then sit on the outer Call); the epoch as above.
    void send(messages::Call&& call, ReplyHandler&& reply, std::uint64_t epoch = 0) const;

private:
    Element(const Element& parent, std::uint64_t functionIndex, Buffer arguments, std::shared_ptr<const Hops> hops);

    ChannelHandle channel_;
    StoreRef ref_;
    std::shared_ptr<Origin> origin_;
    std::shared_ptr<const Hops> hops_;
    std::vector<InternalMessage> path_;
};

} // namespace kestrum::remote
