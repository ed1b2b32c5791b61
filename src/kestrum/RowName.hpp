#pragma once
// A row of a reflected function table named in a text that callers read ("The reset_all
// call to module 2 did not reach the board"): the name comes from the table, as Python
// calls the row, so that the text follows the row and a row renamed in its table makes
// every text that names it fail to compile instead of naming a call nobody can make.
// A base whose calls serve rows of the classes derived from it does not include their
// headers to name those rows: the derived class hands its row down, as an argument.
#include <cstddef>
#include <string>
#include <string_view>

#include "kestrum/Meta.hpp"

namespace kestrum {

class RowName;

namespace detail {
// Letters compared without case and without underscores: "writeConfig" names the row a
// table calls "write_config" as well as one it calls "writeConfig".
constexpr bool sameRowName(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    std::size_t i = 0, j = 0;
    for (;;) {
        while (i < a.size() && a[i] == '_') ++i;
        while (j < b.size() && b[j] == '_') ++j;
        if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
        if (lower(a[i++]) != lower(b[j++])) return false;
    }
}

// The name of the row of T's function table that `name` names; null for none, or for
// rows of names that differ only so (a row declared twice under one name is one).
template <class T>
consteval const char* rowNamed(std::string_view name)
{
    const char* found = nullptr;
    bool ambiguous = false;
    forEach(MetaFunctionHolder<T>::memberFuncs, [&](const auto& row) {
        if (!sameRowName(row.name, name)) return;
        if (found != nullptr && std::string_view(found) != row.name) ambiguous = true;
        found = row.name;
    });
    return ambiguous ? nullptr : found;
}

// Not constexpr: a rowOf that reaches it does not compile, and the compiler names it.
inline void theTableHasNoRowOfThisName() {}
} // namespace detail

class RowName {
public:
    // What Python calls the row: the snake_case form of its table name, as the bindings
    // make it. Made when a text needs it, never on a call's way.
    std::string text() const { return snakeCase(name_); }

private:
    constexpr explicit RowName(const char* name) : name_(name) {}
    template <class T, class... More>
    friend consteval RowName rowOf(std::string_view name);
    template <class T>
    friend consteval RowName rowOrCall(const char* name);

    const char* name_;
};

// The row that `name` names (detail::sameRowName) in the function table of T, and of
// each type of More, which must name it alike (code that several tables serve): a name
// that one of them lacks does not compile.
template <class T, class... More>
consteval RowName rowOf(std::string_view name)
{
    const char* found = detail::rowNamed<T>(name);
    const bool everywhere = found != nullptr && ((detail::rowNamed<More>(name) != nullptr) && ...);
    if (!everywhere) detail::theTableHasNoRowOfThisName();
    return RowName(found);
}

// For a call that T's table may not hold as a row (a template's function that one
// instance serves and another only calls itself): the row where the table holds it, and
// otherwise the name as given.
template <class T>
consteval RowName rowOrCall(const char* name)
{
    const char* found = detail::rowNamed<T>(name);
    return RowName(found != nullptr ? found : name);
}

} // namespace kestrum
