#include <gtest/gtest.h>

#include <any>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "kestrum/wire/BoxedPtr.hpp"
#include "kestrum/meta/TypeInfo.hpp"

using namespace kestrum;
using namespace kestrum::traits;

namespace {
enum class Color : std::uint8_t { red };
}

TEST(TypeInfo, KindWords)
{
    struct Case {
        TypeInfo info;
        std::uint32_t meta;
    };
    const Case cases[] = {
        {getTypeInfo<bool>(), 983048},
        {getTypeInfo<char>(), 983048},
        {getTypeInfo<unsigned long long>(), 983048},
        {getTypeInfo<float>(), 983056},
        {getTypeInfo<double>(), 983056},
        {getTypeInfo<void>(), 65538},
        {getTypeInfo<Color>(), 1835072},
        {getTypeInfo<std::string>(), 1573120},
        {getTypeInfo<std::array<unsigned, 64>>(), 1573120},
        {getTypeInfo<std::optional<unsigned short>>(), 1573120},
        {getTypeInfo<kestrum::BoxedPtr>(), 1573120},
        {getTypeInfo<FunctionParams<>>(), 1573120},
        {getTypeInfo<std::vector<double>&>(), 1053696},
        {getTypeInfo<const std::vector<double>&>(), 9442304},
    };
    for (const auto& c : cases) EXPECT_EQ(c.info.meta, c.meta) << c.info.name;
}

TEST(TypeInfo, Equality)
{
    EXPECT_EQ(getTypeInfo<int>(), getTypeInfo<int>());
    const auto copy = getTypeInfo<std::vector<float>>();
    EXPECT_EQ(copy, TypeInfo(copy));
    EXPECT_FALSE(getTypeInfo<int>() == getTypeInfo<unsigned>());
    EXPECT_EQ(getTypeInfo<int>().meta, getTypeInfo<unsigned>().meta);

    const auto ref = getTypeInfo<const std::vector<double>&>();
    const auto val = getTypeInfo<std::vector<double>>();
    EXPECT_EQ(ref.info, val.info);
    EXPECT_FALSE(ref == val);

    TypeInfo empty;
    EXPECT_FALSE(empty == empty);
    TypeInfo renamed = getTypeInfo<int>();
    renamed.name = "int ";
    EXPECT_FALSE(renamed == getTypeInfo<int>());
}

TEST(TypeInfo, TextForm)
{
    EXPECT_EQ(getTypeInfo<int>()(), "kestrum::traits::TypeInfo {name = int, meta = 983048}");
    EXPECT_EQ(getTypeInfo<void>()(), "kestrum::traits::TypeInfo {name = void, meta = 65538}");
    EXPECT_EQ(getTypeInfo<FunctionParams<>>().name, "kestrum::FunctionParams<>");
    using TwoUnsigned = FunctionParams<unsigned, unsigned>;
    EXPECT_EQ(getTypeInfo<TwoUnsigned>().name, "kestrum::FunctionParams<unsigned int, unsigned int>");
    // Reference parameters keep their declarator in the list's name.
    const auto name = getTypeInfo<FunctionParams<const std::string&>>().name;
    EXPECT_EQ(name.rfind("kestrum::FunctionParams<const std::", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 2), "&>") << name;
}

TEST(TypeName, CompilerText)
{
    static_assert(typeName<int>() == "int");
    static_assert(typeName<kestrum::BoxedPtr>() == "kestrum::BoxedPtr");
    EXPECT_EQ(typeName<const std::any*>().find("const std::"), 0u);
    using Bools4 = std::array<bool, 4>;
    EXPECT_NE(typeName<Bools4>().find("4>"), std::string_view::npos);
}
