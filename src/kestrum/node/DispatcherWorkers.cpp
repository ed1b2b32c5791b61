// The dispatcher's side of its element workers: which messages go to them, what is answered
// for a message past their bounds or of a caller that left, and how a job runs there.
#include "kestrum/node/Dispatcher.hpp"

#include <string>
#include <utility>
#include <vector>

#include "kestrum/node/Invoker.hpp"
#include "kestrum/base/Log.hpp"
#include "kestrum/wire/MessageSerialization.hpp"
#include "kestrum/node/RemoteCall.hpp"
#include "kestrum/node/Store.hpp"

namespace kestrum {

namespace {
// The dispatcher's category, under a name of its own beside Dispatcher.cpp's.
log4cpp::Category& workersLogger()
{
    static log4cpp::Category& category = classLogger("kestrum::Dispatcher");
    return category;
}

std::string sizeText(std::size_t bytes)
{
    if (bytes != 0 && bytes % (std::size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}
} // namespace

std::shared_ptr<Storable> Dispatcher::elementFor(const ElementWorkers::Job& job)
{
    try {
        return store->acquire(job.header.objId);
    } catch (const std::exception& e) {
        jobFailed(job, e);
        return nullptr;
    }
}

void Dispatcher::deliver(ElementWorkers::Job&& job)
{
    // Behind the element's work on a worker, if it has some: its messages keep their order.
    if (workers_.anyBusy()) {
        if (job.call) {
            if (const auto trailer = findCallerTrailer(job.buffer)) job.caller = trailer->caller;
            // Nobody would take its answer: it is not queued to run for nobody.
            if (callerGone(job.caller) && workers_.hasWork(job.header.objId)) {
                callerLeft(leftCallOf(job));
                return;
            }
        }
        const auto handed = workers_.queueIfBusy(job);
        if (handed == ElementWorkers::Handed::taken) return;
        if (handed != ElementWorkers::Handed::noWork) {
            refuseJob(job, handed);
            return;
        }
    }
    std::shared_ptr<Storable> element = elementFor(job);
    if (!element) return;
    if (element->waits(job.header, job.buffer)) {
        element.reset();
        const auto handed = workers_.start(job);
        if (handed != ElementWorkers::Handed::taken) refuseJob(job, handed);
        return;
    }
    runJob(job, *element);
}

bool Dispatcher::callerGone(std::uint64_t caller) const
{
    return caller != messages::noId && caller != id_ && !forwarder.reaches(caller);
}

std::string Dispatcher::elementText(std::uint64_t objId) const
{
    std::string element = "object " + std::to_string(objId) + " of node " + std::to_string(id_);
    try {
        element = "\"" + bounded(store->acquire(objId)->getHeldName()) + "\" (" + element + ")";
    } catch (const std::exception&) {
    }
    return element;
}

std::string Dispatcher::refusalText(const ElementWorkers::Job& job, ElementWorkers::Handed why) const
{
    using Handed = ElementWorkers::Handed;
    const auto& limits = workers_.limits();
    const std::string node = std::to_string(id_);
    const std::string element = elementText(job.header.objId);
    const std::string refused = job.call ? "Call refused: " : "Write refused: ";
    switch (why) {
    case Handed::queueFull:
        return refused + element + " has " + std::to_string(limits.maxQueuedJobs) +
               " calls waiting their turn already, the most one element queues once its board has stopped answering";
    case Handed::bytesFull:
        return refused + "with it the calls waiting their turn on " + element + " would hold more than " +
               sizeText(limits.maxQueuedBytes) + ", the most one element queues";
    case Handed::nodeBytesFull:
        return refused + "with it the calls waiting their turn on node " + node + " would hold more than " +
               sizeText(limits.maxTotalQueuedBytes) + ", the most a node queues";
    case Handed::tooManyBusy:
        return refused + std::to_string(limits.maxBusyElements) + " elements of node " + node +
               " have calls running that may wait, the most it runs at once";
    case Handed::noThread: return refused + "no thread could be made to run it on " + element;
    default: return refused;
    }
}

void Dispatcher::refuseJob(const ElementWorkers::Job& job, ElementWorkers::Handed why)
{
    const std::string text = refusalText(job, why);
    const auto trailer = job.call ? findCallerTrailer(job.buffer) : std::nullopt;
    // A write is never answered: what a client reads of it is this count (and the log).
    if (!job.call) refusedWrites_.fetch_add(1, std::memory_order_relaxed);
    peerLines_.overBound.warn(workersLogger(), "%s (%s)", text.c_str(),
                              trailer ? ("from node " + std::to_string(trailer->caller)).c_str() : "dropped");
    // Refused for the count: its element's board stays silent.
    if (trailer) answerError(trailer->caller, trailer->uuid, text, why == ElementWorkers::Handed::queueFull);
}

void Dispatcher::refuseJobOnWorker(const ElementWorkers::Job& job, ElementWorkers::Handed why) noexcept
{
    try {
        refuseJob(job, why);
    } catch (const std::exception& e) {
        itemFailed(e.what());
    } catch (...) {
        itemFailed("unknown exception refusing a queued call");
    }
}

Dispatcher::LeftCall Dispatcher::leftCallOf(const ElementWorkers::Job& job)
{
    LeftCall call{job.header.objId, job.caller, 0, {}};
    if (auto trailer = findCallerTrailer(job.buffer)) {
        call.answerTo = trailer->caller;
        call.uuid = std::move(trailer->uuid);
    }
    return call;
}

void Dispatcher::callerLeft(const LeftCall& call)
{
    const std::string text = "Call not run: its caller, node " + std::to_string(call.caller) +
                             ", left while it waited its turn on " + elementText(call.objId);
    peerLines_.callerGone.info(workersLogger(), "%s", text.c_str());
    if (!call.uuid.empty()) answerError(call.answerTo, call.uuid, text);
}

void Dispatcher::runJob(ElementWorkers::Job& job, Storable& element)
{
    try {
        element.receiveMsg(job.header, job.buffer);
    } catch (const std::exception& e) {
        jobFailed(job, e);
    }
}

void Dispatcher::runJobOnWorker(ElementWorkers::Job& job) noexcept
{
    try {
        // Looked up again: the element may have been erased while the job waited its turn.
        if (std::shared_ptr<Storable> element = elementFor(job)) runJob(job, *element);
    } catch (const std::exception& e) {
        itemFailed(e.what());
    } catch (...) {
        itemFailed("unknown exception on a worker thread");
    }
}

void Dispatcher::jobFailed(const ElementWorkers::Job& job, const std::exception& error)
{
    if (!job.call) {
        itemFailed(error.what());
        return;
    }
    if (const auto* invocation = dynamic_cast<const InvocationError*>(&error)) {
        peerLines_.callFailed.info(workersLogger(), "call %s from node %llu failed: %s",
                                   bounded(invocation->uuid).c_str(),
                                   static_cast<unsigned long long>(invocation->caller),
                                   bounded(invocation->what()).c_str());
        answerError(invocation->caller, invocation->uuid, invocation->what(), ElementWorkers::jobFindsSilence());
        return;
    }
    const auto trailer = findCallerTrailer(job.buffer);
    peerLines_.refused.warn(workersLogger(), "call to object %llu of node %llu refused: %s",
                            static_cast<unsigned long long>(job.header.objId), static_cast<unsigned long long>(id_),
                            bounded(error.what()).c_str());
    if (trailer) answerError(trailer->caller, trailer->uuid, error.what(), ElementWorkers::jobFindsSilence());
}

void Dispatcher::subscriberLeft(std::uint64_t nodeId)
{
    // A node of that id (a new process, or the same one whose connection was made again) has
    // subscribed meanwhile: it may have asked for the content already, and its calls may be
    // queued too (the uuids tell them apart).
    if (forwarder.reaches(nodeId)) return;
    if (store->removeObserverNode(nodeId))
        workersLogger().info("node %llu went away: it observes store %llu no more",
                             static_cast<unsigned long long>(nodeId), static_cast<unsigned long long>(id_));
    // Its calls still queued would run for nobody. What their answers need is kept and their
    // payloads let go now; they are answered one at a time between other messages (afterTurn):
    // tens of thousands answered at once would put every other client's message behind them.
    std::size_t bytes = 0;
    {
        auto taken = workers_.takeQueuedCallsOf(nodeId);
        for (auto& job : taken) {
            if (heldInHeap(job.buffer)) bytes += job.buffer.size();
            leftCalls_.push_back(leftCallOf(job));
            letGoOfPayload(job.buffer);
        }
    }
    // Off this thread: on a large heap it takes a while, and every other client waits meanwhile.
    if (bytes >= giveBackAfterBytes) workers_.giveBackSoon();
}

void Dispatcher::answerLeftCall() noexcept
{
    const LeftCall call = std::move(leftCalls_.front());
    leftCalls_.pop_front();
    try {
        callerLeft(call);
    } catch (const std::exception& e) {
        itemFailed(e.what());
    } catch (...) {
        itemFailed("unknown exception answering a call whose caller left");
    }
}

} // namespace kestrum
