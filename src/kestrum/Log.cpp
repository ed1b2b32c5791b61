/*
 * Hands out log4cpp categories by name and limits how often a log site may write to them. The
 * first logger request installs a stderr appender if the root has none. The four printf-style
 * methods pass through logv, which asks admit for credit before anything is formatted. Credit and
 * the count of left-out lines are shared between threads under the mutex, while the logging itself
 * runs outside it.
 */
#include "kestrum/Log.hpp"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include <log4cpp/OstreamAppender.hh>
#include <log4cpp/PatternLayout.hh>
#include <log4cpp/Priority.hh>

namespace kestrum {

namespace {
void installDefaultAppender()
{
    log4cpp::Category& root = log4cpp::Category::getRoot();
    // Existing root appenders keep their setup, the root's priority included.
    if (!root.getAllAppenders().empty()) return;
    auto* appender = new log4cpp::OstreamAppender("kestrum-stderr", &std::cerr);
    auto* layout = new log4cpp::PatternLayout();
    layout->setConversionPattern("%d{%H:%M:%S,%l} %p %c: %m%n");
    appender->setLayout(layout);
    root.addAppender(appender); // the category owns the appender
    root.setPriority(log4cpp::Priority::WARN);
}
} // namespace

log4cpp::Category& classLogger(const std::string& qualifiedClassName)
{
    // Appenders are looked for once, so one added to the root after the first call joins the
    // default one.
    static std::once_flag once;
    std::call_once(once, installDefaultAppender);
    return log4cpp::Category::getInstance(qualifiedClassName);
}

bool LineLimit::admit(Clock::time_point now, std::uint64_t& leftOut)
{
    constexpr std::uint64_t line = 1'000'000;
    constexpr std::uint64_t full = std::uint64_t{burst} * line;
    std::lock_guard lock(mutex_);
    leftOut = 0;
    // At 5 lines a second each microsecond earns 5 credits: a 200 ms pause gives 1,000,000, one
    // line. Capping the pause at 4 s also keeps the multiplication from overflowing.
    if (started_ && now > last_) {
        // A full refill takes burst / perSecond seconds: longer pauses add nothing.
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now - last_).count();
        const auto pause = std::min<std::uint64_t>(static_cast<std::uint64_t>(micros), full / perSecond);
        credit_ = std::min(full, credit_ + pause * perSecond);
    }
    // Threads may arrive with times out of order; moving last_ back would credit the same interval
    // twice.
    if (!started_ || now > last_) last_ = now;
    started_ = true;
    if (credit_ < line) {
        ++leftOut_;
        return false;
    }
    credit_ -= line;
    leftOut = leftOut_;
    leftOut_ = 0;
    return true;
}

void LineLimit::logv(log4cpp::Category& category, int priority, const char* format, va_list arguments)
{
    // Checked before admit, so disabled priorities neither spend credit nor count as left out.
    if (!category.isPriorityEnabled(priority)) return;
    std::uint64_t leftOut = 0;
    if (!admit(Clock::now(), leftOut)) return;
    if (leftOut == 1) category.log(priority, "1 line like the next one was left out");
    else if (leftOut > 1)
        category.log(priority, "%llu lines like the next one were left out", static_cast<unsigned long long>(leftOut));
    category.logva(priority, format, arguments);
}

void LineLimit::warn(log4cpp::Category& category, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    logv(category, log4cpp::Priority::WARN, format, arguments);
    va_end(arguments);
}

void LineLimit::error(log4cpp::Category& category, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    logv(category, log4cpp::Priority::ERROR, format, arguments);
    va_end(arguments);
}

void LineLimit::info(log4cpp::Category& category, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    logv(category, log4cpp::Priority::INFO, format, arguments);
    va_end(arguments);
}

void LineLimit::debug(log4cpp::Category& category, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    logv(category, log4cpp::Priority::DEBUG, format, arguments);
    va_end(arguments);
}

} // namespace kestrum
