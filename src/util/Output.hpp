#pragma once
// The system's own lines of output (notices and progress on standard output or error):
// each is made whole first and handed to its stream in one write, then flushed, so that a
// line another thread prints never lands inside it.
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>

namespace util {

// The stream the system's own lines of standard output go to: std::cout's, unless a program
// that runs the system routes them elsewhere (the Python module: to Python's sys.stdout, so
// that they keep their place among the program's own prints and follow its redirections).
std::ostream& standardOutput();
// Routes standardOutput() to the buffer given; nullptr routes it to std::cout's again.
void routeStandardOutput(std::streambuf* buffer);
// The same for the system's own lines of standard error: std::cerr, unless routed to a buffer
// (the Python module: to Python's sys.stderr); nullptr routes them to std::cerr again.
std::ostream& standardError();
void routeStandardError(std::streambuf* buffer);

inline void writeWhole(std::ostream& out, std::string_view text)
{
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
}

// The parts as `<<` would print them, in one write.
template <class... Parts>
void printWhole(std::ostream& out, const Parts&... parts)
{
    std::ostringstream text;
    (text << ... << parts);
    writeWhole(out, text.str());
}

} // namespace util
