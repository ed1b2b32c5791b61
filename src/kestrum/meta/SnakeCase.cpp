/*
 * Turns identifiers into snake_case and replaces whole names inside type texts. A regular
 * expression cuts an identifier into words and underscore runs, which are joined and then
 * lowercased.
 */
#include "kestrum/meta/SnakeCase.hpp"
#include "kestrum/meta/Meta.hpp"

#include <cctype>
#include <regex>

namespace kestrum {

std::string snakeCase(const std::string& text)
{
    // Built once, on the first call. For "getNEvents" the lookahead stops the capital run before
    // "Ev", giving "get", "N", "Events" and so "get_n_events". Characters that no alternative
    // matches are skipped.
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
            // The word before has already added a separator; dropping it keeps "a_b" from becoming
            // "a__b".
            if (!result.empty()) result.pop_back();
            result += match;
        } else {
            result += match;
            // The iterator has already advanced, so the last word gets no trailing underscore.
            if (it != end) result += '_';
        }
    }
    // The cast matters: tolower is undefined for negative char values.
    for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

namespace {
bool partOfName(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':'; }
} // namespace

void replaceWholeNames(std::string& text, std::string_view name, std::string_view replacement)
{
    // An empty name is found at every position, so the loop might never advance.
    if (name.empty()) return;
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
        const std::size_t end = at + name.size();
        if ((at > 0 && partOfName(text[at - 1])) || (end < text.size() && partOfName(text[end]))) {
            at = end;
            continue;
        }
        // The compiler writes "> >" where a closing bracket follows another; a name that no
        // longer ends in one is followed by ">" alone, as it would have been written.
        const bool spacedClose = name.back() == '>' && (replacement.empty() || replacement.back() != '>') &&
                                 text.compare(end, 2, " >") == 0;
        // With "A<B>" replaced by "C", "vector<A<B> >" becomes "vector<C>".
        text.replace(at, name.size() + (spacedClose ? 1 : 0), replacement);
        // Resuming behind the replacement keeps a replacement that contains the name from being
        // replaced again.
        at += replacement.size();
    }
}

std::string templateInstanceName(const std::string& prefix, const std::string& argument)
{
    return prefix + "_" + snakeCase(argument);
}

} // namespace kestrum
