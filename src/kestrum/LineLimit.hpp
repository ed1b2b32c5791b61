#pragma once
// The rate limit of a log site that a peer drives (a refused frame, a refused call, a
// dropped message): whatever a peer sends, such a site adds a bounded number of lines a
// second to the log. A class or an object holds one per site; the lines go out through
// its warn/error/info/debug, which take the format of log4cpp's.
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <mutex>

namespace log4cpp {
class Category;
}

namespace kestrum {

class LineLimit {
public:
    using Clock = std::chrono::steady_clock;
    // A burst of this many lines goes out at once; then this many a second.
    static constexpr unsigned burst = 20;
    static constexpr unsigned perSecond = 5;

    // Whether a line at `now` goes out. When it does and lines were left out since the
    // last one, `leftOut` is their count (and the count starts again); otherwise 0.
    bool admit(Clock::time_point now, std::uint64_t& leftOut);

    // The line, when the limit lets it through, preceded by "N lines like the next one
    // were left out" when some were. Nothing is formatted for a line left out, nor for
    // a priority the category does not log.
    void warn(log4cpp::Category& category, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void error(log4cpp::Category& category, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void info(log4cpp::Category& category, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void debug(log4cpp::Category& category, const char* format, ...) __attribute__((format(printf, 3, 4)));

private:
    void logv(log4cpp::Category& category, int priority, const char* format, va_list arguments);

    std::mutex mutex_;
    bool started_ = false;
    Clock::time_point last_{};
    // Lines that may go now, in millionths of a line: it refills by perSecond a second.
    std::uint64_t credit_ = std::uint64_t{burst} * 1'000'000;
    std::uint64_t leftOut_ = 0;
};

} // namespace kestrum
