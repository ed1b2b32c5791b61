#include "util/Output.hpp"

#include <atomic>
#include <iostream>

namespace util {

namespace {
std::ostream& stream()
{
    // Never destroyed: threads may print while the program's statics are torn down.
    static std::ostream* out = new std::ostream(std::cout.rdbuf());
    return *out;
}

// The stream routed to, if any.
std::atomic<std::ostream*> routedError{nullptr};
} // namespace

std::ostream& standardOutput() { return stream(); }

void routeStandardOutput(std::streambuf* buffer) { stream().rdbuf(buffer != nullptr ? buffer : std::cout.rdbuf()); }

std::ostream& standardError()
{
    std::ostream* const routed = routedError.load(std::memory_order_acquire);
    return routed != nullptr ? *routed : std::cerr;
}

void routeStandardError(std::streambuf* buffer)
{
    static std::ostream* const stream = new std::ostream(nullptr);
    if (buffer == nullptr) {
        routedError.store(nullptr, std::memory_order_release);
        return;
    }
    stream->rdbuf(buffer);
    routedError.store(stream, std::memory_order_release);
}

} // namespace util
