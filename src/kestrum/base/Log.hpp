#pragma once
// Class loggers: one log4cpp category per class, named by its qualified name
// ("kestrum::Dispatcher"). Include only in source files.
#include <streambuf>
#include <string>

#include <log4cpp/Category.hh>

#include "kestrum/base/LineLimit.hpp"
#include "kestrum/base/PeerText.hpp"

namespace kestrum {

// The category of a class. When the program configured no appender, warnings and
// errors go to standard error (see routeLogLines).
log4cpp::Category& classLogger(const std::string& qualifiedClassName);

// Where the default appender writes its lines: std::cerr, unless a program that runs the system
// routes them to a buffer (the Python module: to Python's sys.stderr, so that they follow the
// program's own standard error, its redirections and a closed one included). nullptr routes them to
// std::cerr again. The buffer is written while log4cpp holds its categories' locks.
void routeLogLines(std::streambuf* buffer);

} // namespace kestrum
