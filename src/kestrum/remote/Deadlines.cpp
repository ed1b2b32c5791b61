#include "kestrum/remote/Deadlines.hpp"

#include <atomic>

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
    memberReadMs = value.memberRead.count();
    methodCallMs = value.methodCall.count();
    contentRequestMs = value.contentRequest.count();
}

} // namespace kestrum::remote
