/*
 * Keeps the process-wide deadlines as separate atomic millisecond counts, which start from the
 * defaults of Deadlines. Each is loaded and stored on its own, so the three are not one snapshot.
 */
#include "kestrum/remote/Deadlines.hpp"

#include <atomic>
#include <stdexcept>

namespace kestrum::remote {

namespace {
using Rep = std::chrono::milliseconds::rep;
std::atomic<Rep> memberReadMs{Deadlines{}.memberRead.count()};
std::atomic<Rep> methodCallMs{Deadlines{}.methodCall.count()};
std::atomic<Rep> contentRequestMs{Deadlines{}.contentRequest.count()};
} // namespace

Deadlines deadlines()
{
    return Deadlines{std::chrono::milliseconds(memberReadMs.load()), std::chrono::milliseconds(methodCallMs.load()),
                     std::chrono::milliseconds(contentRequestMs.load())};
}

void setDeadlines(const Deadlines& value)
{
    using std::chrono::milliseconds;
    // All three are checked before the first store, so a refused value changes nothing. Zero is
    // accepted.
    if (value.memberRead < milliseconds(0) || value.methodCall < milliseconds(0) || value.contentRequest < milliseconds(0))
        throw std::invalid_argument("A remote deadline cannot be negative");
    memberReadMs = value.memberRead.count();
    methodCallMs = value.methodCall.count();
    contentRequestMs = value.contentRequest.count();
}

} // namespace kestrum::remote
