#pragma once
// Values too large for a thread's stack. A chip configuration record can hold a
// megabyte inline, while reader, dispatcher and Python threads may have stacks of a
// few hundred kilobytes: generic code that needs a temporary of a type it does not
// know (a copy to read into, decoded call arguments, a result) keeps it in a Scratch,
// which holds large values on the heap and small ones in place.
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

namespace kestrum {

// Larger than this, a temporary goes to the heap.
inline constexpr std::size_t largeValueBytes = 16 * 1024;

template <class T>
inline constexpr bool isLargeValue = [] {
    if constexpr (std::is_void_v<T> || std::is_reference_v<T>) return false;
    else return sizeof(T) > largeValueBytes;
}();

// A temporary T: value-initialised, or constructed from arguments.
template <class T>
class Scratch {
public:
    static constexpr bool onHeap = isLargeValue<T>;

    Scratch()
        requires std::is_default_constructible_v<T>
        : held_(make())
    {
    }
    template <class... A>
    explicit Scratch(std::in_place_t, A&&... args) : held_(make(std::forward<A>(args)...))
    {
    }
    // Takes a value that the call `make` returns, built where it is kept: a large result
    // never passes through the stack.
    template <class F>
    static Scratch fromResult(F&& make)
    {
        return Scratch(Result{}, std::forward<F>(make));
    }

    T& operator*() { return get(); }
    const T& operator*() const { return get(); }
    T* operator->() { return &get(); }
    const T* operator->() const { return &get(); }

private:
    struct Result {};
    template <class F>
    Scratch(Result, F&& make) : held_(build(std::forward<F>(make)))
    {
    }

    template <class... A>
    static auto make(A&&... args)
    {
        if constexpr (onHeap) return std::unique_ptr<T>(new T(std::forward<A>(args)...));
        else return T(std::forward<A>(args)...);
    }
    template <class F>
    static auto build(F&& make)
    {
        if constexpr (onHeap) return std::unique_ptr<T>(new T(std::forward<F>(make)()));
        else return T(std::forward<F>(make)());
    }

    T& get()
    {
        if constexpr (onHeap) return *held_;
        else return held_;
    }
    const T& get() const
    {
        if constexpr (onHeap) return *held_;
        else return held_;
    }

    std::conditional_t<onHeap, std::unique_ptr<T>, T> held_;
};

} // namespace kestrum
