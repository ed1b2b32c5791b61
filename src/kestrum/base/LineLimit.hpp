#pragma once
// The rate limit of a log site that a peer drives (a refused frame, a refused call, a
// dropped message): whatever a peer sends, such a site adds a bounded number of lines a
// second to the log. A class or an object holds one per site; the lines go out through
// its warn/error/info/debug, which take the format of log4cpp's.
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>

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

    // What a line let through ends with when lines were left out before it: "; N lines
    // like this one were left out before it" ("; 1 line like this one was ..."), or
    // nothing when none were.
    static std::string leftOutNote(std::uint64_t leftOut);

    // The line, when the limit lets it through, ending with its leftOutNote: the count
    // and the line it stands before are one line of the log, which no other thread's
    // line can come between. Nothing is formatted for a line left out, nor for a
    // priority the category does not log.
    void warn(log4cpp::Category& category, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void error(log4cpp::Category& category, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void info(log4cpp::Category& category, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void debug(log4cpp::Category& category, const char* format, ...) __attribute__((format(printf, 3, 4)));

private:
    void logv(log4cpp::Category& category, int priority, const char* format, va_list arguments);

    // What one line costs of the credit, and the most the credit holds.
    static constexpr Clock::duration linePeriod =
        std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / perSecond;
    static constexpr Clock::duration fullCredit = linePeriod * burst;

    std::mutex mutex_;
    bool started_ = false;
    Clock::time_point last_{};
    // The time the site has to spend on lines: every moment that passes adds to it, in
    // the clock's own ticks, so that no part of one is ever lost.
    Clock::duration credit_ = fullCredit;
    std::uint64_t leftOut_ = 0;
};

} // namespace kestrum
