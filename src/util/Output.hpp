#pragma once
// The system's own lines of output (notices and progress on standard output or error):
// each is made whole first and handed to its stream in one write, then flushed, so that a
// line another thread prints never lands inside it.
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

namespace util {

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
