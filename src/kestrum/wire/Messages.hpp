#pragma once
// The four node messages, their command enumeration and the call identifier.
// Inside a process they travel as one variant through the node's channel;
// between processes as two ZeroMQ frames (kestrum/transport/ZMQTransport.hpp). This
// header pulls in neither cereal nor ZeroMQ: the byte forms are in
// kestrum/wire/MessageSerialization.hpp.
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "channel/Channel.hpp"
#include "kestrum/meta/EnumCheck.hpp"
#include "kestrum/meta/Meta.hpp"
#include "kestrum/wire/StoreRef.hpp"

namespace kestrum {

// What a message asks for. u32 on the wire.
enum class StoreCommand : std::uint32_t {
    connect = 0,          // default command of a Connect; not served
    set = 1,              // write a member (by index) or a property value reached by hops; no answer
    call = 2,             // invoke one member function (row index); answered
    response = 3,         // answer to a call, get or report
    directSet = 4,        // not served
    connectToDirect = 5,  // not served
    report = 6,           // ask a store for its content and become its observer; answered
    internal = 7,         // one hop into a sub-object through an accessor row
    get = 8,              // read a member (by index) or a property value reached by hops; answered
    contentUpdate = 9,    // notice: store content changed
    storeClosed = 10,     // notice: a store has closed
    error = 11,           // answer to a call whose handling failed: uuid text, then the error text
    unobserve = 12,       // the node named by the payload (u64) stops observing the store; never answered
};

inline constexpr std::uint32_t storeCommandCount = 13;

// True for the values that name a command; wire values are checked with this before use.
constexpr bool isStoreCommand(std::uint32_t value) { return value < storeCommandCount; }
constexpr bool isStoreCommand(StoreCommand value) { return isStoreCommand(static_cast<std::uint32_t>(value)); }

// "connect", "set", ..., "unobserve"; the empty text for a value that names no command.
std::string_view storeCommandName(StoreCommand command);

using Buffer = std::vector<std::uint8_t>;

// The reply callback of a call: runs on the dispatcher thread with the answer's
// bytes, positioned just behind the uuid text.
using ReplyCallback = std::function<void(std::stringstream&)>;
// Why a call ended without its answer: it was answered with an error (boardSilent: one that says the
// board its element drives stays silent), no answer came by its deadline, the connection to the
// server was lost (before or after it was sent), it could not be sent, or its own node ended it
// (the mirror of its store closed, say). Code decides by the kind; the text is for people.
enum class CallFailure { answered, timedOut, connectionLost, unsent, ended, boardSilent };
// Runs instead of the reply callback when the call is answered with an error (or expires
// unanswered, with the text "RPC timeout!", or fails for one of the other kinds).
using ErrorCallback = std::function<void(CallFailure, const std::string&)>;

// The error text of a call whose answer did not come by its deadline.
inline constexpr const char* rpcTimeoutText = "RPC timeout!";

// 128-bit call identifier; on the wire and as a key only its text travels.
struct uuid {
    std::uint64_t high = 0;
    std::uint64_t low = 0;

    // 36 characters: 8-4-4-4-12 lowercase hexadecimal digits.
    std::string str() const;
    friend bool operator==(const uuid&, const uuid&) = default;
};

namespace messages {

inline constexpr std::uint64_t noId = std::numeric_limits<std::uint64_t>::max();

// Routing record of Set, Connect and Call: 36 bytes on the wire.
struct Header {
    std::uint64_t routeId = 0;
    std::uint64_t storeId = noId;
    std::uint64_t objId = noId;
    StoreCommand command = StoreCommand::set;
    std::uint64_t index = 0;

    friend bool operator==(const Header&, const Header&) = default;
};

inline constexpr std::size_t headerBytes = 36;

// Member write; never answered.
struct Set {
    Header header{0, noId, noId, StoreCommand::set, 0};
    Buffer buffer;
    // Stays in the sending process: the epoch in which its sender found its target where it meant
    // it (Dispatcher::newEpoch); 0 for a message sent whatever it is.
    std::uint64_t epoch = 0;
};

// Not served; kept for its number and routing.
struct Connect {
    Header header{0, noId, noId, StoreCommand::connect, 0};
    Buffer buffer;
};

// Call, get, report or a chain of hops. The callbacks and the deadline stay in the
// sending process: the sender's dispatcher files them under the call's uuid and
// appends the caller id and uuid text to the buffer instead.
struct Call {
    Header header{0, noId, noId, StoreCommand::call, 0};
    ReplyCallback replyCallback;
    Buffer buffer;
    ErrorCallback errorCallback;
    // When the dispatcher forgets the callbacks if no answer came; the time_point's
    // maximum means the dispatcher's default reply timeout.
    std::chrono::steady_clock::time_point replyDeadline = std::chrono::steady_clock::time_point::max();
    // As Set::epoch (an inner message's is not carried over by withInternalMessage).
    std::uint64_t epoch = 0;

    // A copy of this call (Header, callbacks, deadline unchanged) whose payload ends with
    // the inner Set's or Call's 36-byte Header and payload; the inner callbacks are not
    // carried over. Defined in kestrum/wire/MessageSerialization.hpp.
    template <class M>
    Call withInternalMessage(M&& inner) const;
};

// Answer or notice; has no header and no object id.
struct Response {
    std::uint64_t destination = 0;
    StoreCommand command = StoreCommand::response;
    Buffer buffer;
};

// The node message: alternatives in this order on the wire (index 0..3).
using Message = std::variant<Set, Connect, Call, Response>;

} // namespace messages

using MessageChannel = iris::Channel<messages::Message>;

// Where a node's messages for other nodes go (the node's ZeroMQ sender).
class MessageForwarderInterface {
public:
    // Sends the message to that node. False when it could not be handed on (no room
    // towards the peer in time, nobody there to take it): the message is then left as
    // it was, so that the caller can fail what waits for it.
    virtual bool forward(std::uint64_t destination, messages::Message&& message) = 0;
    // As forward, and while the send waits for room it asks `keepWaiting` every few
    // milliseconds: false ends the wait, the message not sent (the peer it was meant for may
    // have gone, and whatever listens there next must not get it). A forwarder whose sends
    // never wait ignores it.
    virtual bool forward(std::uint64_t destination, messages::Message&& message,
                         const std::function<bool()>& keepWaiting)
    {
        (void)keepWaiting;
        return forward(destination, std::move(message));
    }
    virtual ~MessageForwarderInterface() = default;
    // Whether a node of that id is connected to take messages now (a server knows its
    // subscribers; a client reaches everything through its server).
    virtual bool reaches(std::uint64_t) { return true; }
    // Whether more than one peer has subscribed as that node since it last had none: processes
    // under one node id (a server knows; a client never).
    virtual bool shared(std::uint64_t) { return false; }
    // A call came from node `caller`, from its process whose call uuids begin with `instance`
    // (none where the uuid is not one of ours), for a forwarder that tells the processes under one
    // node id apart by it (hearsCallers, a server's).
    virtual bool hearsCallers() const { return false; }
    virtual void heardFrom(std::uint64_t caller, std::optional<std::uint64_t> instance)
    {
        (void)caller;
        (void)instance;
    }
    // Sends the message only if it can go out at once, without waiting for room; false,
    // and the message left as it was, otherwise (Dispatcher::sendDirectly).
    virtual bool forwardIfRoom(std::uint64_t, messages::Message&) { return false; }
    // Whether its first connection is still awaited, and sends wait for it (a client's
    // sender, for a while after it was made). Safe from any thread.
    virtual bool connecting() const { return false; }
};

// Whether an element was just added, just removed, or is listed in a report.
enum class ElementStatus : std::uint32_t { Added = 0, Removed = 1, Unchanged = 2 };

// Statuses are read from the wire as they are; check them with this before acting on one.
constexpr bool isElementStatus(ElementStatus status) { return static_cast<std::uint32_t>(status) <= 2; }

// One store element as reports and content updates describe it.
struct ElementDescription {
    StoreRef ref;
    std::string typeName;
    std::string name;
    ElementStatus status = ElementStatus::Unchanged;

    friend bool operator==(const ElementDescription&, const ElementDescription&) = default;
};

// Read as they come: commands and statuses are checked where they are used, so that a
// call with an unknown command is still answered.
template <>
struct ReadUnchecked<StoreCommand> : std::true_type {};
template <>
struct ReadUnchecked<ElementStatus> : std::true_type {};

} // namespace kestrum

KESTRUM_MEMBERS(kestrum::messages::Header, "kestrum::messages::Header",
                (KESTRUM_MEMBER(routeId), KESTRUM_MEMBER(storeId), KESTRUM_MEMBER(objId), KESTRUM_MEMBER(command),
                 KESTRUM_MEMBER(index)),
                (kestrum::Constructor<>{}));
// The epoch stays with the sending process.
KESTRUM_MEMBERS_EXCEPT(kestrum::messages::Set, "kestrum::messages::Set", (KESTRUM_MEMBER(header), KESTRUM_MEMBER(buffer)),
                       (kestrum::Constructor<>{}), (KESTRUM_LEFT_OUT(epoch)));
KESTRUM_MEMBERS(kestrum::messages::Connect, "kestrum::messages::Connect",
                (KESTRUM_MEMBER(header), KESTRUM_MEMBER(buffer)), (kestrum::Constructor<>{}));
// The callbacks and the deadline stay with the sending process.
KESTRUM_MEMBERS_EXCEPT(kestrum::messages::Call, "kestrum::messages::Call",
                       (KESTRUM_MEMBER(header), KESTRUM_MEMBER(buffer)), (kestrum::Constructor<>{}),
                       (KESTRUM_LEFT_OUT(replyCallback), KESTRUM_LEFT_OUT(errorCallback),
                        KESTRUM_LEFT_OUT(replyDeadline), KESTRUM_LEFT_OUT(epoch)));
KESTRUM_MEMBERS(kestrum::messages::Response, "kestrum::messages::Response",
                (KESTRUM_MEMBER(destination), KESTRUM_MEMBER(command), KESTRUM_MEMBER(buffer)),
                (kestrum::Constructor<>{}));
KESTRUM_MEMBERS(kestrum::ElementDescription, "kestrum::ElementDescription",
                (KESTRUM_MEMBER(ref), KESTRUM_MEMBER(typeName), KESTRUM_MEMBER(name), KESTRUM_MEMBER(status)),
                (kestrum::Constructor<>{}));
