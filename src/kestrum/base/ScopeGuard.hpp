#pragma once
// Runs a function when its scope is left by an exception (and only then), so
// partial work can be undone or reported without a catch-and-rethrow.
#include <exception>
#include <utility>

namespace kestrum {

enum class ScopeGuardMode { onFailure };

template <ScopeGuardMode Mode, class F>
class ScopeGuard {
public:
    explicit ScopeGuard(F function) : function_(std::move(function)), exceptions_(std::uncaught_exceptions()) {}
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

    virtual ~ScopeGuard()
    {
        if (std::uncaught_exceptions() != exceptions_) {
            // Never let the undo throw while another exception is in flight.
            try {
                function_();
            } catch (...) {
            }
        }
    }

private:
    F function_;
    int exceptions_;
};

template <class F>
class OnScopeFailure : public ScopeGuard<ScopeGuardMode::onFailure, F> {
public:
    using ScopeGuard<ScopeGuardMode::onFailure, F>::ScopeGuard;
};

template <class F>
OnScopeFailure(F) -> OnScopeFailure<F>;

} // namespace kestrum
