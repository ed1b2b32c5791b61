#pragma once
// A list of callbacks called in connection order. Connecting and emitting share
// one mutex, so a slot is never connected while another thread runs the list.
#include <functional>
#include <mutex>
#include <vector>

namespace iris {

template <class... Args>
class Signal {
public:
    template <class Object, class Function>
    void connect(Object* object, Function function)
    {
        std::lock_guard guard(mutex);
        slots.emplace_back([object, function](Args... args) { (object->*function)(args...); });
    }

    // Each slot gets its own copies of the arguments.
    void emit(const Args&... args)
    {
        std::lock_guard guard(mutex);
        for (auto& slot : slots) slot(args...);
    }

private:
    std::vector<std::function<void(Args...)>> slots;
    std::mutex mutex;
};

} // namespace iris
