#pragma once
// Class loggers: one log4cpp category per class, named by its qualified name
// ("kestrum::Dispatcher"). Include only in source files.
#include <string>

#include <log4cpp/Category.hh>

#include "kestrum/LineLimit.hpp"
#include "kestrum/PeerText.hpp"

namespace kestrum {

// The category of a class. When the program configured no appender, warnings and
// errors go to standard error.
log4cpp::Category& classLogger(const std::string& qualifiedClassName);

} // namespace kestrum
