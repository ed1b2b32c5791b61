#pragma once
// Building calls to objects of other nodes and waiting for their answers.
//
//   messages::Call call = makeCall(ref, row, args...);
//   std::future<R> answer = expectReply<R>(call, deadline);
//   node.channel().push(std::move(call));
//   R result = waitForReply(answer, deadline);
//
// The dispatcher gives the call its uuid, keeps the callbacks until the answer
// comes, and forgets them at the deadline (completing the future with "RPC timeout!").
// An error answer completes the future with RemoteError carrying the server's text.
#include <chrono>
#include <cstdint>
#include <future>
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kestrum/MessageSerialization.hpp"
#include "kestrum/Messages.hpp"
#include "kestrum/StoreRef.hpp"

namespace kestrum {

// The serving node answered a call with an error (its text), or no answer came in time ("RPC timeout!").
class RemoteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Files a promise for the answer in the call: the reply callback reads an R (nothing for
// void), the error callback raises RemoteError. The call's deadline is set as well.
template <class R>
std::future<R> expectReply(messages::Call& call, std::chrono::steady_clock::time_point deadline)
{
    auto promise = std::make_shared<std::promise<R>>();
    call.replyCallback = [promise](std::stringstream& stream) {
        try {
            if constexpr (std::is_void_v<R>) promise->set_value();
            else promise->set_value(deserializeElement<R>(stream));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    };
    call.errorCallback = [promise](const std::string& text) {
        promise->set_exception(std::make_exception_ptr(RemoteError(text)));
    };
    call.replyDeadline = deadline;
    return promise->get_future();
}

// Waits for the answer; throws RemoteError("RPC timeout!") when none came by the deadline.
// For the first `spin` it looks without sleeping (yielding between looks): a quick answer
// is then taken without the cost of waking this thread.
template <class R>
R waitForReply(std::future<R>& answer, std::chrono::steady_clock::time_point deadline,
               std::chrono::microseconds spin = std::chrono::microseconds(1000))
{
    const auto spinUntil = std::min(deadline, std::chrono::steady_clock::now() + spin);
    while (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < spinUntil)
        std::this_thread::yield();
    // The dispatcher completes the future at the deadline; the margin covers its sweep.
    if (answer.wait_until(deadline + std::chrono::milliseconds(100)) != std::future_status::ready)
        throw RemoteError(rpcTimeoutText);
    return answer.get();
}

// call of function row `row` of the object `ref`, with its arguments.
template <class... Args>
messages::Call makeCall(const StoreRef& ref, std::uint64_t row, Args&&... args)
{
    messages::Call call;
    call.header = messages::Header{0, ref.storeId, ref.objId, StoreCommand::call, row};
    call.buffer = serializeToBuffer(std::forward<Args>(args)...);
    return call;
}

// get of member row `member` of the object `ref`.
inline messages::Call makeGet(const StoreRef& ref, std::uint64_t member)
{
    messages::Call call;
    call.header = messages::Header{0, ref.storeId, ref.objId, StoreCommand::get, member};
    return call;
}

// set of member row `member` of the object `ref`; never answered.
template <class V>
messages::Set makeSet(const StoreRef& ref, std::uint64_t member, const V& value)
{
    messages::Set set;
    set.header = messages::Header{0, ref.storeId, ref.objId, StoreCommand::set, member};
    set.buffer = serializeToBuffer(value);
    return set;
}

// Content request to a store; its caller becomes an observer of that store.
inline messages::Call makeReportCall(std::uint64_t storeId)
{
    messages::Call call;
    call.header = messages::Header{0, storeId, messages::noId, StoreCommand::report, 0};
    return call;
}

// One hop through an accessor row, with that accessor's arguments.
struct Hop {
    std::uint64_t row = 0;
    Buffer args;
};
template <class... Args>
Hop hop(std::uint64_t row, Args&&... args)
{
    return Hop{row, serializeToBuffer(std::forward<Args>(args)...)};
}

// Folds a path of hops and an innermost command (call, get or set, with its row or member
// index and payload) into one internal Call addressed to the stored object `ref`.
messages::Call makeNestedCall(const StoreRef& ref, const std::vector<Hop>& path, StoreCommand command,
                              std::uint64_t index, const Buffer& payload = {});

// Payloads of the two notices.
std::vector<ElementDescription> readContentUpdate(std::stringstream& stream);
std::uint64_t readStoreClosed(std::stringstream& stream);

} // namespace kestrum
