/*
 * Builds report calls for a store, ties each to a pending answer and pushes it to the channel
 * without waiting. One request yields the element list alone; the other also asks for the store's
 * identity, and its answer is decoded by readStoreContent.
 */
#include "kestrum/remote/StoreContent.hpp"

#include "kestrum/node/RemoteCall.hpp"
#include "kestrum/remote/Deadlines.hpp"

namespace kestrum {

RPCFuture<std::vector<ElementDescription>> getStoreContent(const remote::ChannelHandle& channel, std::uint64_t storeId,
                                                           std::uint64_t epoch)
{
    RPCFuture<std::vector<ElementDescription>> answer(remote::deadlines().contentRequest);
    messages::Call call = makeReportCall(storeId);
    // Has to precede the push, which moves the call and its callbacks away.
    answer.attachTo(call);
    call.epoch = epoch;
    remote::push(channel, messages::Message(std::in_place_type<messages::Call>, std::move(call)));
    return answer;
}

StoreContent StoreContentAnswer::get()
{
    auto bytes = pending_.take();
    return readStoreContent(bytes);
}

StoreContent readStoreContent(std::stringstream& answer)
{
    StoreContent content;
    content.elements = readAnswer<std::vector<ElementDescription>>(answer);
    // Read second because the identity follows the elements in the same stream; swapping the two
    // reads would misread both.
    content.identity = readStoreIdentity(answer, content.elements.size());
    return content;
}

StoreContentAnswer askStoreContent(const remote::ChannelHandle& channel, std::uint64_t storeId, std::uint64_t epoch)
{
    StoreContentAnswer answer(remote::deadlines().contentRequest);
    messages::Call call = makeReportCall(storeId, true);
    answer.handler().installIn(call);
    call.epoch = epoch;
    remote::push(channel, messages::Message(std::in_place_type<messages::Call>, std::move(call)));
    return answer;
}

} // namespace kestrum
