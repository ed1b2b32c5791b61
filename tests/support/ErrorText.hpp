#pragma once
// The text of what a call raises, for tests that check an error's words.
#include <exception>
#include <string>
#include <utility>

namespace testsupport {

// The what() of the E that call() raises, or `none` when it returns; an exception of
// another type goes on to the test.
template <class E = std::exception, class Call>
std::string errorText(Call&& call, std::string none = "no error")
{
    try {
        std::forward<Call>(call)();
    } catch (const E& e) {
        return e.what();
    }
    return none;
}

} // namespace testsupport
