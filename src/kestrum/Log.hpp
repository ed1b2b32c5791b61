#pragma once
// Class loggers: one log4cpp category per class, named by its qualified name
// ("kestrum::Dispatcher"). Include only in source files.
#include <cstddef>
#include <string>
#include <string_view>

#include <log4cpp/Category.hh>

#include "kestrum/LineLimit.hpp"

namespace kestrum {

// The category of a class. When the program configured no appender, warnings and
// errors go to standard error.
log4cpp::Category& classLogger(const std::string& qualifiedClassName);

// Text from a peer or a device as one log line: control characters and backslashes
// escaped (\n, \t, \\, \xNN), so that it can neither break the line nor forge another.
std::string printable(std::string_view text);

// At most this many bytes of a peer's text go into a log line.
inline constexpr std::size_t peerTextShown = 200;

// Text from a peer for a log line, however long it is: printable() of its first 200
// bytes and, when there is more, "..." and the whole text's length, as in
// "/tmp/aaaa... (31457280 bytes)". A shorter text is printable() of it.
std::string bounded(std::string_view text);

} // namespace kestrum
