#include "kestrum/Log.hpp"

#include <iostream>
#include <mutex>

#include <log4cpp/OstreamAppender.hh>
#include <log4cpp/PatternLayout.hh>
#include <log4cpp/Priority.hh>

namespace kestrum {

namespace {
void installDefaultAppender()
{
    log4cpp::Category& root = log4cpp::Category::getRoot();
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
    static std::once_flag once;
    std::call_once(once, installDefaultAppender);
    return log4cpp::Category::getInstance(qualifiedClassName);
}

std::string printable(std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        } else out += c;
    }
    return out;
}

} // namespace kestrum
