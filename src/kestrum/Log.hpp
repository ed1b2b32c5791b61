#pragma once
// Class loggers: one log4cpp category per class, named by its qualified name
// ("kestrum::Dispatcher"). Include only in source files.
#include <string>
#include <string_view>

#include <log4cpp/Category.hh>

namespace kestrum {

// The category of a class. When the program configured no appender, warnings and
// errors go to standard error.
log4cpp::Category& classLogger(const std::string& qualifiedClassName);

// Text from a peer or a device as one log line: control characters and backslashes
// escaped (\n, \t, \\, \xNN), so that it can neither break the line nor forge another.
std::string printable(std::string_view text);

} // namespace kestrum
