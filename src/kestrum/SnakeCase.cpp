/*
 * Turns names into snake_case: one regex cuts the words, which are joined by underscores and
 * lower-cased.
 */
#include "kestrum/SnakeCase.hpp"
#include "kestrum/Meta.hpp"

#include <cctype>
#include <regex>

namespace kestrum {

std::string snakeCase(const std::string& text)
{
    // "HTTPServer2" gives "HTTP" and "Server2": the lookahead hands the last capital to the next
    // word. Characters that no alternative matches, such as ':', are skipped.
    static const std::regex words(
        "((^[a-z0-9]+)|([0-9]+)|([A-Z]{1}[a-z0-9]+)|([A-Z0-9]+(?=([A-Z0-9][a-z0-9])|($)|([0-9])))|([a-z0-9]+)|(_+))",
        std::regex::ECMAScript | std::regex::optimize);
    std::string result;
    auto it = std::sregex_iterator(text.begin(), text.end(), words);
    const auto end = std::sregex_iterator();
    while (it != end) {
        const std::string match = it->str();
        ++it;
        if (match.front() == '_') {
            // Drops the joining underscore added after the last word, so that "a_b" stays as it
            // is.
            if (!result.empty()) result.pop_back();
            result += match;
        } else {
            result += match;
            if (it != end) result += '_';
        }
    }
    for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

std::string templateInstanceName(const std::string& prefix, const std::string& argument)
{
    // Only the argument is converted: "Foo" and "IntType" give "Foo_int_type".
    return prefix + "_" + snakeCase(argument);
}

} // namespace kestrum
