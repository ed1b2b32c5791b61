/*
 * Packs a path of accessor hops and a final command into a single call, and reads the payloads of
 * two notices.
 */
#include "kestrum/RemoteCall.hpp"

namespace kestrum {

messages::Call makeNestedCall(const StoreRef& ref, const std::vector<Hop>& path, StoreCommand command,
                              std::uint64_t index, const Buffer& payload)
{
    if (path.empty()) throw std::invalid_argument("a nested call needs at least one hop");
    messages::Call call;
    // The first hop travels in the call's own header, so the loop starts at 1. Hops 3 and 5 with a
    // get of member 2 give header 3, then a buffer of args 3, header 5, args 5, header get 2,
    // payload.
    call.header = messages::Header{ref.storeId, ref.storeId, ref.objId, StoreCommand::internal, path.front().row};
    call.buffer = path.front().args;
    for (std::size_t i = 1; i < path.size(); ++i) {
        appendArgsToBuffer(call.buffer,
                           messages::Header{ref.storeId, ref.storeId, ref.objId, StoreCommand::internal, path[i].row});
        call.buffer.insert(call.buffer.end(), path[i].args.begin(), path[i].args.end());
    }
    appendArgsToBuffer(call.buffer, messages::Header{ref.storeId, ref.storeId, ref.objId, command, index});
    call.buffer.insert(call.buffer.end(), payload.begin(), payload.end());
    return call;
}

std::vector<ElementDescription> readContentUpdate(std::stringstream& stream)
{
    return deserializeElement<std::vector<ElementDescription>>(stream);
}

std::uint64_t readStoreClosed(std::stringstream& stream) { return deserializeElement<std::uint64_t>(stream); }

} // namespace kestrum
