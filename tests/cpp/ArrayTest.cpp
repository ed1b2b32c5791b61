/*
 * Checks the arrays in memory: how constructors set extents, strides and storage, and how
 * arrayFromVector and buildList turn nested lists into row-major values and back. The lower steps,
 * checkArray for the shape and fillArray and fillVector moving elements through a Cursor, are also
 * called on their own. The last tests go through the reflection tables, where a record's array
 * members are read and written as whole nested lists. Refusals are mostly compared as the message
 * text that errorText gets from running a callable.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "ErrorText.hpp"
#include "kestrum/meta/TypeInfo.hpp"
#include "util/Array.hpp"
#include "util/ArrayOperations.hpp"

using namespace util::tensor;
using testsupport::errorText;

namespace {
using Ext2 = std::array<Extents, 2>;
using Ext3 = std::array<Extents, 3>;
using Ext4 = std::array<Extents, 4>;

// The compiler's spelling of an array type, from its own spelling of the element type.
std::string arrayText(std::string_view element, int rank)
{
    // typeName supplies the element's spelling because compilers name std::int16_t differently.
    // With "short" and rank 1 the result is util::tensor::Array<short, 1>.
    return "util::tensor::Array<" + std::string(element) + ", " + std::to_string(rank) + ">";
}

const std::string inconsistent = "Input vector dimensions are not consistent.";
} // namespace

namespace fixture {
// A layer record whose arrays Python sees as nested lists.
struct Layer {
    std::uint8_t id = 0;
    Array4Int8 weights;
    Array1Int16 biases;
    Array3Bool killBits;
};
} // namespace fixture

// The tests fetch these entries by position, id at 0 up to killBits at 3. UTIL_ARRAY_MEMBER gives
// an entry a getter and setter working on nested lists; the plain id entry has none.
KESTRUM_MEMBERS(fixture::Layer, "fixture::Layer",
                (KESTRUM_MEMBER(id), UTIL_ARRAY_MEMBER(weights), UTIL_ARRAY_MEMBER(biases),
                 UTIL_ARRAY_MEMBER(killBits)),
                (kestrum::Constructor<>{}));

TEST(TensorArray, Constructors)
{
    struct Case {
        const char* what;
        Array2Int8 array;
        Ext2 dimensions;
        Ext2 offsets;
        std::vector<std::int8_t> values;
    };
    // The number of arguments decides their meaning: as many as the rank are extents, one more
    // puts a fill value first. So (2, 3) is a 2 by 3 array of zeros, and (2, 3, 4) is 3 by 4
    // filled with 2. Explicit zero extents give strides (0, 1), unlike the default array's (0, 0).
    const Case cases[] = {
        {"default", Array2Int8(), {0, 0}, {0, 0}, {}},
        {"extents array", Array2Int8(Ext2{2, 3}), {2, 3}, {3, 1}, std::vector<std::int8_t>(6, 0)},
        {"extents", Array2Int8(2, 3), {2, 3}, {3, 1}, std::vector<std::int8_t>(6, 0)},
        {"fill", Array2Int8(2, 3, 4), {3, 4}, {4, 1}, std::vector<std::int8_t>(12, 2)},
        {"fill 3", Array2Int8(3, 2, 2), {2, 2}, {2, 1}, {3, 3, 3, 3}},
        {"zero rows", Array2Int8(2, 0), {2, 0}, {0, 1}, {}},
        {"all zero extents", Array2Int8(Ext2{0, 0}), {0, 0}, {0, 1}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.array.dimensions, c.dimensions) << c.what;
        EXPECT_EQ(c.array.offsets, c.offsets) << c.what;
        EXPECT_EQ(c.array.values, c.values) << c.what;
    }

    EXPECT_EQ(Array4Int8(Ext4{0, 0, 0, 0}).offsets, (Ext4{0, 0, 0, 1}));
    EXPECT_EQ(Array4Int8().offsets, (Ext4{0, 0, 0, 0}));
    // A stride is the product of the extents after it: 1 for the last, then 5, then 4 * 5 = 20,
    // then 3 * 20 = 60.
    EXPECT_EQ(Array4Int8(2, 3, 4, 5).offsets, (Ext4{60, 20, 5, 1}));
    EXPECT_EQ(Array1Int16(7, 3).values, (std::vector<std::int16_t>{7, 7, 7}));
    EXPECT_EQ(Array1Int16(3).offsets, (std::array<Extents, 1>{1}));
    EXPECT_EQ(Array4Bool(true, 1, 1, 1, 2).values, (std::vector<bool>{true, true}));
    // Three arguments match rank 3, so the 1 is an extent rather than a fill of true, and the 6
    // values are false.
    EXPECT_EQ(Array3Bool(1, 2, 3).values, std::vector<bool>(6, false));
}

TEST(TensorArray, ShapesWhoseCountDoesNotFit32BitsAreRefusedBeforeAllocating)
{
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const std::string tooLarge = "are too large: the element count must fit 32 bits.";
    // 65536 * 65536 is 2^32, one past the limit. A shape with a zero extent is refused as well
    // when another extent is too large, although it holds no elements. A plain 64-bit product
    // would not do as a check: 2^64 - 1 taken four times wraps to 1 and would pass.
    const std::function<void()> cases[] = {
        [] { Array2Int8(65536, 65536); },
        [] { Array2Int8(1ull << 32, 0); }, // no elements, but 2^32 rows of nested list
        [] { Array2Int8(Ext2{0, 1ull << 40}); },
        [&] { Array4Bool(true, max, max, max, max); },
        [] { Array1Int16(1ull << 32); },
        [] { Array3Int16(Ext3{0, 1ull << 40, 1ull << 40}); }, // strides would overflow 64 bits
    };
    for (const auto& c : cases) {
        const std::string error = errorText(c);
        EXPECT_NE(error.find(tooLarge), std::string::npos) << error;
    }
    EXPECT_EQ(errorText([] { Array2Int8(65536, 65536); }),
              "Array dimensions (65536, 65536) are too large: the element count must fit 32 bits.");
    // The largest count that fits is accepted without being built here.
    EXPECT_EQ(detail::elementCount(Ext2{65535, 65537}), 4294967295u);
    // A zero extent gives a count of 0 when the others are within bounds: 7 * 2^29 = 3758096384
    // still fits 32 bits.
    EXPECT_EQ(detail::elementCount(Ext3{7, 0, 1u << 29}), 0u);
}

TEST(TensorArray, NestedListsOfRankTwo)
{
    struct Case {
        const char* what;
        NestedList<std::int8_t, 2> list;
        Ext2 dimensions;
        Ext2 offsets;
        std::vector<std::int8_t> values;
    };
    const Case cases[] = {
        {"2x3", {{1, 2, 3}, {4, 5, 6}}, {2, 3}, {3, 1}, {1, 2, 3, 4, 5, 6}},
        {"3x1 extremes", {{-128}, {0}, {127}}, {3, 1}, {1, 1}, {-128, 0, 127}},
    };
    for (const auto& c : cases) {
        const auto array = arrayFromVector<std::int8_t, 2>(c.list);
        EXPECT_EQ(array.dimensions, c.dimensions) << c.what;
        EXPECT_EQ(array.offsets, c.offsets) << c.what;
        EXPECT_EQ(array.values, c.values) << c.what;
        EXPECT_EQ(buildList(array), c.list) << c.what;
    }
}

TEST(TensorArray, EmptyLevelsGiveZeroExtentsAndListBack)
{
    // A level below an empty one has no first list: its extent is 0.
    const auto twoEmptyRows = arrayFromVector<std::int8_t, 2>({{}, {}});
    // The two rows survive in the extents although there are no values; that is what lets
    // buildList return two empty rows instead of an empty list.
    EXPECT_EQ(twoEmptyRows.dimensions, (Ext2{2, 0}));
    EXPECT_EQ(twoEmptyRows.offsets, (Ext2{0, 1}));
    EXPECT_TRUE(twoEmptyRows.values.empty());
    EXPECT_EQ(buildList(twoEmptyRows), (NestedList<std::int8_t, 2>{{}, {}}));

    const auto innerEmpty = arrayFromVector<std::int16_t, 3>({{{}}});
    EXPECT_EQ(innerEmpty.dimensions, (Ext3{1, 1, 0}));
    EXPECT_EQ(innerEmpty.offsets, (Ext3{0, 0, 1}));
    EXPECT_TRUE(innerEmpty.values.empty());
    EXPECT_EQ(buildList(innerEmpty), (NestedList<std::int16_t, 3>{{{}}}));

    const auto none = arrayFromVector<std::int8_t, 2>({});
    EXPECT_EQ(none.dimensions, (Ext2{0, 0}));
    EXPECT_EQ(none.offsets, (Ext2{0, 1}));
    EXPECT_EQ(buildList(none), (NestedList<std::int8_t, 2>{}));
    EXPECT_EQ(inconsistency(none), "");

    // One outer entry with nothing in it: the first extent is 1, and the two levels below have no
    // list to measure, so they are 0.
    const auto boolRows = arrayFromVector<bool, 3>({{}});
    EXPECT_EQ(boolRows.dimensions, (Ext3{1, 0, 0}));
    EXPECT_EQ(buildList(boolRows), (NestedList<bool, 3>{{}}));
    EXPECT_EQ((arrayFromVector<std::int8_t, 4>({}).dimensions), (Ext4{0, 0, 0, 0}));

    const auto rank1 = arrayFromVector<std::int16_t, 1>({});
    EXPECT_EQ(rank1.dimensions, (std::array<Extents, 1>{0}));
    EXPECT_EQ(rank1.offsets, (std::array<Extents, 1>{1}));
    EXPECT_EQ(buildList(rank1), std::vector<std::int16_t>{});
}

TEST(TensorArray, RaggedListsAreRefused)
{
    // The mismatch is placed at different levels and in both orders, since extents come from the
    // first list at a level: with {} first the expected length is 0, with {1} first it is 1.
    const std::function<void()> cases[] = {
        [] { arrayFromVector<std::int8_t, 2>({{1, 2}, {3}}); },
        [] { arrayFromVector<std::int8_t, 2>({{}, {1}}); },
        [] { arrayFromVector<std::int8_t, 2>({{1}, {}}); },
        [] { arrayFromVector<std::int16_t, 3>({{{1}}, {{1}, {2}}}); },
        [] { arrayFromVector<std::int16_t, 3>({{{1, 2}}, {{1}}}); },
        [] { arrayFromVector<bool, 3>({{{true}}, {}}); },
        [] { arrayFromVector<std::int8_t, 4>({{{{1}}}, {{{1}, {2}}}}); },
        [] { arrayFromVector<bool, 4>({{{{true, false}}}, {{{true}}}}); },
    };
    for (const auto& c : cases) EXPECT_EQ(errorText(c), inconsistent);

    // Extents below an empty level are 0, so a sibling with elements does not match.
    EXPECT_FALSE((checkArray<std::int8_t, 2, 2>(Ext2{2, 0}, {{}, {1}})));
    EXPECT_TRUE((checkArray<std::int8_t, 2, 2>(Ext2{2, 0}, {{}, {}})));
    EXPECT_FALSE((checkArray<std::int8_t, 2, 2>(Ext2{2, 1}, {{1}, {}})));
    // A list checked at an inner level against the extents of that level.
    EXPECT_TRUE((checkArray<std::int16_t, 3, 2>(Ext3{9, 2, 1}, {{1}, {2}})));
    // The last template argument is the number of levels left. With 2 of 3 left, the extent 9 is
    // skipped and the list is checked against (2, 1); the row {2, 3} has two values for an extent
    // of 1.
    EXPECT_FALSE((checkArray<std::int16_t, 3, 2>(Ext3{9, 2, 1}, {{1}, {2, 3}})));
}

TEST(TensorArray, StorageIsRowMajorForEveryIndex)
{
    NestedList<std::int8_t, 4> list(2, NestedList<std::int8_t, 3>(3, NestedList<std::int8_t, 2>(4, std::vector<std::int8_t>(5))));
    int n = 0;
    // The 120 values run from 0 - 125 = -125 to 119 - 125 = -6. They fit a signed byte and none
    // repeats, so an element in the wrong place cannot match by chance.
    for (auto& a : list)
        for (auto& b : a)
            for (auto& c : b)
                for (auto& d : c) d = static_cast<std::int8_t>(n++ % 251 - 125);
    const auto array = arrayFromVector<std::int8_t, 4>(list);
    ASSERT_EQ(array.values.size(), 120u);
    for (std::size_t i = 0; i < 2; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            for (std::size_t k = 0; k < 4; ++k)
                for (std::size_t l = 0; l < 5; ++l) {
                    // For the last index (1, 2, 3, 4) this is 60 + 40 + 15 + 4 = 119, the last
                    // position in storage.
                    const auto at = i * array.offsets[0] + j * array.offsets[1] + k * array.offsets[2] + l * array.offsets[3];
                    ASSERT_EQ(array.values.at(at), list[i][j][k][l]) << i << j << k << l;
                }
    EXPECT_EQ(buildList(array), list);
}

TEST(TensorArray, BoolArraysKeepEveryBitInPlace)
{
    // std::vector<bool> packs its elements and hands out proxies instead of bool references, so
    // copying code that suits other element types can fail here. The mixed pattern shows whether a
    // bit was lost or moved.
    const NestedList<bool, 4> list = {{{{true, false}, {false, false}}, {{true, true}, {false, true}}}};
    const auto array = arrayFromVector<bool, 4>(list);
    EXPECT_EQ(array.dimensions, (Ext4{1, 2, 2, 2}));
    EXPECT_EQ(array.values, (std::vector<bool>{true, false, false, false, true, true, false, true}));
    EXPECT_EQ(buildList(array), list);

    const NestedList<bool, 1> flat = {true, false, true};
    EXPECT_EQ(buildList(arrayFromVector<bool, 1>(flat)), flat);
}

TEST(TensorArray, ListsIgnoreOffsetsAndRefuseAWrongValueCount)
{
    Array2Int8 array = arrayFromVector<std::int8_t, 2>({{1, 2, 3}, {4, 5, 6}});
    // These are not the strides of (2, 3). buildList still returns the right rows because it goes
    // by the dimensions and the storage order.
    array.offsets = {1, 2};
    EXPECT_EQ(buildList(array), (NestedList<std::int8_t, 2>{{1, 2, 3}, {4, 5, 6}}));

    struct Case {
        Ext2 dimensions;
        std::vector<std::int8_t> values;
        std::string error;
    };
    // Both too few and too many values are refused. With (4294967296, 0) the value count of 0 is
    // right, so the size limit has to be tested separately; otherwise the list would need 2^32
    // empty rows.
    const Case cases[] = {
        {{2, 3}, {1, 2, 3, 4, 5}, "Array dimensions (2, 3) need 6 values, found 5."},
        {{2, 3}, {1, 2, 3, 4, 5, 6, 7}, "Array dimensions (2, 3) need 6 values, found 7."},
        {{4294967296, 0}, {}, "Array dimensions (4294967296, 0) are too large: the element count must fit 32 bits."},
        {{1, 1}, {}, "Array dimensions (1, 1) need 1 values, found 0."},
    };
    for (const auto& c : cases) {
        array.dimensions = c.dimensions;
        array.values = c.values;
        EXPECT_EQ(errorText([&] { buildList(array); }), c.error);
    }
}

TEST(TensorArray, CursorsStopAtTheEndOfTheStorage)
{
    std::vector<std::int16_t> storage(3);
    Cursor<std::vector<std::int16_t>> out{storage};
    const NestedList<std::int16_t, 2> list = {{1, 2}, {3, 4}};
    // The storage has room for three of the four values, so the fourth write, at zero-based
    // position 3, throws.
    EXPECT_EQ(errorText([&] { fillArray<std::int16_t, decltype(out), 2, 2>(out, Ext2{2, 2}, list); }),
              "Array position 3 is past its 3 values.");
    // The cursor writes straight into storage, so values placed before the error stay there. A
    // caller that needs all or nothing has to fill a separate array first.
    EXPECT_EQ(storage, (std::vector<std::int16_t>{1, 2, 3}));

    const std::vector<bool> bits = {true};
    Cursor<const std::vector<bool>> in{bits};
    NestedList<bool, 2> read;
    EXPECT_EQ(errorText([&] { fillVector<bool, decltype(in), 2, 2>(in, Ext2{1, 2}, read); }),
              "Array position 1 is past its 1 values.");
}

TEST(TensorArray, RecordAccessorsExchangeWholeNestedLists)
{
    using Row = std::decay_t<decltype(std::get<1>(kestrum::MetaHolder<fixture::Layer>::members))>;
    static_assert(Row::hasAccessors);
    // The accessors trade in nested lists while the record keeps an Array4Int8. These checks run
    // at compile time, so a changed type stops the build.
    static_assert(std::is_same_v<Row::GetType, NestedList<std::int8_t, 4>>);
    static_assert(std::is_same_v<Row::SetType, NestedList<std::int8_t, 4>>);
    static_assert(std::is_same_v<Row::StoredType, Array4Int8>);
    static_assert(!std::get<0>(kestrum::MetaHolder<fixture::Layer>::members).hasAccessors);

    const auto& weights = std::get<1>(kestrum::MetaHolder<fixture::Layer>::members);
    const auto& biases = std::get<2>(kestrum::MetaHolder<fixture::Layer>::members);
    const auto& killBits = std::get<3>(kestrum::MetaHolder<fixture::Layer>::members);
    EXPECT_STREQ(weights.name, "weights");

    fixture::Layer layer;
    EXPECT_EQ(weights.getter(layer), (NestedList<std::int8_t, 4>{}));

    weights.setter(layer, {{{{1, 2}}}, {{{3, 4}}}});
    EXPECT_EQ(layer.weights.dimensions, (Ext4{2, 1, 1, 2}));
    EXPECT_EQ(layer.weights.offsets, (Ext4{2, 2, 2, 1}));

    auto read = weights.getter(layer);
    // Changing the returned list has no effect on the layer until the whole list is handed back to
    // the setter.
    read[0][0][0][0] = 9;
    EXPECT_EQ(layer.weights.values[0], 1); // a read is a copy
    weights.setter(layer, read);
    EXPECT_EQ(layer.weights.values[0], 9);

    const Array4Int8 before = layer.weights;
    // The second innermost list is one value short, so the setter throws. The layer must keep its
    // previous array, so nothing of the new list may reach it before the shape has been accepted.
    EXPECT_EQ(errorText([&] { weights.setter(layer, {{{{1, 2}}}, {{{3}}}}); }), inconsistent);
    EXPECT_EQ(layer.weights, before);
    EXPECT_THROW(weights.setter(layer, {{{{1, 2}}}, {{{3}}}}), std::invalid_argument);

    // Rank 1 takes any list.
    biases.setter(layer, {-1, 2, 300});
    EXPECT_EQ(layer.biases.dimensions[0], 3u);
    EXPECT_EQ(biases.getter(layer), (std::vector<std::int16_t>{-1, 2, 300}));

    killBits.setter(layer, {{{true}, {false}}});
    EXPECT_EQ(killBits.getter(layer), (NestedList<bool, 3>{{{true}, {false}}}));

    // An array that was made inconsistent member by member does not list.
    layer.weights.values.pop_back();
    // The extents still call for 2 * 1 * 1 * 2 = 4 values after one was removed; the getter
    // refuses instead of returning a partial list.
    EXPECT_EQ(errorText([&] { weights.getter(layer); }), "Array dimensions (2, 1, 1, 2) need 4 values, found 3.");
}

TEST(TensorArray, ReflectionTables)
{
    using kestrum::MetaHolder;
    std::vector<std::string> names;
    // The lambda is instantiated for the type of the member at hand, so the static assertions
    // inside apply to all three.
    kestrum::forEach(MetaHolder<Array3Int16>::members, [&](const auto& m) {
        names.push_back(m.name);
        static_assert(!std::decay_t<decltype(m)>::hasAccessors);
        static_assert(std::decay_t<decltype(m)>::access == kestrum::property::PythonAccessSpecifier::ReadWrite);
    });
    EXPECT_EQ(names, (std::vector<std::string>{"dimensions", "offsets", "values"}));

    using Ctors = std::decay_t<decltype(MetaHolder<Array3Int16>::constructors)>;
    // Position matters in this tuple: the fill constructor is picked by index 3 below. It takes
    // the element value first, then one extent per dimension.
    static_assert(std::is_same_v<Ctors, std::tuple<kestrum::Constructor<>, kestrum::Constructor<Ext3>,
                                                   kestrum::Constructor<Extents, Extents, Extents>,
                                                   kestrum::Constructor<std::int16_t, Extents, Extents, Extents>>>);
    const auto built = std::tuple_element_t<3, Ctors>::construct<Array3Int16>(5, 1, 1, 2);
    EXPECT_EQ(built.values, (std::vector<std::int16_t>{5, 5}));

    struct Case {
        std::string registered;
        kestrum::traits::TypeInfo info;
        std::string expectedRegistered;
        std::string expectedTypeName;
    };
    // An array type has two names: the registered one is the alias, the other is the spelled-out
    // template type. The 16-bit rows build the latter with arrayText, since the element's name
    // depends on the compiler.
    const Case cases[] = {
        {kestrum::registeredName<Array2Int8>(), kestrum::traits::getTypeInfo<Array2Int8>(), "util::tensor::Array2Int8",
         "util::tensor::Array<signed char, 2>"},
        {kestrum::registeredName<Array4Int8>(), kestrum::traits::getTypeInfo<Array4Int8>(), "util::tensor::Array4Int8",
         "util::tensor::Array<signed char, 4>"},
        {kestrum::registeredName<Array4Bool>(), kestrum::traits::getTypeInfo<Array4Bool>(), "util::tensor::Array4Bool",
         "util::tensor::Array<bool, 4>"},
        {kestrum::registeredName<Array1Int16>(), kestrum::traits::getTypeInfo<Array1Int16>(),
         "util::tensor::Array1Int16", arrayText(typeName<std::int16_t>(), 1)},
        {kestrum::registeredName<Array1Bool>(), kestrum::traits::getTypeInfo<Array1Bool>(), "util::tensor::Array1Bool",
         "util::tensor::Array<bool, 1>"},
        {kestrum::registeredName<Array3Int16>(), kestrum::traits::getTypeInfo<Array3Int16>(),
         "util::tensor::Array3Int16", arrayText(typeName<std::int16_t>(), 3)},
        {kestrum::registeredName<Array3Bool>(), kestrum::traits::getTypeInfo<Array3Bool>(), "util::tensor::Array3Bool",
         "util::tensor::Array<bool, 3>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.registered, c.expectedRegistered);
        EXPECT_EQ(c.info.name, c.expectedTypeName);
        // The same value is expected for each row, whatever the element type or rank.
        EXPECT_EQ(c.info.meta, 0x180100u);
    }
}
