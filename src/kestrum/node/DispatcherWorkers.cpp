#include "kestrum/node/DispatcherWorkers.hpp"

#include <string>
#include <utility>
#include <vector>

#include "kestrum/base/Log.hpp"
#include "kestrum/node/Invoker.hpp"
#include "kestrum/node/Store.hpp"
#include "kestrum/wire/MessageSerialization.hpp"

namespace kestrum {

namespace {
// The dispatcher's category: these lines are the dispatcher's.
log4cpp::Category& workersLogger()
{
    static log4cpp::Category& category = classLogger("kestrum::Dispatcher");
    return category;
}

// Calls of callers that left are answered one in every this many turns however busy the channel is.
constexpr unsigned leftCallEvery = 16;

std::string sizeText(std::size_t bytes)
{
    if (bytes != 0 && bytes % (std::size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}
} // namespace

DispatcherWorkers::DispatcherWorkers(Store& store, MessageChannel& channel, MessageForwarderInterface& forwarder,
                                     const WorkerLimits& limits, Failed failed)
    : store_(store), id_(store.id()), channel_(channel), forwarder_(forwarder), failed_(std::move(failed)),
      workers_([this](ElementWorkers::Job& job) { runJobOnWorker(job); }, limits,
               [this](ElementWorkers::Job& job, ElementWorkers::Handed why) { refuseJobOnWorker(job, why); })
{
}

void DispatcherWorkers::deliver(ElementWorkers::Job&& job)
{
    // Behind the element's work on a worker, if it has some: its messages keep their order.
    if (workers_.anyBusy()) {
        if (job.call) {
            if (const auto trailer = findCallerTrailer(job.buffer)) job.caller = trailer->caller;
            // Nobody would take its answer: it is not queued to run for nobody.
            if (callerGone(job.caller) && workers_.hasWork(job.header.objId)) {
                answerUnrun(leftCallOf(job));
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

void DispatcherWorkers::callerLeft(std::uint64_t caller)
{
    // What their answers need is kept and their payloads let go now; they are answered one at a
    // time between other messages: tens of thousands answered at once would put every other
    // client's message behind them.
    std::size_t bytes = 0;
    for (auto& job : workers_.takeQueuedCallsOf(caller)) {
        if (heldInHeap(job.buffer)) bytes += job.buffer.size();
        leftCalls_.push_back(leftCallOf(job));
        letGoOfPayload(job.buffer);
    }
    // Off this thread: on a large heap it takes a while, and every other client waits meanwhile.
    if (bytes >= giveBackAfterBytes) workers_.giveBackSoon();
}

void DispatcherWorkers::answerLeftCall(bool idle)
{
    // Every other message goes before them, the answers of workers too (the channel takes a
    // thread's values in its order, not the threads' in theirs).
    if (leftCalls_.empty() || (!idle && ++leftCallTurns_ < leftCallEvery)) return;
    leftCallTurns_ = 0;
    const LeftCall call = std::move(leftCalls_.front());
    leftCalls_.pop_front();
    try {
        answerUnrun(call);
    } catch (const std::exception& e) {
        failed_(e.what());
    } catch (...) {
        failed_("unknown exception answering a call whose caller left");
    }
}

DispatcherWorkers::LeftCall DispatcherWorkers::leftCallOf(const ElementWorkers::Job& job)
{
    LeftCall call{job.header.objId, job.caller, 0, {}};
    if (auto trailer = findCallerTrailer(job.buffer)) {
        call.answerTo = trailer->caller;
        call.uuid = std::move(trailer->uuid);
    }
    return call;
}

void DispatcherWorkers::answerUnrun(const LeftCall& call)
{
    const std::string text = "Call not run: its caller, node " + std::to_string(call.caller) +
                             ", left while it waited its turn on " + elementText(call.objId);
    peerLines_.callerGone.info(workersLogger(), "%s", text.c_str());
    if (!call.uuid.empty()) answerError(call.answerTo, call.uuid, text);
}

std::shared_ptr<Storable> DispatcherWorkers::elementFor(const ElementWorkers::Job& job)
{
    try {
        return store_.acquire(job.header.objId);
    } catch (const std::exception& e) {
        jobFailed(job, e);
        return nullptr;
    }
}

void DispatcherWorkers::runJob(ElementWorkers::Job& job, Storable& element)
{
    try {
        element.receiveMsg(job.header, job.buffer);
    } catch (const std::exception& e) {
        jobFailed(job, e);
    }
}

void DispatcherWorkers::runJobOnWorker(ElementWorkers::Job& job) noexcept
{
    try {
        // Looked up again: the element may have been erased while the job waited its turn.
        if (std::shared_ptr<Storable> element = elementFor(job)) runJob(job, *element);
    } catch (const std::exception& e) {
        failed_(e.what());
    } catch (...) {
        failed_("unknown exception on a worker thread");
    }
}

void DispatcherWorkers::jobFailed(const ElementWorkers::Job& job, const std::exception& error)
{
    if (!job.call) {
        failed_(error.what());
        return;
    }
    if (const auto* invocation = dynamic_cast<const InvocationError*>(&error)) {
        peerLines_.callFailed.info(workersLogger(), "call %s from node %llu failed: %s", bounded(invocation->uuid).c_str(),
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

void DispatcherWorkers::refuseJob(const ElementWorkers::Job& job, ElementWorkers::Handed why)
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

void DispatcherWorkers::refuseJobOnWorker(const ElementWorkers::Job& job, ElementWorkers::Handed why) noexcept
{
    try {
        refuseJob(job, why);
    } catch (const std::exception& e) {
        failed_(e.what());
    } catch (...) {
        failed_("unknown exception refusing a queued call");
    }
}

std::string DispatcherWorkers::refusalText(const ElementWorkers::Job& job, ElementWorkers::Handed why) const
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

bool DispatcherWorkers::callerGone(std::uint64_t caller) const
{
    return caller != messages::noId && caller != id_ && !forwarder_.reaches(caller);
}

std::string DispatcherWorkers::elementText(std::uint64_t objId) const
{
    std::string element = "object " + std::to_string(objId) + " of node " + std::to_string(id_);
    try {
        element = "\"" + bounded(store_.acquire(objId)->getHeldName()) + "\" (" + element + ")";
    } catch (const std::exception&) {
    }
    return element;
}

void DispatcherWorkers::answerError(std::uint64_t caller, const std::string& uuidText, const std::string& text,
                                    bool boardSilent)
{
    channel_.push(messages::Message(std::in_place_type<messages::Response>,
                                    makeErrorResponse(caller, uuidText, text, boardSilent)));
}

} // namespace kestrum
