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
#include <tuple>
#include <type_traits>
#include <utility>

#include "kestrum/meta/Meta.hpp"

namespace kestrum {

class RowName;

namespace detail {
// Not constexpr: a name that reaches one does not compile, and the compiler names it.
inline void theTableHasNoRowOfThisName() {}
inline void theTableServesTheCallUnderTwoNames() {}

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

template <auto Pointer>
struct FunctionTag {};

// The name of the row of T's function table whose function is Pointer; null for none.
// Functions are told apart as template arguments, which holds for virtual ones too.
template <class T, auto Pointer>
consteval const char* rowServing()
{
    constexpr auto& rows = MetaFunctionHolder<T>::memberFuncs;
    const char* found = nullptr;
    bool twice = false;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        const auto look = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) {
            constexpr auto& row = std::get<J>(rows);
            if constexpr (std::is_same_v<FunctionTag<row.pointer>, FunctionTag<Pointer>>) {
                if (found != nullptr && std::string_view(found) != row.name) twice = true;
                found = row.name;
            }
        };
        (look(std::integral_constant<std::size_t, I>{}), ...);
    }(std::make_index_sequence<std::tuple_size_v<std::decay_t<decltype(rows)>>>{});
    if (twice) theTableServesTheCallUnderTwoNames();
    return found;
}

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
    template <class T, auto Pointer>
    friend consteval RowName rowOrCall(const char* callName);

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
// instance serves and another only calls itself): KESTRUM_ROW_OR_CALL(T, fn) is the row
// that serves T's member function fn, under whatever name the table gives it, and where
// no row serves it, the function's own name. Both come from the code, not from a text
// written beside it: a row renamed in the table renames the text with it, and a function
// renamed (or one T lacks) does not compile. Nor does a call that the table serves under
// two names, or an overloaded fn. Named through the macro, which takes the name and the
// function from one word.
template <class T, auto Pointer>
consteval RowName rowOrCall(const char* callName)
{
    const char* found = detail::rowServing<T, Pointer>();
    return RowName(found != nullptr ? found : callName);
}

} // namespace kestrum

#define KESTRUM_ROW_OR_CALL(TYPE, FN) (::kestrum::rowOrCall<TYPE, &TYPE::FN>(#FN))
