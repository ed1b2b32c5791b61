#pragma once
// Dense N-dimensional arrays of the configuration records, and their nested-list
// form. The conversions and the archive code are compiled once in Array.cpp for
// the instances below; other instances include util/ArrayOperations.hpp.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "kestrum/meta/Meta.hpp"

namespace util::tensor {

using Extents = std::uint64_t;

namespace detail {
template <std::size_t N>
std::string shapeText(const std::array<Extents, N>& extents)
{
    std::string text = "(";
    for (std::size_t k = 0; k < N; ++k) text += (k ? ", " : "") + std::to_string(extents[k]);
    return text + ")";
}

// Number of elements of a shape, held in 32 bits. A shape is refused when the
// product of its non-zero extents does not fit: such a shape either needs more
// elements than the count can hold, or more nested lists than any real array
// (a zero extent deep inside leaves every list above it empty but present).
template <std::size_t N>
std::uint32_t elementCount(const std::array<Extents, N>& dimensions)
{
    constexpr std::uint64_t limit = std::numeric_limits<std::uint32_t>::max();
    std::uint64_t bound = 1;
    bool empty = false;
    for (Extents d : dimensions) {
        if (d == 0) {
            empty = true;
            continue;
        }
        if (d > limit / bound)
            throw std::invalid_argument("Array dimensions " + shapeText(dimensions) +
                                        " are too large: the element count must fit 32 bits.");
        bound *= d;
    }
    return empty ? 0 : static_cast<std::uint32_t>(bound);
}

// Row-major strides: the last is 1, each earlier one the product of the extents after it.
// Shapes accepted by elementCount keep every stride below 2^32.
template <std::size_t N>
std::array<Extents, N> rowMajorOffsets(const std::array<Extents, N>& dimensions)
{
    elementCount(dimensions);
    std::array<Extents, N> offsets{};
    offsets[N - 1] = 1;
    for (std::size_t k = N - 1; k > 0; --k) offsets[k - 1] = offsets[k] * dimensions[k];
    return offsets;
}
} // namespace detail

template <class T, std::size_t N>
struct Array {
    static_assert(N >= 1, "an array has at least one axis");
    using value_type = T;
    static constexpr std::size_t rank = N;

    std::array<Extents, N> dimensions{};
    std::array<Extents, N> offsets{};
    std::vector<T> values;

    Array() = default;

    explicit Array(const std::array<Extents, N>& dims)
        : dimensions(dims), offsets(detail::rowMajorOffsets(dims)), values(detail::elementCount(dims))
    {
    }

    template <class... D>
        requires(sizeof...(D) == N && (std::is_convertible_v<D, Extents> && ...))
    explicit Array(D... dims) : Array(std::array<Extents, N>{static_cast<Extents>(dims)...})
    {
    }

    template <class... D>
        requires(sizeof...(D) == N && (std::is_convertible_v<D, Extents> && ...))
    explicit Array(T fill, D... dims)
        : dimensions{static_cast<Extents>(dims)...}, offsets(detail::rowMajorOffsets(dimensions)),
          values(detail::elementCount(dimensions), fill)
    {
    }

    // The element at the given indices, through the offsets; std::out_of_range when that
    // position lies past the stored values.
    T at(const std::array<Extents, N>& index) const
    {
        std::uint64_t position = 0;
        for (std::size_t k = 0; k < N; ++k) position += index[k] * offsets[k];
        if (position >= values.size())
            throw std::out_of_range("Array position " + std::to_string(position) + " is past its " +
                                    std::to_string(values.size()) + " values.");
        return values[position];
    }

    bool operator==(const Array&) const = default;
};

// Nested-list form of a rank-N array: the outer vector holds the first axis.
template <class T, std::size_t N>
struct RecursiveVector {
    static_assert(N >= 1, "a nested list has at least one level");
    using Internal = std::vector<typename RecursiveVector<T, N - 1>::Internal>;
};

template <class T>
struct RecursiveVector<T, 1> {
    using Internal = std::vector<T>;
};

template <class T, std::size_t N>
using NestedList = typename RecursiveVector<T, N>::Internal;

// A position in the flat storage of an array, bounds-checked on every step.
// For bool the storage is packed, so each step addresses one bit.
template <class Vector>
struct Cursor {
    Vector& storage;
    std::size_t position = 0;
};

// Builds an array from a rectangular nested list; a ragged list is refused with
// std::invalid_argument "Input vector dimensions are not consistent.". An empty level
// gives extent 0 to itself and every level below it: [[], []] is (2, 0), [] is (0, ..., 0).
template <class T, std::size_t N>
Array<T, N> arrayFromVector(const NestedList<T, N>& list);

// Empty when the values fit the dimensions and the offsets are their row-major strides;
// otherwise what is wrong.
template <class T, std::size_t N>
std::string inconsistency(const Array<T, N>& array);

// std::invalid_argument naming what is wrong when the array is inconsistent. A record
// filled member by member from a dict is checked with this before it is kept.
template <class T, std::size_t N>
void checkInvariants(const Array<T, N>& array);

// Whether the list at level N - M is rectangular with the extents of `shape`.
template <class T, std::size_t N, std::size_t M>
bool checkArray(std::array<Extents, N> shape, const NestedList<T, M>& list);

// Writes the elements of the list to successive positions of the cursor.
template <class T, class Position, std::size_t N, std::size_t M>
void fillArray(Position& out, const std::array<Extents, N>& shape, const NestedList<T, M>& list);

// Nested-list form of an array, in storage order; `offsets` are not consulted.
template <class T, std::size_t N>
NestedList<T, N> buildList(const Array<T, N>& array);

// Appends the lists of level N - M, read from successive positions of the cursor.
template <class T, class Position, std::size_t N, std::size_t M>
void fillVector(Position& in, const std::array<Extents, N>& dimensions, NestedList<T, M>& out);

// Replaces the array with one built from the list, or throws std::invalid_argument
// "Input vector dimensions are not consistent." and leaves it unchanged.
template <class T, std::size_t N>
void assignFromList(Array<T, N>& target, const NestedList<T, N>& list);

// Archive form: the three members in table order. Loading refuses inconsistent arrays.
template <class Archive, class T, std::size_t N>
void serialize(Archive& ar, Array<T, N>& array);

namespace detail {
template <class F>
struct ArrayMemberTraits;

template <class C, class T, std::size_t N>
struct ArrayMemberTraits<Array<T, N> C::*> {
    using Class = C;
    using Element = T;
    static constexpr std::size_t rank = N;
    using List = NestedList<T, N>;
};
} // namespace detail

// Accessors of an array member exposed as nested lists: the getter lists the
// member, the setter replaces it whole.
template <auto Field>
typename detail::ArrayMemberTraits<decltype(Field)>::List getArrayMember(
    const typename detail::ArrayMemberTraits<decltype(Field)>::Class& object)
{
    return buildList(object.*Field);
}

template <auto Field>
void setArrayMember(typename detail::ArrayMemberTraits<decltype(Field)>::Class& object,
                    typename detail::ArrayMemberTraits<decltype(Field)>::List list)
{
    assignFromList(object.*Field, list);
}

template <auto Field>
constexpr auto arrayMember(const char* name)
{
    using Traits = detail::ArrayMemberTraits<decltype(Field)>;
    using List = typename Traits::List;
    return kestrum::memberWithAccessors<List, List>(name, Field, &setArrayMember<Field>, &getArrayMember<Field>);
}

namespace detail {
template <std::size_t, class X>
using Repeat = X;

template <class T, class Seq>
struct ExtentsConstructorOf;
// The names Python gives the extents, one per dimension.
inline constexpr std::array<const char*, 4> extentNames{"dim0", "dim1", "dim2", "dim3"};

template <class T, std::size_t... I>
struct ExtentsConstructorOf<T, std::index_sequence<I...>> {
    static_assert(sizeof...(I) <= extentNames.size(), "name the extents of an array of more dimensions");
    static constexpr auto extents = kestrum::Constructor<Repeat<I, util::tensor::Extents>...>{extentNames[I]...};
    static constexpr auto fill =
        kestrum::Constructor<T, Repeat<I, util::tensor::Extents>...>{"fill", extentNames[I]...};
};
} // namespace detail

// Constructor rows of an array type: N extents one by one, and a fill value before them.
template <class A>
inline constexpr auto extentsConstructor =
    detail::ExtentsConstructorOf<typename A::value_type, std::make_index_sequence<A::rank>>::extents;
template <class A>
inline constexpr auto fillConstructor =
    detail::ExtentsConstructorOf<typename A::value_type, std::make_index_sequence<A::rank>>::fill;

using Array2Int8 = Array<std::int8_t, 2>;
using Array4Int8 = Array<std::int8_t, 4>;
using Array4Bool = Array<bool, 4>;
using Array1Int16 = Array<std::int16_t, 1>;
using Array1Bool = Array<bool, 1>;
using Array3Int16 = Array<std::int16_t, 3>;
using Array3Bool = Array<bool, 3>;

} // namespace util::tensor

// A record member of array type shown to Python as nested lists:
//   KESTRUM_MEMBERS(Layer, "Layer", (UTIL_ARRAY_MEMBER(weights)), (...))
#define UTIL_ARRAY_MEMBER(FIELD) ::util::tensor::arrayMember<&Self::FIELD>(#FIELD)
// The same under a reflected name that differs from the field's:
//   UTIL_NAMED_ARRAY_MEMBER("weightsKillBit", weights_kill_bit)
#define UTIL_NAMED_ARRAY_MEMBER(NAME, FIELD) ::util::tensor::arrayMember<&Self::FIELD>(NAME)

#define UTIL_TENSOR_ARRAY_TABLE(ALIAS)                                                                \
    KESTRUM_MEMBERS(util::tensor::ALIAS, "util::tensor::" #ALIAS,                                     \
                    (KESTRUM_MEMBER(dimensions), KESTRUM_MEMBER(offsets), KESTRUM_MEMBER(values)),     \
                    (kestrum::Constructor<>{},                                                        \
                     kestrum::Constructor<std::array<util::tensor::Extents, Self::rank>>{"dimensions"}, \
                     util::tensor::extentsConstructor<Self>, util::tensor::fillConstructor<Self>))
UTIL_TENSOR_ARRAY_TABLE(Array2Int8);
UTIL_TENSOR_ARRAY_TABLE(Array4Int8);
UTIL_TENSOR_ARRAY_TABLE(Array4Bool);
UTIL_TENSOR_ARRAY_TABLE(Array1Int16);
UTIL_TENSOR_ARRAY_TABLE(Array1Bool);
UTIL_TENSOR_ARRAY_TABLE(Array3Int16);
UTIL_TENSOR_ARRAY_TABLE(Array3Bool);
#undef UTIL_TENSOR_ARRAY_TABLE
