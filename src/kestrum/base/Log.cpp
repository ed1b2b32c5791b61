#include "kestrum/base/Log.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>

#include <log4cpp/OstreamAppender.hh>
#include <log4cpp/PatternLayout.hh>
#include <log4cpp/Priority.hh>

namespace kestrum {

namespace {
std::mutex routing;
// The default appender, once installed (none where the program configured its own), and the stream
// its lines are routed to (std::cerr where none is).
log4cpp::Appender* installed = nullptr;
std::ostream* routed = nullptr;

log4cpp::Appender* defaultAppender()
{
    auto* appender = new log4cpp::OstreamAppender("kestrum-stderr", routed != nullptr ? routed : &std::cerr);
    auto* layout = new log4cpp::PatternLayout();
    layout->setConversionPattern("%d{%H:%M:%S,%l} %p %c: %m%n");
    appender->setLayout(layout);
    return appender;
}

void installDefaultAppender()
{
    const std::lock_guard lock(routing);
    log4cpp::Category& root = log4cpp::Category::getRoot();
    if (!root.getAllAppenders().empty()) return;
    installed = defaultAppender();
    root.addAppender(installed); // the category owns the appender
    root.setPriority(log4cpp::Priority::WARN);
}

std::string formatted(const char* format, va_list arguments)
{
    va_list again;
    va_copy(again, arguments);
    const int size = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    if (size <= 0) return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    return text;
}
} // namespace

void routeLogLines(std::streambuf* buffer)
{
    const std::lock_guard lock(routing);
    // Never destroyed: threads may log while the program's statics are torn down.
    static std::ostream* const stream = new std::ostream(nullptr);
    stream->rdbuf(buffer);
    routed = buffer != nullptr ? stream : nullptr;
    if (installed == nullptr) return; // installed later, on the stream routed to
    // The appender of the stream routed to takes the place of the other (which the category deletes),
    // unless the program has set appenders of its own since.
    log4cpp::Category& root = log4cpp::Category::getRoot();
    if (root.getAppender("kestrum-stderr") != installed) {
        installed = nullptr;
        return;
    }
    log4cpp::Appender* const replacing = defaultAppender();
    root.removeAppender(installed);
    root.addAppender(replacing);
    installed = replacing;
}

log4cpp::Category& classLogger(const std::string& qualifiedClassName)
{
    static std::once_flag once;
    std::call_once(once, installDefaultAppender);
    return log4cpp::Category::getInstance(qualifiedClassName);
}

bool LineLimit::admit(Clock::time_point now, std::uint64_t& leftOut)
{
    std::lock_guard lock(mutex_);
    leftOut = 0;
    if (started_ && now > last_) {
        // A full refill takes burst / perSecond seconds: longer pauses add nothing.
        credit_ = std::min(fullCredit, credit_ + std::min(fullCredit, now - last_));
    }
    if (!started_ || now > last_) last_ = now;
    started_ = true;
    if (credit_ < linePeriod) {
        ++leftOut_;
        return false;
    }
    credit_ -= linePeriod;
    leftOut = leftOut_;
    leftOut_ = 0;
    return true;
}

std::string LineLimit::leftOutNote(std::uint64_t leftOut)
{
    if (leftOut == 0) return {};
    if (leftOut == 1) return "; 1 line like this one was left out before it";
    return "; " + std::to_string(leftOut) + " lines like this one were left out before it";
}

void LineLimit::logv(log4cpp::Category& category, int priority, const char* format, va_list arguments)
{
    if (!category.isPriorityEnabled(priority)) return;
    std::uint64_t leftOut = 0;
    if (!admit(Clock::now(), leftOut)) return;
    if (leftOut == 0) {
        category.logva(priority, format, arguments);
        return;
    }
    category.log(priority, formatted(format, arguments) + leftOutNote(leftOut));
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
