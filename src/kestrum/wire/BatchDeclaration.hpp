#pragma once
// Batches (std::vector) of a family's event variants cross to Python through one
// conversion compiled once per family, in a binding unit of its own, instead of once in
// every unit whose functions pass a batch. Beside the variant, in the header that
// defines it (so that every unit that passes its batches sees the line):
//   KESTRUM_DECLARE_BATCH(chipx::event::InputEvent);
// ostrel_add_family compiles the conversion of each declared batch in the family's
// generated binding units (KESTRUM_INSTANTIATE_BATCH, kestrum/python/BatchConversion.hpp).
namespace kestrum::python {
template <class E>
inline constexpr bool batchCompiledOnce = false;
} // namespace kestrum::python

#define KESTRUM_DECLARE_BATCH(...)                                                                     \
    template <>                                                                                        \
    inline constexpr bool kestrum::python::batchCompiledOnce<__VA_ARGS__> = true
