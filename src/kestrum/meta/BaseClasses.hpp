#pragma once
// Reflected base classes of a type, in order; declared next to the type's tables
// where it has any (graph nodes derive from their node interface).
namespace kestrum {

template <class... B>
struct BaseClasses {};

template <class T>
struct MetaBaseHolder {
    using bases = BaseClasses<>;
};

} // namespace kestrum

#define KESTRUM_BASES(TYPE, ...)                                                     \
    template <>                                                                      \
    struct kestrum::MetaBaseHolder<TYPE> {                                           \
        using bases = ::kestrum::BaseClasses<__VA_ARGS__>;                           \
    }

// The same for every instance of a class template (see KESTRUM_TEMPLATE_MEMBERS).
#define KESTRUM_TEMPLATE_BASES(PARAMS, TYPE, ...)                                    \
    template <PARAMS>                                                                \
    struct kestrum::MetaBaseHolder<TYPE> {                                           \
        using bases = ::kestrum::BaseClasses<__VA_ARGS__>;                           \
    }
