/*
 * Converts nested lists to flat row-major arrays and back, and checks that an array's parts agree.
 * Towards an array, the extents are read from the first list at each level, every list is compared
 * with them, and only then are the values copied. Both directions recurse with M, the levels still
 * to go, so N - M is the current dimension, and they share one cursor that moves through the flat
 * values in depth-first order.
 */
#pragma once
// Definitions of the array conversions. Include only where an instance beyond
// those compiled into Array.cpp is needed.
#include <stdexcept>
#include <string>

#include "util/Array.hpp"

namespace util::tensor {

namespace detail {
template <class Vector>
void checkPosition(const Cursor<Vector>& cursor)
{
    // Runs before each access, so a cursor at the end throws instead of touching memory past the
    // values.
    if (cursor.position >= cursor.storage.size())
        throw std::out_of_range("Array position " + std::to_string(cursor.position) + " is past its " +
                                std::to_string(cursor.storage.size()) + " values.");
}

template <class Vector, class T>
void put(Cursor<Vector>& cursor, const T& value)
{
    checkPosition(cursor);
    cursor.storage[cursor.position++] = value;
}

// Returns by value, which also suits std::vector<bool>, whose elements are proxies.
template <class T, class Vector>
T take(Cursor<Vector>& cursor)
{
    checkPosition(cursor);
    return cursor.storage[cursor.position++];
}

// Extent of level k: the length of the first list of that level. Below an empty
// level there is no first list, and the extents stay 0.
template <class T, std::size_t N, std::size_t M>
void shapeLevels(std::array<Extents, N>& shape, const NestedList<T, M>& list)
{
    // For {{1,2,3},{4,5,6}} with N = 2, M = 2 sets shape[0] = 2, then M = 1 sets shape[1] = 3 from
    // the first row alone; checkArray must still compare the other rows.
    shape[N - M] = list.size();
    if constexpr (M > 1)
        if (!list.empty()) shapeLevels<T, N, M - 1>(shape, list.front());
}

// Returns the first disagreement as text, or an empty string when there is none, so each caller
// can throw its own exception type.
template <class T, std::size_t N>
std::string inconsistency(const Array<T, N>& array)
{
    std::uint32_t count = 0;
    try {
        // The count comes first because the later checks rely on dimensions that elementCount
        // accepts; its std::invalid_argument becomes the returned text.
        count = elementCount(array.dimensions);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    if (array.values.size() != count)
        return "Array dimensions " + shapeText(array.dimensions) + " need " + std::to_string(count) +
               " values, found " + std::to_string(array.values.size()) + ".";
    const auto strides = rowMajorOffsets(array.dimensions);
    // A default-constructed array has all strides 0.
    const bool defaultShape = array.dimensions == std::array<Extents, N>{} && array.offsets == std::array<Extents, N>{};
    if (array.offsets != strides && !defaultShape)
        return "Array offsets " + shapeText(array.offsets) + " are not the row-major strides " + shapeText(strides) +
               " of its dimensions " + shapeText(array.dimensions) + ".";
    return {};
}
} // namespace detail

// Compares each list with the extent of its level, so {{1,2},{3}} fails: shape is {2,2} and the
// second row has length 1.
template <class T, std::size_t N, std::size_t M>
bool checkArray(std::array<Extents, N> shape, const NestedList<T, M>& list)
{
    static_assert(M >= 1 && M <= N, "remaining depth out of range");
    if (list.size() != shape[N - M]) return false;
    if constexpr (M > 1) {
        for (const auto& item : list)
            if (!checkArray<T, N, M - 1>(shape, item)) return false;
    }
    return true;
}

template <class T, class Position, std::size_t N, std::size_t M>
void fillArray(Position& out, const std::array<Extents, N>& shape, const NestedList<T, M>& list)
{
    static_assert(M >= 1 && M <= N, "remaining depth out of range");
    if constexpr (M == 1) {
        // Copying each element by value lets the same loop read the proxies of std::vector<bool>.
        for (const T value : list) detail::put(out, value);
    } else {
        for (const auto& item : list) fillArray<T, Position, N, M - 1>(out, shape, item);
    }
}

template <class T, std::size_t N>
Array<T, N> arrayFromVector(const NestedList<T, N>& list)
{
    std::array<Extents, N> shape{};
    // Levels below an empty one have no first list and keep extent 0.
    detail::shapeLevels<T, N, N>(shape, list);
    // Must precede the fill, which does not look at shape and would write ragged rows one after
    // another.
    if (!checkArray<T, N, N>(shape, list))
        throw std::invalid_argument("Input vector dimensions are not consistent.");
    Array<T, N> array(shape);
    Cursor<std::vector<T>> out{array.values};
    fillArray<T, Cursor<std::vector<T>>, N, N>(out, shape, list);
    return array;
}

template <class T, std::size_t N>
std::string inconsistency(const Array<T, N>& array)
{
    return detail::inconsistency(array);
}

template <class T, std::size_t N>
void checkInvariants(const Array<T, N>& array)
{
    const std::string problem = detail::inconsistency(array);
    if (!problem.empty()) throw std::invalid_argument(problem);
}

// Appends to out, so callers pass an empty list. Dimensions {2,0} give two empty lists, while
// {0,3} gives one empty list and the 3 is lost.
template <class T, class Position, std::size_t N, std::size_t M>
void fillVector(Position& in, const std::array<Extents, N>& dimensions, NestedList<T, M>& out)
{
    static_assert(M >= 1 && M <= N, "remaining depth out of range");
    const Extents extent = dimensions[N - M];
    out.reserve(out.size() + extent);
    for (Extents i = 0; i < extent; ++i) {
        if constexpr (M == 1) {
            out.push_back(detail::take<T>(in));
        } else {
            NestedList<T, M - 1> item;
            fillVector<T, Position, N, M - 1>(in, dimensions, item);
            out.push_back(std::move(item));
        }
    }
}

template <class T, std::size_t N>
NestedList<T, N> buildList(const Array<T, N>& array)
{
    const std::uint32_t count = detail::elementCount(array.dimensions);
    // Too few values would otherwise fail midway in take, and surplus ones would be dropped
    // silently. Offsets are not checked here, since reading goes by position.
    if (array.values.size() != count)
        throw std::invalid_argument("Array dimensions " + detail::shapeText(array.dimensions) + " need " +
                                    std::to_string(count) + " values, found " + std::to_string(array.values.size()) +
                                    ".");
    NestedList<T, N> list;
    Cursor<const std::vector<T>> in{array.values};
    fillVector<T, Cursor<const std::vector<T>>, N, N>(in, array.dimensions, list);
    return list;
}

template <class T, std::size_t N>
void assignFromList(Array<T, N>& target, const NestedList<T, N>& list)
{
    // The new array is complete before the assignment, so a ragged list throws and leaves target
    // as it was.
    target = arrayFromVector<T, N>(list);
}

} // namespace util::tensor
