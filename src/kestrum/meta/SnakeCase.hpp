#pragma once
#include <string>

namespace kestrum {
// snake_case form of a reflected identifier ("getNEvents" -> "get_n_events").
std::string snakeCase(const std::string& text);
} // namespace kestrum
