#pragma once
// What a waiting member function asks, once per turn, whether to give up.
#include <functional>
#include <type_traits>
#include <utility>

namespace kestrum {

// A member function whose last parameter is a StopRequest waits. Declared with
// KESTRUM_WAITING_FUNCTION, its Python form runs without the interpreter lock and
// passes a request that ends the wait when a Python signal handler raises (Ctrl-C);
// Python callers do not pass one.
class StopRequest {
public:
    StopRequest() = default;
    template <class F>
        requires std::is_invocable_r_v<bool, F&>
    StopRequest(F asked) : asked_(std::move(asked))
    {
    }

    // True ends the wait; an exception from it ends the wait too and goes on.
    bool operator()() const { return asked_ && asked_(); }

private:
    std::function<bool()> asked_;
};

// Whether a parameter list holds a StopRequest: such a function is reached from
// Python in its own process only, never served or proxied.
template <template <class...> class List, class... A>
constexpr bool takesStopRequest(List<A...>)
{
    return (std::is_same_v<std::decay_t<A>, StopRequest> || ...);
}

} // namespace kestrum
