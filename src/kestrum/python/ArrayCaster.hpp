#pragma once
// Fixed-size arrays to and from Python, loaded in place. pybind11 3 loads an array into a
// vector and then builds the array from it in one initializer of all its elements: the
// compile time of every record then grows with its arrays' sizes (minutes for one of
// 131,072 cells, more under the sanitizers) and a call copies the whole array once more.
// Both pybind11 2 and 3 also read a sequence to the length it gives when asked a second
// time, so one whose length changes meanwhile is read or written past an end (a crash, for
// an array of texts). This caster takes what the pybind11 that builds
// the module takes, names the type as it does in signatures, and hands arrays to Python as
// lists, as it does. Included through Pybind11.hpp, so every unit of the binding layer
// converts arrays with it.
#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

#include <pybind11/pybind11.h>

namespace kestrum::python::detail {
// Elements that the array is filled with one by one (pybind11's caster stays for others).
template <class T>
concept FilledInPlace = std::is_default_constructible_v<T> && std::is_move_assignable_v<T>;

#if PYBIND11_VERSION_MAJOR >= 3
// What pybind11 3 converts to a std::vector or std::array: any sequence but text and bytes,
// and generators, sets and a few other iterables (dict views, map and zip objects).
inline bool convertibleToArray(PyObject* source)
{
    if (PySequence_Check(source) != 0) return PyUnicode_Check(source) == 0 && PyBytes_Check(source) == 0;
    if (PyGen_Check(source) != 0 || PyAnySet_Check(source) != 0) return true;
    if (PyType_Check(source) != 0) return false;
    const char* typeName = Py_TYPE(source)->tp_name;
    for (const char* name : {"dict_keys", "dict_values", "dict_items", "map", "zip"})
        if (std::strcmp(typeName, name) == 0) return true;
    return false;
}
#endif
} // namespace kestrum::python::detail

namespace pybind11::detail {
// More constrained than pybind11's own caster of std::array, so it is the one chosen.
template <class Value, std::size_t Size>
    requires kestrum::python::detail::FilledInPlace<Value>
class type_caster<std::array<Value, Size>> {
    using ArrayType = std::array<Value, Size>;
    using value_conv = make_caster<Value>;

public:
    bool load(handle source, bool convert)
    {
#if PYBIND11_VERSION_MAJOR >= 3
        if (!kestrum::python::detail::convertibleToArray(source.ptr())) return false;
        if (isinstance<sequence>(source)) return fill(reinterpret_borrow<sequence>(source), convert);
        if (!convert) return false;
        // Another iterable is read whole first, as tuple(source) would: a generator is not left
        // half consumed.
        return fill(tuple(reinterpret_borrow<iterable>(source)), convert);
#else
        if (!isinstance<sequence>(source)) return false; // pybind11 2 takes sequences only
        return fill(reinterpret_borrow<sequence>(source), convert);
#endif
    }

    template <class T>
    static handle cast(T&& source, return_value_policy policy, handle parent)
    {
        list items(source.size());
        ssize_t index = 0;
        for (auto&& element : source) {
            object item;
            if constexpr (std::is_lvalue_reference_v<T>)
                item = reinterpret_steal<object>(value_conv::cast(element, policy, parent));
            else // an array handed over: its elements too
                item = reinterpret_steal<object>(value_conv::cast(std::move(element), policy, parent));
            if (!item) return handle();
            PyList_SET_ITEM(items.ptr(), index++, item.release().ptr()); // steals the reference
        }
        return items.release();
    }

    template <class T, enable_if_t<std::is_same_v<ArrayType, remove_cv_t<T>>, int> = 0>
    static handle cast(T* source, return_value_policy policy, handle parent)
    {
        if (source == nullptr) return none().release();
        if (policy == return_value_policy::take_ownership) {
            auto items = cast(std::move(*source), policy, parent);
            delete source;
            return items;
        }
        return cast(*source, policy, parent);
    }

#if PYBIND11_VERSION_MAJOR >= 3
    static constexpr auto name = const_name("typing.Annotated[") + io_name("collections.abc.Sequence", "list") +
                                 const_name("[") + value_conv::name + const_name("]") + const_name(", \"FixedSize(") +
                                 const_name<Size>() + const_name(")\"]");
#else
    static constexpr auto name = const_name("Annotated[list[") + value_conv::name + const_name("], FixedSize(") +
                                 const_name<Size>() + const_name(")]");
#endif

    operator ArrayType*() { return value.get(); }
    operator ArrayType&() { return *value; }
    operator ArrayType&&() && { return std::move(*value); }

    template <class T>
    using cast_op_type = movable_cast_op_type<T>;

private:
    // Items are read by index up to the length checked first: a sequence whose length
    // changes meanwhile never writes past the array.
    bool fill(const sequence& items, bool convert)
    {
        if (items.size() != Size) return false;
        auto loaded = std::make_unique<ArrayType>();
        for (std::size_t index = 0; index < Size; ++index) {
            const object item = items[index];
            value_conv element;
            if (!element.load(item, convert)) return false;
            (*loaded)[index] = cast_op<Value&&>(std::move(element));
        }
        value = std::move(loaded);
        return true;
    }

    std::unique_ptr<ArrayType> value; // on the heap: an array may be megabytes
};
} // namespace pybind11::detail
