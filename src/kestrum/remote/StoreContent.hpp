#pragma once
// Asks a node's store for the list of its elements; the asking node becomes an
// observer of that store (content updates, store closed).
#include <chrono>
#include <cstdint>
#include <optional>
#include <sstream>
#include <vector>

#include "kestrum/wire/Messages.hpp"
#include "kestrum/remote/Element.hpp"
#include "kestrum/remote/RPCFuture.hpp"

namespace kestrum {

// Pushes the request and returns at once; the future's deadline is the content-request
// deadline. Throws RemoteError when the channel's node is closed. Sent with an epoch, the request goes
// out only while no loss of the connection has come after it (remote::Element::send): its answer then
// tells what the server held in that epoch.
RPCFuture<std::vector<ElementDescription>> getStoreContent(const remote::ChannelHandle& channel,
                                                           std::uint64_t storeId, std::uint64_t epoch = 0);

// A store's content, and its identity where the store told it (StoreIdentity).
struct StoreContent {
    std::vector<ElementDescription> elements;
    std::optional<StoreIdentity> identity;
};

// The pending answer of a content request that asks for the store's identity too.
class StoreContentAnswer {
public:
    explicit StoreContentAnswer(std::chrono::steady_clock::duration timeout) : pending_(timeout) {}

    ReplyHandler handler() { return pending_.handler(); }
    // As RPCFuture::get; a store that does not tell its identity answers the content alone.
    StoreContent get();
    bool ready() const { return pending_.ready(); }
    bool waitUntil(std::chrono::steady_clock::time_point until) const { return pending_.waitUntil(until); }

private:
    PendingAnswer pending_;
};

// The content and identity that an answer's bytes hold (after the uuid); a short or malformed content
// throws the read error.
StoreContent readStoreContent(std::stringstream& answer);

// getStoreContent's request, asking for the store's identity too.
StoreContentAnswer askStoreContent(const remote::ChannelHandle& channel, std::uint64_t storeId,
                                   std::uint64_t epoch = 0);

} // namespace kestrum
