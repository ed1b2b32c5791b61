#pragma once
// The server-side entry of a served type, declared without its definition
// (kestrum/node/Invoker.hpp), so that type lists can declare its instances extern.
#include <cstddef>
#include <iosfwd>
#include <variant>

namespace iris {
template <class T>
class Channel;
}

namespace kestrum {
namespace messages {
struct Header;
struct Set;
struct Connect;
struct Call;
struct Response;
using Message = std::variant<Set, Connect, Call, Response>;
} // namespace messages

using MessageChannel = iris::Channel<messages::Message>;

namespace invoker {
// Applies one message (header and payload stream) to an object of a reflected type.
template <class T>
void apply(MessageChannel& channel, T& object, const messages::Header& header, std::istream& in,
           std::size_t depth = 0);
} // namespace invoker
} // namespace kestrum
