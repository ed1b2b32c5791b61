#pragma once
// When the calling thread's latest wait that runs a wait check (ScopedWaitCheck) began: the check
// can tell from it how long the wait it runs in has lasted. Set by each such wait as it begins.
#include <chrono>

namespace kestrum {

void waitBegins() noexcept;
std::chrono::steady_clock::time_point waitBegan() noexcept;

} // namespace kestrum
