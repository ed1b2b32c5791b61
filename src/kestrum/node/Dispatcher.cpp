#include "kestrum/node/Dispatcher.hpp"

#include <algorithm>
#include <random>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "kestrum/wire/ByteStream.hpp"
#include "kestrum/node/Invoker.hpp"
#include "kestrum/base/Log.hpp"
#include "kestrum/wire/MessageSerialization.hpp"
#include "kestrum/node/RemoteCall.hpp"
#include "kestrum/node/Store.hpp"

namespace kestrum {

namespace {
log4cpp::Category& logger()
{
    static log4cpp::Category& category = classLogger("kestrum::Dispatcher");
    return category;
}

constexpr auto sweepInterval = std::chrono::milliseconds(5);
// While the channel stays busy, the input is still read every this many turns.
constexpr unsigned inputEvery = 16;
// With an input, what wakes the thread is a message, a push or a stop: only deadlines
// need timed wake-ups. A call sent straight away by another thread while this one sleeps
// is swept within this long of its deadline (its caller's future ends at the deadline).
constexpr auto idleWait = std::chrono::seconds(1);

// The instance half of a node's call uuids, from the system's random source.
std::uint64_t drawInstance()
{
    std::random_device source;
    std::uint64_t value = 0;
    for (int i = 0; i < 2; ++i) value = (value << 32) | static_cast<std::uint32_t>(source());
    return value;
}

} // namespace

Dispatcher::Dispatcher(std::uint64_t id, MessageChannel& channel, MessageForwarderInterface& forwarder, Store* store,
                       Settings settings, DispatcherInput* input)
    : iris::Consumer<messages::Message>(channel, settings.waitTimeout), id_(id),
      calls_(settings.calls ? settings.calls : std::make_shared<CallNumbers>(drawInstance())),
      forwarder(forwarder), store(store), settings_(settings), input_(input),
      workers_([this](ElementWorkers::Job& job) { runJobOnWorker(job); }, settings.workers,
               [this](ElementWorkers::Job& job, ElementWorkers::Handed why) { refuseJobOnWorker(job, why); })
{
    if (store == nullptr || store->id() != id)
        throw std::runtime_error("Dispatcher cannot be initialized with store == nullptr or storeId != dispatcherId!");
    start();
}

Dispatcher::~Dispatcher()
{
    closing_.store(true, std::memory_order_relaxed);
    if (input_) input_->endDirectSends();
    stop();
    reportLoss(true);
    workers_.stop();
}

std::string unreachableText(std::uint64_t id)
{
    return "Node " + std::to_string(id) + " cannot be reached: the message was not sent";
}

void Dispatcher::shutdown(std::chrono::milliseconds drainFor)
{
    closing_.store(true, std::memory_order_relaxed);
    if (input_) input_->endDirectSends();
    stop(drainFor);
    reportLoss(true);
}

void Dispatcher::setOnResponseMessageCommandCallback(StoreCommand command, ReplyCallback callback)
{
    if (!isStoreCommand(command))
        throw std::invalid_argument("No command has the value " + std::to_string(static_cast<std::uint32_t>(command)));
    std::lock_guard lock(commandMutex_);
    const auto key = static_cast<std::uint32_t>(command);
    if (callback) commandCallbacks_[key] = std::make_shared<const ReplyCallback>(std::move(callback));
    else commandCallbacks_.erase(key);
}

void Dispatcher::setOnConnectionLost(std::function<void()> callback)
{
    std::lock_guard lock(commandMutex_);
    if (callback) onConnectionLost_ = std::make_shared<const std::function<void()>>(std::move(callback));
    else onConnectionLost_.reset();
}

void Dispatcher::setOnConnectionRestored(std::function<void()> callback)
{
    std::lock_guard lock(commandMutex_);
    if (callback) onConnectionRestored_ = std::make_shared<const std::function<void()>>(std::move(callback));
    else onConnectionRestored_.reset();
}

std::optional<messages::Message> Dispatcher::nextItem(std::chrono::microseconds timeout)
{
    if (!input_) return Consumer::nextItem(timeout);
    input_->enterTurn(); // left in afterTurn, once the message is handled
    turnHeld_ = true;
    if (++turnsSinceInput_ < inputEvery) {
        if (auto item = channel.tryReceive()) return item;
    }
    turnsSinceInput_ = 0;
    const bool awaitsTime = pending_.load(std::memory_order_relaxed) != 0 || timerCount_.load(std::memory_order_relaxed) != 0;
    input_->receive(*this, awaitsTime ? timeout : idleWait);
    return channel.tryReceive();
}

void Dispatcher::wakeForStop() noexcept
{
    if (input_) input_->interrupt();
}

void Dispatcher::itemFailed(const char* what) noexcept
{
    try {
        peerLines_.dropped.warn(logger(), "message dropped on node %llu: %s", static_cast<unsigned long long>(id_),
                                bounded(what).c_str());
    } catch (...) {
    }
}

void Dispatcher::enqueuedItem(messages::Message&& message)
{
    handled_.fetch_add(1, std::memory_order_relaxed);
    std::visit(
        [this](auto&& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, messages::Call>) call(std::move(m));
            else if constexpr (std::is_same_v<M, messages::Response>) response(std::move(m));
            else dispatch(std::move(m));
        },
        std::move(message));
}

bool Dispatcher::stampedBefore(const messages::Message& message) const
{
    std::uint64_t stamp = 0;
    if (const auto* c = std::get_if<messages::Call>(&message)) stamp = c->epoch;
    else if (const auto* set = std::get_if<messages::Set>(&message)) stamp = set->epoch;
    return stamp != 0 && lostSince(stamp);
}

void Dispatcher::forward(std::uint64_t destination, messages::Message&& message)
{
    if (connectionLost_.load(std::memory_order_relaxed)) {
        logger().debug("message for node %llu dropped: the connection is lost",
                       static_cast<unsigned long long>(destination));
        return;
    }
    if (stampedBefore(message)) {
        logger().debug("message for node %llu dropped: its target was found before the connection was lost",
                       static_cast<unsigned long long>(destination));
        failLost(message);
        return;
    }
    if (input_) {
        // What is known of the connection is taken in before every send: this thread may have been
        // held up (a slow handler) while its server went and another was started on its endpoints,
        // the news unread, and what was meant for the server that went must not reach the next one.
        input_->checkConnection(*this);
        if (connectionLost_.load(std::memory_order_relaxed) || stampedBefore(message)) {
            failLost(message);
            return;
        }
        if (forwarder.forwardIfRoom(destination, message)) return;
    }
    // While it waits for room the connection is watched: a message meant for a server that went
    // must not go to the one there next, should it come within the wait.
    const std::uint64_t meantFor = epoch();
    const auto stillMeant = [&] {
        waitingForRoom_.store(true, std::memory_order_relaxed);
        input_->checkConnection(*this);
        return !closing_.load(std::memory_order_relaxed) && !connectionLost_.load(std::memory_order_relaxed) &&
               !lostSince(meantFor) && !stampedBefore(message);
    };
    const bool sent = input_ ? forwarder.forward(destination, std::move(message), stillMeant)
                             : forwarder.forward(destination, std::move(message));
    waitingForRoom_.store(false, std::memory_order_relaxed);
    if (sent) return;
    // A connection known to be lost fails its calls with its own text.
    if (input_) input_->checkConnection(*this);
    if (connectionLost_.load(std::memory_order_relaxed) || lostSince(meantFor)) {
        failLost(message);
        return;
    }
    failUnsent(destination, message);
}

void Dispatcher::failLost(const messages::Message& message)
{
    // Its own calls were ended with the loss; a call relayed for another node is answered.
    const auto* c = std::get_if<messages::Call>(&message);
    if (!c) return;
    const auto trailer = findCallerTrailer(c->buffer);
    if (!trailer) return;
    if (trailer->caller != id_) {
        answerError(trailer->caller, trailer->uuid, connectionLostText);
        return;
    }
    if (auto taken = takePending(trailer->uuid)) runError(*taken, CallFailure::connectionLost, connectionLostText, this);
}

void Dispatcher::failUnsent(std::uint64_t destination, const messages::Message& message)
{
    const auto* c = std::get_if<messages::Call>(&message);
    if (!c) return;
    const auto trailer = findCallerTrailer(c->buffer);
    if (!trailer) return;
    const std::string text = unreachableText(destination);
    if (trailer->caller != id_) {
        // A call relayed for another node: its caller learns of it.
        answerError(trailer->caller, trailer->uuid, text);
        return;
    }
    if (auto taken = takePending(trailer->uuid)) runError(*taken, CallFailure::unsent, text, this);
}

template <class M>
void Dispatcher::forwardToStore(M&& message)
{
    auto& header = message.header;
    header.routeId = header.storeId;
    const auto destination = header.storeId;
    forward(destination, messages::Message(std::in_place_type<std::decay_t<M>>, std::move(message)));
}

template <class M>
void Dispatcher::dispatch(M&& message)
{
    if (message.header.storeId != id_) {
        forwardToStore(std::move(message));
        return;
    }
    if (message.header.command == StoreCommand::report) return;
    if (message.header.command == StoreCommand::unobserve) {
        ByteInputStream in(message.buffer);
        const auto observer = deserializeElement<std::uint64_t>(in);
        // Processes under one node id observe as that id: this may come from one that leaves
        // while another still mirrors the store, and nothing tells which sent it. The id
        // observes on until the last of them has gone (subscriberLeft); what the others get
        // meanwhile that they do not mirror, they let go.
        if (forwarder.shared(observer)) {
            logger().debug("node %llu stops observing store %llu, but more than one process is under that id: it "
                           "observes on until they have all gone",
                           static_cast<unsigned long long>(observer), static_cast<unsigned long long>(id_));
            return;
        }
        store->removeObserverNode(observer);
        return;
    }
    deliver(ElementWorkers::Job{message.header, std::move(message.buffer), false});
}

void Dispatcher::call(messages::Call&& c)
{
    // Without callbacks: it came from a peer, or is sent whatever comes of it.
    if (!c.replyCallback && !c.errorCallback && forwarder.hearsCallers()) heardCaller(c);
    if (numberAndFile(c)) dispatchCall(std::move(c));
}

void Dispatcher::heardCaller(const messages::Call& c)
{
    if (const auto trailer = findCallerTrailer(c.buffer)) forwarder.heardFrom(trailer->caller, uuidInstance(trailer->uuid));
}

bool Dispatcher::numberAndFile(messages::Call& c)
{
    const std::uint64_t n = calls_->next.fetch_add(1, std::memory_order_relaxed);
    if (c.replyCallback || c.errorCallback) {
        if (c.header.storeId != id_ && connectionLost_.load(std::memory_order_relaxed)) {
            PendingReply refused{std::move(c.replyCallback), std::move(c.errorCallback), c.header.storeId, {}};
            runError(refused, CallFailure::connectionLost, connectionLostText, this);
            return false;
        }
        const std::string uuidText = uuid{calls_->instance, n}.str();
        const auto deadline = c.replyDeadline == std::chrono::steady_clock::time_point::max()
                                  ? std::chrono::steady_clock::now() + settings_.defaultReplyTimeout
                                  : c.replyDeadline;
        {
            std::lock_guard lock(pendingMutex_);
            if (auto old = responseCallbacks.find(uuidText); old != responseCallbacks.end()) {
                expiries_.erase(old->second.expiry);
                responseCallbacks.erase(old);
                --pending_;
            }
            auto expiry = expiries_.emplace(deadline, uuidText);
            responseCallbacks.emplace(uuidText, PendingReply{std::move(c.replyCallback), std::move(c.errorCallback),
                                                             c.header.storeId, expiry,
                                                             c.header.command != StoreCommand::report});
            ++pending_;
        }
        appendArgsToBuffer(c.buffer, id_, uuidText);
    }
    return true;
}

void Dispatcher::noteObserved(const messages::Call& c)
{
    if (c.header.command != StoreCommand::report) return;
    std::lock_guard lock(observedMutex_);
    observed_.insert(c.header.storeId);
}

std::optional<Dispatcher::PendingReply> Dispatcher::takePending(const std::string& uuidText)
{
    std::lock_guard lock(pendingMutex_);
    auto it = responseCallbacks.find(uuidText);
    if (it == responseCallbacks.end()) return std::nullopt;
    std::optional<PendingReply> entry(std::move(it->second));
    expiries_.erase(entry->expiry);
    responseCallbacks.erase(it);
    --pending_;
    return entry;
}

void Dispatcher::runError(PendingReply& entry, CallFailure kind, const std::string& text, Dispatcher* self)
{
    if (!entry.onError) return;
    try {
        entry.onError(kind, text);
    } catch (const std::exception& e) {
        self->itemFailed(e.what());
    } catch (...) {
        self->itemFailed("unknown exception in an error callback");
    }
}

void Dispatcher::runAfter(std::chrono::steady_clock::time_point when, std::function<void()> callback)
{
    {
        std::lock_guard lock(pendingMutex_);
        timers_.emplace(when, std::move(callback));
        ++timerCount_;
    }
    // Asleep with nothing pending, the thread would look again only after its idle wait.
    if (input_) input_->interrupt();
}

std::size_t Dispatcher::failPendingCalls(std::uint64_t storeId, const std::string& text)
{
    std::vector<PendingReply> ended;
    {
        std::lock_guard lock(pendingMutex_);
        for (auto it = responseCallbacks.begin(); it != responseCallbacks.end();) {
            if (it->second.storeId != storeId) {
                ++it;
                continue;
            }
            expiries_.erase(it->second.expiry);
            ended.push_back(std::move(it->second));
            it = responseCallbacks.erase(it);
            --pending_;
        }
    }
    for (auto& entry : ended) runError(entry, CallFailure::ended, text, this);
    return ended.size();
}

void Dispatcher::connectionLost(const std::string& why)
{
    const bool first = !connectionLost_.exchange(true);
    // What is queued now was meant for the server as it was: let go before the connection counts as back.
    restoreAfter_ = handled_.load(std::memory_order_relaxed) + channel.sizeApprox();
    restoreDue_ = false;
    std::vector<PendingReply> ended;
    {
        std::lock_guard lock(pendingMutex_);
        for (auto it = responseCallbacks.begin(); it != responseCallbacks.end();) {
            if (it->second.storeId == id_) {
                ++it;
                continue;
            }
            expiries_.erase(it->second.expiry);
            ended.push_back(std::move(it->second));
            it = responseCallbacks.erase(it);
            --pending_;
        }
    }
    if (first) {
        std::lock_guard lock(lossMutex_);
        const auto failed = static_cast<std::size_t>(
            std::count_if(ended.begin(), ended.end(), [](const PendingReply& entry) { return entry.callersCall; }));
        lossReport_ = LossReport{why, failed, handled_.load(std::memory_order_relaxed) + channel.sizeApprox()};
        lossReportDue_.store(true);
    }
    // The callback first: a caller woken by the failure then finds its mirrors closed too. Whatever
    // was found before now (a sender that found its mirror open before the callback closed it) holds
    // an epoch before the loss's, and is not sent.
    if (first) {
        lostAt_.store(newEpoch(), std::memory_order_release);
        std::shared_ptr<const std::function<void()>> callback;
        {
            std::lock_guard lock(commandMutex_);
            callback = onConnectionLost_;
        }
        if (callback) (*callback)();
    }
    for (auto& entry : ended) runError(entry, CallFailure::connectionLost, connectionLostText, this);
    reportLoss(false);
}

void Dispatcher::reportLoss(bool now)
{
    if (!lossReportDue_.load()) return;
    LossReport report;
    {
        std::lock_guard lock(lossMutex_);
        if (!lossReport_ || (!now && handled_.load(std::memory_order_relaxed) < lossReport_->dueAfter)) return;
        report = std::move(*lossReport_);
        lossReport_.reset();
        lossReportDue_.store(false);
    }
    bool unannounced = false;
    {
        std::lock_guard lock(observedMutex_);
        for (const std::uint64_t observed : observed_) unannounced = unannounced || observed != id_;
    }
    const auto node = static_cast<unsigned long long>(id_);
    if (report.failedCalls > 0 || unannounced)
        logger().warn("node %llu: %s; %zu waiting calls failed%s", node, report.why.c_str(), report.failedCalls,
                      unannounced ? "; an observed store closed without notice" : "");
    else
        logger().info("node %llu: %s; 0 waiting calls failed", node, report.why.c_str());
}

void Dispatcher::noteStoreClosed(std::stringstream& notice)
{
    const auto start = notice.tellg();
    try {
        const std::uint64_t closed = readStoreClosed(notice);
        std::lock_guard lock(observedMutex_);
        observed_.erase(closed);
    } catch (const std::exception& e) {
        peerLines_.unreadableNotice.warn(logger(), "store-closed notice unreadable: %s", bounded(e.what()).c_str());
    }
    // The notice's callback reads it again.
    notice.clear();
    notice.seekg(start);
}

std::vector<std::uint64_t> Dispatcher::observedStores() const
{
    std::lock_guard lock(observedMutex_);
    return std::vector<std::uint64_t>(observed_.begin(), observed_.end());
}

void Dispatcher::stopObserving(std::uint64_t storeId)
{
    {
        std::lock_guard lock(observedMutex_);
        observed_.erase(storeId);
    }
    channel.push(messages::Message(std::in_place_type<messages::Set>, makeUnobserve(storeId, id_)));
}

void Dispatcher::connectionRestored()
{
    if (!connectionLost_.load()) return;
    // The loss and the new connection may be learned at once (this thread was held up): what was
    // queued before the loss is let go first, as meant for the server that went, never handed to
    // the one now there, which may be another.
    if (handled_.load(std::memory_order_relaxed) < restoreAfter_) {
        restoreDue_ = true;
        return;
    }
    restoreDue_ = false;
    // First: a caller that finds the connection back then finds what the callback set up
    // (a mirror whose content is asked for again) too.
    std::shared_ptr<const std::function<void()>> callback;
    {
        std::lock_guard lock(commandMutex_);
        callback = onConnectionRestored_;
    }
    if (callback) (*callback)();
    connectionLost_.store(false);
    logger().info("node %llu: the connection to the server is back", static_cast<unsigned long long>(id_));
}

void Dispatcher::dispatchCall(messages::Call&& c)
{
    if (c.header.storeId != id_) {
        noteObserved(c);
        forwardToStore(std::move(c));
        return;
    }
    if (c.header.command == StoreCommand::report) {
        report(std::move(c));
        return;
    }
    deliver(ElementWorkers::Job{c.header, std::move(c.buffer), true});
}

void Dispatcher::answerError(std::uint64_t caller, const std::string& uuidText, const std::string& text,
                             bool boardSilent)
{
    channel.push(messages::Message(std::in_place_type<messages::Response>,
                                   makeErrorResponse(caller, uuidText, text, boardSilent)));
}

void Dispatcher::report(messages::Call&& c)
{
    ByteInputStream in(c.buffer);
    auto [caller, uuidText] = messages::deserializeDestinationAndUUID(in);
    if (caller != id_) {
        // Only a node that takes this node's messages observes, and is answered: a forged
        // request under a made-up id adds nobody. A node whose subscription is still on its
        // way asks again (its answer would be lost too).
        if (!forwarder.reaches(caller)) {
            peerLines_.unanswered.debug(logger(),
                                        "content request from node %llu, which is not connected, left unanswered",
                                        static_cast<unsigned long long>(caller));
            return;
        }
        store->addObserverNode(caller);
    }
    auto content = store->report();
    channel.push(messages::Message(std::in_place_type<messages::Response>,
                                   makeResponse(caller, serializeToBuffer(uuidText, content))));
}

void Dispatcher::response(messages::Response&& r)
{
    if (r.destination != id_) {
        const auto destination = r.destination;
        forward(destination, messages::Message(std::in_place_type<messages::Response>, std::move(r)));
        return;
    }
    auto [uuidText, stream] = splitUUIDAndResponse(r.buffer);
    if (!uuidText.empty()) {
        if (auto taken = takePending(uuidText)) {
            PendingReply& entry = *taken;
            if (r.command == StoreCommand::error) {
                const auto text = deserializeElement<std::string>(stream);
                const CallFailure kind = saysBoardSilent(stream) ? CallFailure::boardSilent : CallFailure::answered;
                if (entry.onError) entry.onError(kind, text);
                else
                    peerLines_.answerFailed.warn(logger(), "call %s failed: %s", bounded(uuidText).c_str(),
                                                 bounded(text).c_str());
            } else if (entry.onReply) {
                entry.onReply(stream);
            }
            return;
        }
    }
    const auto command = static_cast<std::uint32_t>(r.command);
    if (!isStoreCommand(command)) {
        peerLines_.unknownCommand.warn(logger(), "answer with unknown command %u dropped", command);
        return;
    }
    if (r.command == StoreCommand::storeClosed) noteStoreClosed(stream);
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
        peerLines_.unawaited.info(logger(), "error answer for call %s, which is no longer awaited: %s",
                                  bounded(uuidText).c_str(), bounded(text).c_str());
    } else {
        peerLines_.unmatched.debug(logger(), "answer %s (%s) matches no call and no callback",
                                   bounded(uuidText).c_str(), std::string(storeCommandName(r.command)).c_str());
    }
}

bool Dispatcher::sendDirectly(messages::Message& message)
{
    auto* c = std::get_if<messages::Call>(&message);
    auto* s = std::get_if<messages::Set>(&message);
    if (!c && !s) return false;
    const std::uint64_t storeId = c ? c->header.storeId : s->header.storeId;
    if (storeId == id_) return false;
    try {
        // Acquire: a connection back again comes with the count of the loss before it.
        if (connectionLost_.load(std::memory_order_acquire) || stampedBefore(message)) {
            // Failed or dropped at once, as on the dispatcher thread.
            if (c) call(std::move(*c));
            else dispatch(std::move(*s));
            return true;
        }
        if (c) {
            if (!numberAndFile(*c)) return true;
            noteObserved(*c);
            c->header.routeId = storeId;
        } else {
            s->header.routeId = storeId;
        }
        // The pushing thread may hold the interpreter lock: it never waits for room, nor takes in
        // news of the connection (that runs the loss's callbacks). What cannot go out at once, or
        // comes while such news waits unread, is queued for the dispatcher thread, numbered and
        // filed already (without callbacks it passes through unchanged).
        if ((input_ && input_->connectionNewsWaiting()) || !forwarder.forwardIfRoom(storeId, message))
            channel.push(std::move(message));
    } catch (const std::exception& e) {
        itemFailed(e.what());
    } catch (...) {
        itemFailed("unknown exception");
    }
    return true;
}

void Dispatcher::afterTurn()
{
    // Within the turn, as subscriberLeft ran. One at a time while nothing else waits, and one in
    // every inputEvery turns whatever waits: every other message goes before them, the answers of
    // workers too (the channel takes a thread's values in its order, not the threads' in theirs).
    if (!leftCalls_.empty() && (channel.sizeApprox() == 0 || ++leftCallTurns_ >= inputEvery)) {
        leftCallTurns_ = 0;
        answerLeftCall();
    }
    // Within the turn, as from the input: what the callback pushes goes out after it.
    if (restoreDue_ && handled_.load(std::memory_order_relaxed) >= restoreAfter_) connectionRestored();
    if (turnHeld_) {
        turnHeld_ = false;
        input_->leaveTurn();
    }
    reportLoss(false);
    if (pending_.load(std::memory_order_relaxed) == 0 && timerCount_.load(std::memory_order_relaxed) == 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < nextSweep_) return;
    nextSweep_ = now + sweepInterval;
    expireReplies(now);
    runTimers(now);
}

void Dispatcher::runTimers(std::chrono::steady_clock::time_point now)
{
    std::vector<std::function<void()>> due;
    {
        std::lock_guard lock(pendingMutex_);
        while (!timers_.empty() && timers_.begin()->first <= now) {
            due.push_back(std::move(timers_.begin()->second));
            timers_.erase(timers_.begin());
            --timerCount_;
        }
    }
    for (auto& callback : due) {
        try {
            callback();
        } catch (const std::exception& e) {
            itemFailed(e.what());
        } catch (...) {
            itemFailed("unknown exception in a timer's callback");
        }
    }
}

void Dispatcher::expireReplies(std::chrono::steady_clock::time_point now)
{
    std::vector<PendingReply> expired;
    {
        std::lock_guard lock(pendingMutex_);
        while (!expiries_.empty() && expiries_.begin()->first <= now) {
            auto it = responseCallbacks.find(expiries_.begin()->second);
            expiries_.erase(expiries_.begin());
            if (it == responseCallbacks.end()) continue;
            expired.push_back(std::move(it->second));
            responseCallbacks.erase(it);
            --pending_;
        }
    }
    for (auto& entry : expired) runError(entry, CallFailure::timedOut, rpcTimeoutText, this);
}

} // namespace kestrum
