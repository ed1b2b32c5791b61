#pragma once
// Text that came from a peer or a device, as it may go into a log line or into an error
// answered to a caller: escaped, and bounded however long the text is.
#include <cstddef>
#include <string>
#include <string_view>

namespace kestrum {

// Text from a peer or a device as one log line: control characters and backslashes
// escaped (\n, \t, \\, \xNN), so that it can neither break the line nor forge another.
std::string printable(std::string_view text);

// At most this many bytes of a peer's text go into a log line or an error text.
inline constexpr std::size_t peerTextShown = 200;

// Text from a peer for a log line or an error text, however long it is: printable() of
// its first 200 bytes and, when there is more, "..." and the whole text's length, as in
// "/tmp/aaaa... (31457280 bytes)". A shorter text is printable() of it.
std::string bounded(std::string_view text);

} // namespace kestrum
