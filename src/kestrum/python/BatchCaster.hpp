#pragma once
// Vectors cross to Python as lists (pybind11's casters). A vector handed over
// whole, such as a batch of events a function returns, of bound classes or of
// variants of them becomes its list in one pass: each class is looked up once
// per batch rather than once per item, and no item is searched for among the
// Python objects that already exist (a moved-out value has none).
//
// Included in place of <pybind11/stl.h> wherever vectors are cast, so every unit
// sees the same caster. The batches a family declares (kestrum/wire/BatchDeclaration.hpp)
// are converted by functions compiled once, in the family's unit
// (kestrum/python/BatchConversion.hpp); every other unit only calls them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "kestrum/python/Pybind11.hpp"
#include <pybind11/stl.h>

#include "kestrum/wire/BatchDeclaration.hpp"

namespace kestrum::python::detail {

template <class T>
inline constexpr bool castsAsBoundClass =
    std::is_base_of_v<pybind11::detail::type_caster_generic, pybind11::detail::make_caster<T>> &&
    std::is_move_constructible_v<T> && !std::is_polymorphic_v<T>;

template <class T>
struct IsVariant : std::false_type {};
template <class... A>
struct IsVariant<std::variant<A...>> : std::true_type {};

template <class T>
struct BatchItem : std::bool_constant<castsAsBoundClass<T>> {
    static constexpr std::size_t kinds = 1;
};
template <class... A>
struct BatchItem<std::variant<A...>> : std::bool_constant<(castsAsBoundClass<A> && ...)> {
    static constexpr std::size_t kinds = sizeof...(A);
};

// A new Python object of the bound class `type` that owns `value`, moved; null with
// the Python error set when it cannot be made.
template <class T>
PyObject* newInstance(const pybind11::detail::type_info* type, T&& value)
{
    namespace pd = pybind11::detail;
    auto object = pybind11::reinterpret_steal<pybind11::object>(pd::make_new_instance(type->type));
    if (!object) return nullptr;
    auto* wrapper = reinterpret_cast<pd::instance*>(object.ptr());
    wrapper->owned = false;
    void*& valuePointer = pd::values_and_holders(wrapper).begin()->value_ptr();
    valuePointer = new std::decay_t<T>(std::forward<T>(value));
    wrapper->owned = true;
    type->init_instance(wrapper, nullptr);
    return object.release().ptr();
}

// The classes of the kinds of E, each looked up when first met; null when a kind
// is not bound (the caller then takes pybind11's own road and its error).
template <class E>
class BatchClasses {
public:
    const pybind11::detail::type_info* of(std::size_t kind)
    {
        if (!looked[kind]) {
            looked[kind] = true;
            types[kind] = pybind11::detail::get_type_info(typeOf(kind));
            if (types[kind] != nullptr && !types[kind]->simple_type) types[kind] = nullptr;
        }
        return types[kind];
    }

private:
    static const std::type_info& typeOf(std::size_t kind)
    {
        if constexpr (!IsVariant<E>::value) {
            (void)kind;
            return typeid(E);
        } else {
            return variantTypeOf(kind, static_cast<E*>(nullptr));
        }
    }
    template <class... A>
    static const std::type_info& variantTypeOf(std::size_t kind, std::variant<A...>*)
    {
        static const std::array<const std::type_info*, sizeof...(A)> table{&typeid(A)...};
        return *table[kind];
    }

    std::array<const pybind11::detail::type_info*, BatchItem<E>::kinds> types{};
    std::array<bool, BatchItem<E>::kinds> looked{};
};

// The list of `items`, moved out; an empty handle when some kind is not bound.
template <class E>
pybind11::handle castBatch(std::vector<E>&& items)
{
    BatchClasses<E> classes;
    if constexpr (IsVariant<E>::value) {
        // Unbound kinds are found before anything is made.
        for (const auto& item : items) {
            if (classes.of(item.index()) == nullptr) return {};
        }
    } else {
        if (classes.of(0) == nullptr) return {};
    }
    auto list = pybind11::reinterpret_steal<pybind11::list>(PyList_New(static_cast<Py_ssize_t>(items.size())));
    if (!list) throw pybind11::error_already_set();
    Py_ssize_t at = 0;
    for (auto& item : items) {
        PyObject* object = nullptr;
        if constexpr (IsVariant<E>::value) {
            object = std::visit([&](auto&& value) { return newInstance(classes.of(item.index()), std::move(value)); },
                                std::move(item));
        } else {
            object = newInstance(classes.of(0), std::move(item));
        }
        if (object == nullptr) throw pybind11::error_already_set();
        PyList_SET_ITEM(list.ptr(), at++, object);
    }
    return list.release();
}

} // namespace kestrum::python::detail

namespace kestrum::python::batch {
// The conversions of a declared batch, defined in kestrum/python/BatchConversion.hpp.
template <class E>
bool load(std::vector<E>& value, pybind11::handle source, bool convert);
template <class E>
pybind11::handle castMoved(std::vector<E>&& items, pybind11::return_value_policy policy, pybind11::handle parent);
template <class E>
pybind11::handle castCopied(const std::vector<E>& items, pybind11::return_value_policy policy,
                            pybind11::handle parent);
} // namespace kestrum::python::batch

namespace pybind11::detail {

// More specialised than pybind11's caster of every vector: the same caster, with
// the one-pass road for vectors moved out to Python.
template <class E>
struct type_caster<std::vector<E, std::allocator<E>>> : list_caster<std::vector<E, std::allocator<E>>, E> {
    using Base = list_caster<std::vector<E, std::allocator<E>>, E>;

    bool load(handle source, bool convert)
    {
        if constexpr (::kestrum::python::batchCompiledOnce<E>) {
            return ::kestrum::python::batch::load<E>(this->value, source, convert);
        } else {
            return Base::load(source, convert);
        }
    }

    template <class T>
    static handle cast(T&& src, return_value_policy policy, handle parent)
    {
        using Vector = std::vector<E, std::allocator<E>>;
        if constexpr (::kestrum::python::batchCompiledOnce<E> && std::is_same_v<T, Vector>) {
            return ::kestrum::python::batch::castMoved<E>(std::move(src), policy, parent);
        } else if constexpr (::kestrum::python::batchCompiledOnce<E> && std::is_same_v<std::decay_t<T>, Vector>) {
            return ::kestrum::python::batch::castCopied<E>(src, policy, parent);
        } else {
            if constexpr (::kestrum::python::detail::BatchItem<E>::value && std::is_same_v<T, Vector>) {
                if (handle list = ::kestrum::python::detail::castBatch(std::move(src))) return list;
            }
            return Base::cast(std::forward<T>(src), policy, parent);
        }
    }
};

// Bytes are binary data too: bytes, bytearray and any other contiguous buffer of unsigned
// bytes convert whole, as a list of ints does. Python still gets a list back.
template <>
struct type_caster<std::vector<std::uint8_t>> : list_caster<std::vector<std::uint8_t>, std::uint8_t> {
    using Base = list_caster<std::vector<std::uint8_t>, std::uint8_t>;

    bool load(handle source, bool convert)
    {
        if (PyObject_CheckBuffer(source.ptr())) {
            Py_buffer view;
            if (PyObject_GetBuffer(source.ptr(), &view, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) == 0) {
                const bool bytes = view.itemsize == 1 && unsignedByteFormat(view.format);
                if (bytes) {
                    const auto* first = static_cast<const std::uint8_t*>(view.buf);
                    this->value.assign(first, first + view.len);
                }
                PyBuffer_Release(&view);
                if (bytes) return true;
            } else {
                PyErr_Clear(); // not contiguous: its items convert one by one below
            }
        }
        return Base::load(source, convert);
    }

private:
    // "B" or "c", with or without a byte-order mark; none means "B". Signed bytes and
    // wider items are no bytes: they convert item by item, refused where one does not fit.
    static bool unsignedByteFormat(const char* format)
    {
        if (format == nullptr) return true;
        if (*format == '@' || *format == '=' || *format == '<' || *format == '>' || *format == '!') ++format;
        return (format[0] == 'B' || format[0] == 'c') && format[1] == '\0';
    }
};

} // namespace pybind11::detail
