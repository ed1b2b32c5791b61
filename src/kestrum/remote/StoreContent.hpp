#pragma once
// Asks a node's store for the list of its elements; the asking node becomes an
// observer of that store (content updates, store closed).
#include <cstdint>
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

} // namespace kestrum
