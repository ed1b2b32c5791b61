/*
 * Converts declared batches between Python and C++ for the vector caster of BatchCaster.hpp, with
 * pybind11's list caster doing the work wherever the one-pass road does not apply.
 */
#pragma once
// The conversions of a declared batch (kestrum/wire/BatchDeclaration.hpp), compiled once
// per family, where ostrel_add_family writes
//   KESTRUM_INSTANTIATE_BATCH(chipx::event::InputEvent);
// into one of the family's binding units.
#include <utility>
#include <vector>

#include "kestrum/python/Pybind11.hpp"

#include "kestrum/python/BatchCaster.hpp"
#include "kestrum/python/Views.hpp"

namespace kestrum::python::batch {

// Named directly, not through type_caster: for a declared batch that one calls back into the
// functions below, and the conversion would never end.
template <class E>
using ListCaster = pybind11::detail::list_caster<std::vector<E>, E>;

template <class E>
bool load(std::vector<E>& value, pybind11::handle source, bool convert)
{
    ListCaster<E> caster;
    if (!caster.load(source, convert)) return false;
    // Assigned only once the whole source has converted, so a refused item leaves value as it was.
    value = std::move(static_cast<std::vector<E>&>(caster));
    return true;
}

template <class E>
pybind11::handle castMoved(std::vector<E>&& items, pybind11::return_value_policy policy, pybind11::handle parent)
{
    if constexpr (detail::BatchItem<E>::value) {
        // castBatch gives its empty handle before it moves any item out, so items is still whole
        // for the fallback below.
        if (pybind11::handle list = detail::castBatch(std::move(items))) return list;
    }
    return ListCaster<E>::cast(std::move(items), policy, parent);
}

template <class E>
pybind11::handle castCopied(const std::vector<E>& items, pybind11::return_value_policy policy,
                            pybind11::handle parent)
{
    return ListCaster<E>::cast(items, policy, parent);
}

} // namespace kestrum::python::batch

// Variadic, so a type with commas of its own, such as std::variant<A, B>, arrives whole.
#define KESTRUM_INSTANTIATE_BATCH(...)                                                                 \
    template bool kestrum::python::batch::load<__VA_ARGS__>(std::vector<__VA_ARGS__>&, pybind11::handle, bool); \
    template pybind11::handle kestrum::python::batch::castMoved<__VA_ARGS__>(                          \
        std::vector<__VA_ARGS__>&&, pybind11::return_value_policy, pybind11::handle);                 \
    template pybind11::handle kestrum::python::batch::castCopied<__VA_ARGS__>(                         \
        const std::vector<__VA_ARGS__>&, pybind11::return_value_policy, pybind11::handle)
