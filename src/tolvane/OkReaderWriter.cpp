/*
 * Logs the link template's errors and warnings, so that the template itself names no logging
 * library.
 */
#include "tolvane/OkReaderWriter.hpp"

#include "kestrum/base/Log.hpp"

namespace tolvane::detail {

namespace {
log4cpp::Category& logger() { return kestrum::classLogger("tolvane::OkReaderWriter"); }
} // namespace

// Through "%s", percent signs in the text stay literal.
void logOkLinkError(const std::string& text) { logger().error("%s", text.c_str()); }
void logOkLinkWarning(const std::string& text) { logger().warn("%s", text.c_str()); }

} // namespace tolvane::detail
