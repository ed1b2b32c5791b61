/*
 * Attaches itself to a category as an appender on construction, stores each event's priority and
 * message under a mutex, and detaches on destruction.
 */
#pragma once
// Collects what one log4cpp category logs while it lives, for tests of what is logged.
#include <mutex>
#include <string>
#include <vector>

#include <log4cpp/AppenderSkeleton.hh>
#include <log4cpp/Category.hh>
#include <log4cpp/Priority.hh>

namespace testsupport {

class LogCapture : public log4cpp::AppenderSkeleton {
public:
    explicit LogCapture(const std::string& category)
        : log4cpp::AppenderSkeleton("test-capture"), category_(log4cpp::Category::getInstance(category))
    {
        // Passing a reference leaves ownership here; log4cpp would delete an appender passed by
        // pointer. The members are already built, so events may arrive at once.
        category_.addAppender(*this);
    }
    ~LogCapture() override { category_.removeAppender(this); }

    struct Line {
        log4cpp::Priority::Value priority;
        std::string message;
    };
    std::vector<Line> lines() const
    {
        // Returns a copy taken under the lock, so a test can read it while other threads keep
        // logging.
        std::lock_guard lock(mutex_);
        return lines_;
    }

    void close() override {}
    bool requiresLayout() const override { return false; }
    void setLayout(log4cpp::Layout*) override {}

protected:
    void _append(const log4cpp::LoggingEvent& event) override
    {
        std::lock_guard lock(mutex_);
        lines_.push_back({event.priority, event.message});
    }

private:
    log4cpp::Category& category_;
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

} // namespace testsupport
