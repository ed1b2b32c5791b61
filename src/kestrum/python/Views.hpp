#pragma once
// Items of vectors, maps and optionals reach Python as views that are edited in place.
// Such an item moves whenever its container grows, shrinks or is replaced, so a view
// holds no address of its own that could outlive the item: it holds its owner alive and
// the path from the owner to the item (members, indices, keys), and every access finds
// the item again. A record inside such an item is a view of the same kind, one step
// further down the path. An item that is gone raises IndexError, KeyError or
// ValueError naming the path.
//
// Every conversion of a record from Python goes through the caster below, so a view
// is relocated before any code reads the record it stands for, wherever it is passed.
#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kestrum/python/Pybind11.hpp"

#include "kestrum/meta/Meta.hpp"

namespace kestrum::python::traits {
template <class T>
struct IsStdVector : std::false_type {};
template <class T, class A>
struct IsStdVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsStdArray : std::false_type {};
template <class T, std::size_t N>
struct IsStdArray<std::array<T, N>> : std::true_type {};
} // namespace kestrum::python::traits

namespace kestrum::python::views {

// Records: class types with a member table. Their items and members are viewed.
template <class T>
concept Record = std::is_class_v<T> && requires { MetaHolder<T>::members; } &&
                 (std::tuple_size_v<std::decay_t<decltype(MetaHolder<T>::members)>> > 0);

// Other classes a member may have (a family's hand-made container class): inside a view
// they are views too, so an edit through them reaches the owner. Enumerations stay values.
template <class T>
concept BoundClass =
    std::is_class_v<T> &&
    std::is_base_of_v<pybind11::detail::type_caster_generic, pybind11::detail::make_caster<T>>;

enum class StepKind { Member, Index, Key, Present };

// One step of a path: from the address of a parent to the address of a child, or null
// when the child no longer exists.
struct Step {
    StepKind kind = StepKind::Member;
    std::ptrdiff_t offset = 0; // Member: bytes from the parent
    void* (*locate)(void* container, const Step& step) = nullptr;
    std::size_t index = 0;           // Index
    std::shared_ptr<const void> key; // Key: a copy of the map's key
    std::string text;                // ".cores", "[1]", "['vdd']"
};

// Finds the item of `object` again when it is a view and points the object at it;
// raises IndexError, KeyError or ValueError naming the path when it is gone. Nothing
// for any other object.
void relocate(pybind11::handle object);

bool isView(pybind11::handle object);

// The address the members of `self` are counted from.
void* valuePointer(pybind11::handle self);

// A view of the item of class `type` now at `item`, found from `self` by `steps`.
pybind11::object makeView(pybind11::handle self, const std::type_info& type, void* item, std::vector<Step> steps);

inline Step memberStep(pybind11::handle self, const void* field, const std::string& name)
{
    Step step;
    step.kind = StepKind::Member;
    step.offset = static_cast<const char*>(field) - static_cast<const char*>(valuePointer(self));
    step.text = "." + name;
    return step;
}

std::string keyText(pybind11::handle key);

template <class V>
void* vectorItem(void* container, const Step& step)
{
    auto& vector = *static_cast<V*>(container);
    return step.index < vector.size() ? static_cast<void*>(&vector[step.index]) : nullptr;
}

template <class M>
void* mapItem(void* container, const Step& step)
{
    auto& map = *static_cast<M*>(container);
    const auto found = map.find(*static_cast<const typename M::key_type*>(step.key.get()));
    return found == map.end() ? nullptr : static_cast<void*>(&found->second);
}

template <class O>
void* presentItem(void* container, const Step&)
{
    auto& optional = *static_cast<O*>(container);
    return optional ? static_cast<void*>(&*optional) : nullptr;
}

template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template <class K, class V, class H, class E, class A>
struct IsMap<std::unordered_map<K, V, H, E, A>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Members whose items are handed out as views, wherever their owner lives.
template <class M>
constexpr bool hasItemViews()
{
    if constexpr (traits::IsStdVector<M>::value || IsOptional<M>::value) return Record<typename M::value_type>;
    else if constexpr (IsMap<M>::value) return Record<typename M::mapped_type>;
    else return false;
}

// Fixed-size arrays of such members (a record's three bias maps).
template <class M>
constexpr bool hasArrayOfItemViews()
{
    if constexpr (traits::IsStdArray<M>::value) return hasItemViews<typename M::value_type>();
    else return false;
}

// The items of a vector, map or optional of records at `field`, reached from `self`
// through `member`, as views.
template <class M>
pybind11::object itemViews(pybind11::handle self, M& field, const Step& member)
{
    namespace py = pybind11;
    if constexpr (traits::IsStdVector<M>::value) {
        py::list items;
        for (std::size_t i = 0; i < field.size(); ++i) {
            Step item;
            item.kind = StepKind::Index;
            item.locate = &vectorItem<M>;
            item.index = i;
            item.text = "[" + std::to_string(i) + "]";
            items.append(makeView(self, typeid(typename M::value_type), &field[i], {member, std::move(item)}));
        }
        return std::move(items);
    } else if constexpr (IsMap<M>::value) {
        py::dict items;
        for (auto& [key, value] : field) {
            py::object pythonKey = py::cast(key);
            Step item;
            item.kind = StepKind::Key;
            item.locate = &mapItem<M>;
            item.key = std::make_shared<const typename M::key_type>(key);
            item.text = "[" + keyText(pythonKey) + "]";
            items[pythonKey] = makeView(self, typeid(typename M::mapped_type), &value, {member, std::move(item)});
        }
        return std::move(items);
    } else {
        if (!field) return py::none();
        Step item;
        item.kind = StepKind::Present;
        item.locate = &presentItem<M>;
        return makeView(self, typeid(typename M::value_type), &*field, {member, std::move(item)});
    }
}

// The Python form of the field `field` of `self`, read by a property without accessor
// functions. Records, and records in fixed-size arrays, refer to the field; inside a
// view they are views one step further. Items of vectors, maps and optionals of records
// are views, in a fixed-size array of such containers too. Everything else is a new value.
template <class M>
pybind11::object fieldObject(pybind11::handle self, M& field, const std::string& name)
{
    namespace py = pybind11;
    if constexpr (hasItemViews<M>()) {
        return itemViews(self, field, memberStep(self, &field, name));
    } else if constexpr (hasArrayOfItemViews<M>()) {
        py::list elements;
        for (std::size_t i = 0; i < field.size(); ++i)
            elements.append(itemViews(self, field[i], memberStep(self, &field[i], name + "[" + std::to_string(i) + "]")));
        return std::move(elements);
    } else if constexpr (traits::IsStdVector<M>::value) {
        return py::cast(field, py::return_value_policy::copy);
    } else {
        if (!isView(self)) return py::cast(field, py::return_value_policy::reference_internal, self);
        // Inside a view: what refers to the field is a view too; values are copies.
        if constexpr (Record<M> || BoundClass<M>) {
            return makeView(self, typeid(M), &field, {memberStep(self, &field, name)});
        } else if constexpr (traits::IsStdArray<M>::value) {
            if constexpr (Record<typename M::value_type>) {
                py::list items;
                for (std::size_t i = 0; i < field.size(); ++i)
                    items.append(makeView(self, typeid(typename M::value_type), &field[i],
                                          {memberStep(self, &field[i], name + "[" + std::to_string(i) + "]")}));
                return std::move(items);
            } else {
                return py::cast(field, py::return_value_policy::copy);
            }
        } else {
            return py::cast(field, py::return_value_policy::copy);
        }
    }
}

} // namespace kestrum::python::views

namespace pybind11::detail {
// A view is relocated before its record is read, whoever reads it.
template <class T>
class type_caster<T, std::enable_if_t<kestrum::python::views::Record<T>>> : public type_caster_base<T> {
public:
    bool load(handle source, bool convert)
    {
        kestrum::python::views::relocate(source);
        return type_caster_base<T>::load(source, convert);
    }
};
} // namespace pybind11::detail
