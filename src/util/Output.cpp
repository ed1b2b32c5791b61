#include "util/Output.hpp"

#include <iostream>

namespace util {

namespace {
std::ostream& stream()
{
    // Never destroyed: threads may print while the program's statics are torn down.
    static std::ostream* out = new std::ostream(std::cout.rdbuf());
    return *out;
}
} // namespace

std::ostream& standardOutput() { return stream(); }

void routeStandardOutput(std::streambuf* buffer) { stream().rdbuf(buffer != nullptr ? buffer : std::cout.rdbuf()); }

} // namespace util
