#pragma once
// Publishes batches of plain records as two frames: an 8-byte header value, then
// the records' raw memory image. No serialization step: the receiving side copies
// the bytes straight back into records of the same layout.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <zmq.hpp>

namespace kestrum {

template <class E>
class ZMQFastCollectionStreamer {
    static_assert(std::is_trivially_copyable_v<E>, "records travel as their memory image");

public:
    // Binds a PUB socket; throws zmq::error_t (the socket is closed again) when it cannot.
    ZMQFastCollectionStreamer(zmq::context_t& context, const std::string& endpoint)
        : context(&context), socket(context, ZMQ_PUB)
    {
        socket.bind(endpoint);
        // Unsent batches are worthless once the streamer goes.
        socket.set(zmq::sockopt::linger, 0);
    }

    // The endpoint as bound (with the port chosen for "*").
    std::string endpoint() const { return socket.get(zmq::sockopt::last_endpoint); }

    // Bytes of frame 2 as sent; 0 when nothing went out (null batch, or a send that
    // would block). Other send failures throw zmq::error_t.
    std::size_t send(const std::shared_ptr<std::vector<E>>& batch, std::uint64_t header)
    {
        if (!batch) return 0;
        zmq::message_t head(sizeof header);
        std::memcpy(head.data(), &header, sizeof header);
        if (!socket.send(head, zmq::send_flags::sndmore)) return 0;
        zmq::message_t body(batch->data(), batch->size() * sizeof(E));
        const auto sent = socket.send(body, zmq::send_flags::none);
        return sent ? *sent : 0;
    }

private:
    zmq::context_t* context;
    zmq::socket_t socket;
};

} // namespace kestrum
