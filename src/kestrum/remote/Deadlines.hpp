#pragma once
// How long a caller waits for an answer, per kind of request. Process-wide; tests
// shorten them to reach the timeout paths in milliseconds.
#include <chrono>

namespace kestrum::remote {

struct Deadlines {
    std::chrono::milliseconds memberRead{std::chrono::seconds(10)};
    std::chrono::milliseconds methodCall{std::chrono::minutes(60)};
    std::chrono::milliseconds contentRequest{std::chrono::seconds(1)};
};

// Safe from any thread; a change applies to requests made after it. Negative values
// are refused (std::invalid_argument).
Deadlines deadlines();
void setDeadlines(const Deadlines& value);

// Sets deadlines for a scope and puts the earlier ones back.
class ScopedDeadlines {
public:
    explicit ScopedDeadlines(const Deadlines& value) : previous_(deadlines()) { setDeadlines(value); }
    ~ScopedDeadlines() { setDeadlines(previous_); }
    ScopedDeadlines(const ScopedDeadlines&) = delete;
    ScopedDeadlines& operator=(const ScopedDeadlines&) = delete;

private:
    Deadlines previous_;
};

} // namespace kestrum::remote
