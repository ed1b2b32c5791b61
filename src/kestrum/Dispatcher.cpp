/*
 * Routes each message of a node's channel to the store, to a waiting callback or on to the
 * forwarder. When an answer is wanted, call() files the callbacks in responseCallbacks and the
 * deadline in expiries_; response() or expireReplies(), whichever comes first, takes both out
 * again. A failed call served here becomes a Response pushed onto this same channel, so local and
 * remote callers are answered along one path. Those two maps have no lock because only the
 * consumer thread touches them; commandCallbacks_ can be set from any thread and has one.
 */
#include "kestrum/Dispatcher.hpp"

#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

#include "kestrum/ByteStream.hpp"
#include "kestrum/Invoker.hpp"
#include "kestrum/Log.hpp"
#include "kestrum/MessageSerialization.hpp"
#include "kestrum/Store.hpp"

namespace kestrum {

namespace {
log4cpp::Category& logger()
{
    static log4cpp::Category& category = classLogger("kestrum::Dispatcher");
    return category;
}

// Limits how often deadlines are looked at, not how exactly they are kept: a longer idle wait of
// the thread delays the sweep further.
constexpr auto sweepInterval = std::chrono::milliseconds(5);
} // namespace

Dispatcher::Dispatcher(std::uint64_t id, MessageChannel& channel, MessageForwarderInterface& forwarder, Store* store,
                       Settings settings)
    : iris::Consumer<messages::Message>(channel, settings.waitTimeout, settings.activeSpin), id_(id), forwarder(forwarder), store(store),
      settings_(settings)
{
    // Checked before start(), so a throw here leaves no thread running. The thread uses the
    // members at once, which is why it starts last.
    if (store == nullptr || store->id() != id)
        throw std::runtime_error("Dispatcher cannot be initialized with store == nullptr or storeId != dispatcherId!");
    start();
}

// Stops the thread while the members and overrides it uses still exist; the base destructor runs
// only after they are gone.
Dispatcher::~Dispatcher() { stop(); }

void Dispatcher::shutdown(std::chrono::milliseconds drainFor) { stop(drainFor); }

void Dispatcher::setOnResponseMessageCommandCallback(StoreCommand command, ReplyCallback callback)
{
    if (!isStoreCommand(command))
        throw std::invalid_argument("No command has the value " + std::to_string(static_cast<std::uint32_t>(command)));
    std::lock_guard lock(commandMutex_);
    const auto key = static_cast<std::uint32_t>(command);
    // Shared ownership lets response() run a callback without holding the lock; one that is
    // replaced or removed meanwhile can still finish its run.
    if (callback) commandCallbacks_[key] = std::make_shared<const ReplyCallback>(std::move(callback));
    else commandCallbacks_.erase(key);
}

void Dispatcher::itemFailed(const char* what) noexcept
{
    try {
        logger().warn("message dropped on node %llu: %s", static_cast<unsigned long long>(id_), what);
    } catch (...) {
    }
}

void Dispatcher::enqueuedItem(messages::Message&& message)
{
    std::visit(
        [this](auto&& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, messages::Call>) call(std::move(m));
            else if constexpr (std::is_same_v<M, messages::Response>) response(std::move(m));
            else dispatch(std::move(m));
        },
        std::move(message));
}

template <class M>
void Dispatcher::forwardToStore(M&& message)
{
    auto& header = message.header;
    header.routeId = header.storeId;
    const auto destination = header.storeId;
    forwarder.forward(destination, messages::Message(std::in_place_type<std::decay_t<M>>, std::move(message)));
}

template <class M>
void Dispatcher::dispatch(M&& message)
{
    if (message.header.storeId != id_) {
        forwardToStore(std::move(message));
        return;
    }
    // A report is answered to the caller named in its buffer, which only the Call path does.
    if (message.header.command == StoreCommand::report) return;
    store->receiveMsg(message.header, message.buffer);
}

void Dispatcher::call(messages::Call&& c)
{
    const std::uint64_t n = callCounter++;
    if (c.replyCallback || c.errorCallback) {
        const std::string uuidText = uuid{0, n}.str();
        // max() stands for a call without a deadline of its own, which then expires after
        // defaultReplyTimeout, 65 minutes unless set otherwise.
        const auto deadline = c.replyDeadline == std::chrono::steady_clock::time_point::max()
                                  ? std::chrono::steady_clock::now() + settings_.defaultReplyTimeout
                                  : c.replyDeadline;
        // An entry already under this text is dropped without running its callbacks. Its deadline
        // goes with it, so that responseCallbacks, expiries_ and pending_ keep matching one to
        // one.
        if (auto old = responseCallbacks.find(uuidText); old != responseCallbacks.end()) {
            expiries_.erase(old->second.expiry);
            responseCallbacks.erase(old);
            --pending_;
        }
        auto expiry = expiries_.emplace(deadline, uuidText);
        responseCallbacks.emplace(uuidText,
                                  PendingReply{std::move(c.replyCallback), std::move(c.errorCallback), expiry});
        ++pending_;
        // Goes behind the arguments: the serving node learns from it where to send the answer and
        // which call the answer belongs to.
        appendArgsToBuffer(c.buffer, id_, uuidText);
    }
    dispatchCall(std::move(c));
}

void Dispatcher::dispatchCall(messages::Call&& c)
{
    if (c.header.storeId != id_) {
        forwardToStore(std::move(c));
        return;
    }
    if (c.header.command == StoreCommand::report) {
        report(std::move(c));
        return;
    }
    try {
        store->receiveMsg(c.header, c.buffer);
    } catch (const InvocationError& e) {
        logger().info("call %s from node %llu failed: %s", e.uuid.c_str(), static_cast<unsigned long long>(e.caller),
                      e.what());
        answerError(e.caller, e.uuid, e.what());
    } catch (const std::exception& e) {
        // Unlike InvocationError, other exceptions do not name the caller, so it is looked up in
        // the trailer of the buffer. Without a trailer the failure is only logged.
        const auto trailer = findCallerTrailer(c.buffer);
        logger().warn("call to object %llu of node %llu refused: %s", static_cast<unsigned long long>(c.header.objId),
                      static_cast<unsigned long long>(id_), e.what());
        if (trailer) answerError(trailer->caller, trailer->uuid, e.what());
    }
}

void Dispatcher::answerError(std::uint64_t caller, const std::string& uuidText, const std::string& text)
{
    channel.push(messages::Message(std::in_place_type<messages::Response>, makeErrorResponse(caller, uuidText, text)));
}

void Dispatcher::report(messages::Call&& c)
{
    ByteInputStream in(c.buffer);
    auto [caller, uuidText] = messages::deserializeDestinationAndUUID(in);
    store->addObserverNode(caller);
    auto content = store->report();
    channel.push(messages::Message(std::in_place_type<messages::Response>,
                                   makeResponse(caller, serializeToBuffer(uuidText, content))));
}

void Dispatcher::response(messages::Response&& r)
{
    if (r.destination != id_) {
        const auto destination = r.destination;
        forwarder.forward(destination, messages::Message(std::in_place_type<messages::Response>, std::move(r)));
        return;
    }
    auto [uuidText, stream] = splitUUIDAndResponse(r.buffer);
    if (!uuidText.empty()) {
        if (auto it = responseCallbacks.find(uuidText); it != responseCallbacks.end()) {
            // Taken out of both maps before its callback runs, so a callback that throws leaves
            // nothing behind and a second answer to the same call no longer finds an entry.
            PendingReply entry = std::move(it->second);
            expiries_.erase(entry.expiry);
            responseCallbacks.erase(it);
            --pending_;
            if (r.command == StoreCommand::error) {
                const auto text = deserializeElement<std::string>(stream);
                if (entry.onError) entry.onError(text);
                else logger().warn("call %s failed: %s", uuidText.c_str(), text.c_str());
            } else if (entry.onReply) {
                entry.onReply(stream);
            }
            return;
        }
    }
    const auto command = static_cast<std::uint32_t>(r.command);
    if (!isStoreCommand(command)) {
        logger().warn("answer with unknown command %u dropped", command);
        return;
    }
    // Copied under the lock and called outside it, so the callback may itself register or remove
    // callbacks without deadlocking.
    std::shared_ptr<const ReplyCallback> callback;
    {
        std::lock_guard lock(commandMutex_);
        if (auto it = commandCallbacks_.find(command); it != commandCallbacks_.end()) callback = it->second;
    }
    if (callback) {
        (*callback)(stream);
    } else if (r.command == StoreCommand::error) {
        std::string text;
        try {
            text = deserializeElement<std::string>(stream);
        } catch (const std::exception&) {
        }
        logger().info("error answer for call %s, which is no longer awaited: %s", uuidText.c_str(), text.c_str());
    } else {
        logger().debug("answer %s (%s) matches no call and no callback", uuidText.c_str(),
                       std::string(storeCommandName(r.command)).c_str());
    }
}

void Dispatcher::afterTurn()
{
    if (expiries_.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < nextSweep_) return;
    nextSweep_ = now + sweepInterval;
    expireReplies(now);
}

// Deadlines are sorted, so the loop ends at the first one still ahead: with deadlines at 10, 12
// and 20 ms and now at 15, two calls expire. A call without an error callback expires silently.
void Dispatcher::expireReplies(std::chrono::steady_clock::time_point now)
{
    while (!expiries_.empty() && expiries_.begin()->first <= now) {
        auto it = responseCallbacks.find(expiries_.begin()->second);
        expiries_.erase(expiries_.begin());
        if (it == responseCallbacks.end()) continue;
        PendingReply entry = std::move(it->second);
        responseCallbacks.erase(it);
        --pending_;
        if (!entry.onError) continue;
        // Caught for each callback, so one that throws does not keep the other overdue calls from
        // being told.
        try {
            entry.onError(rpcTimeoutText);
        } catch (const std::exception& e) {
            itemFailed(e.what());
        } catch (...) {
            itemFailed("unknown exception in an error callback");
        }
    }
}

} // namespace kestrum
