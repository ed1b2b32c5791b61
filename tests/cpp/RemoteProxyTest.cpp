// Remote members, method calls, their type checks, remote classes and properties
// reached through methods: what each proxy operation pushes, what it refuses, and
// what it makes of the answer. The channel is the test's own; answers are given by
// running the callbacks of the pushed Call.
#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <thread>

#include "RemoteTestSupport.hpp"
#include "TestFixtures.hpp"
#include "kestrum/wire/BoxedPtr.hpp"
#include "kestrum/remote/Class.hpp"
#include "kestrum/remote/Property.hpp"
#include "util/Array.hpp"

using namespace kestrum;
using namespace std::chrono_literals;
using remotetest::concat;
using remotetest::headerBytes;
using traits::getTypeInfo;
using traits::TypeInfo;
using H = messages::Header;

namespace {
constexpr std::uint64_t allOnes = std::numeric_limits<std::uint64_t>::max();

// A type whose tables repeat names.
struct Repeats {
    std::uint8_t a = 0;
    std::uint16_t b = 0;
    std::uint32_t a2 = 0;
    std::uint64_t c = 0;
    util::tensor::Array2Int8 grid;
    void x() {}
    bool y() const { return true; }
    void x2(std::uint8_t) {}
};
} // namespace

template <>
struct kestrum::MetaHolder<Repeats> {
    using Self = Repeats;
    static constexpr std::string_view name = "Repeats";
    static constexpr auto members =
        std::make_tuple(member("a", &Self::a), member("b", &Self::b), member("a", &Self::a2), member("c", &Self::c),
                        UTIL_ARRAY_MEMBER(grid));
    static constexpr std::tuple<> constructors{};
};
template <>
struct kestrum::MetaFunctionHolder<Repeats> {
    using Self = Repeats;
    static constexpr auto memberFuncs = std::make_tuple(memberFunction("x", &Self::x), memberFunction("y", &Self::y),
                                                        memberFunction("x", &Self::x2, "value"));
};

namespace {
template <class T>
std::string typeText()
{
    return getTypeInfo<T>()();
}

struct Proxies : remotetest::Channel {
    const StoreRef target{1, 5};
    // A call that should have been refused fails instead of waiting for an hour.
    const remote::ScopedDeadlines deadlines{{2s, 2s, 2s}};

    // Runs an operation that waits for its answer, takes the Call it pushed, answers
    // it with `hex` and returns what the operation returned.
    template <class F>
    auto answered(F operation, const std::string& hex, messages::Call* pushed = nullptr)
    {
        auto result = std::async(std::launch::async, operation);
        std::optional<messages::Message> message;
        for (auto until = std::chrono::steady_clock::now() + 2s; !message && std::chrono::steady_clock::now() < until;)
            message = channel->tryReceive();
        if (!message) throw std::runtime_error("nothing was pushed");
        auto call = std::get<messages::Call>(std::move(*message));
        EXPECT_EQ(result.wait_for(20ms), std::future_status::timeout) << "returned before its answer";
        const Bytes bytes = hexBytes(hex);
        std::stringstream stream(std::string(bytes.begin(), bytes.end()));
        call.replyCallback(stream);
        if (pushed) *pushed = std::move(call);
        return result.get();
    }

    // The runtime_error text an operation throws, and that it pushed nothing.
    template <class F>
    std::string refusal(F operation)
    {
        std::string text = "accepted";
        try {
            operation();
        } catch (const std::runtime_error& e) {
            text = e.what();
        }
        EXPECT_TRUE(nothingPushed()) << "a refused operation pushed a message";
        return text;
    }

    remote::MemberFunction function(TypeInfo returnInfo, TypeInfo paramInfo, std::uint64_t index = 3)
    {
        return remote::MemberFunction(handle, target, std::move(returnInfo), std::move(paramInfo), index);
    }
};
} // namespace

// ---- Members ---------------------------------------------------------------------

TEST_F(Proxies, MemberGetSendsAGetAndReturnsTheAnsweredValue)
{
    const remote::Member member(handle, target, getTypeInfo<std::uint16_t>(), 2);
    messages::Call call;
    EXPECT_EQ(answered([&] { return member.get<std::uint16_t>(); }, "34 12", &call), 0x1234);
    EXPECT_EQ(call.header, (H{0, 1, 5, StoreCommand::get, 2}));
    EXPECT_TRUE(call.buffer.empty());
}

TEST_F(Proxies, MemberSetPushesTheValuesBinaryFormAndReturnsAtOnce)
{
    const auto setBytes = [&](auto value) {
        const remote::Member member(handle, target, getTypeInfo<decltype(value)>(), 2);
        member.set(value);
        auto set = takeAs<messages::Set>();
        EXPECT_EQ(set.header, (H{0, 1, 5, StoreCommand::set, 2}));
        return hexText(set.buffer);
    };
    EXPECT_EQ(setBytes(std::uint16_t{0x1234}), "34 12");
    EXPECT_EQ(setBytes(true), "01");
    EXPECT_EQ(setBytes(std::vector<double>{1.0}), "01 00 00 00 00 00 00 00 00 00 00 00 00 00 F0 3F");
    EXPECT_EQ(setBytes(std::optional<std::uint16_t>{}), "01");
    EXPECT_EQ(setBytes(std::optional<std::uint16_t>{0x1234}), "00 34 12");
}

TEST_F(Proxies, MemberTypeMismatchIsRefusedWithItsTextForReadAndWrite)
{
    const auto memberText = [](const std::string& type, std::uint64_t index) {
        return "kestrum::remote::Member{ type = " + type + ", id = " + std::to_string(index) +
               ", ref = kestrum::StoreRef{ storeId = 1, objId = 5}}";
    };
    const auto expected = [&](const std::string& type, std::uint64_t index, const std::string& given) {
        return "Type mismatch in setting member. Member = " + memberText(type, index) + ", provided =  " + given +
               " was provided.";
    };

    const remote::Member i32(handle, target, getTypeInfo<std::int32_t>(), 2);
    const auto i32Refusal = expected(typeText<std::int32_t>(), 2, typeText<std::uint32_t>());
    EXPECT_EQ(refusal([&] { i32.get<std::uint32_t>(); }), i32Refusal);
    EXPECT_EQ(refusal([&] { i32.set<std::uint32_t>(1); }), i32Refusal);
    EXPECT_NE(i32Refusal.find("meta = 983048}, id"), std::string::npos);

    // Same width, another type. (std::size_t is std::uint64_t itself with this compiler.)
    static_assert(!std::is_same_v<std::uint64_t, unsigned long long>);
    const remote::Member u64(handle, target, getTypeInfo<std::uint64_t>(), allOnes);
    EXPECT_EQ(refusal([&] { u64.get<unsigned long long>(); }),
              expected(typeText<std::uint64_t>(), allOnes, typeText<unsigned long long>()));
    EXPECT_NE(u64().find("id = 18446744073709551615,"), std::string::npos);

    const remote::Member taps(handle, target, getTypeInfo<std::vector<double>>(), 0);
    EXPECT_EQ(refusal([&] { taps.rtcheck<const std::vector<double>&>(); }),
              expected(typeText<std::vector<double>>(), 0, typeText<const std::vector<double>&>()));

    // The member is unchanged and works with its own type afterwards.
    i32.set<std::int32_t>(-1);
    EXPECT_EQ(hexText(takeAs<messages::Set>().buffer), "FF FF FF FF");
}

// ---- Method calls ----------------------------------------------------------------

TEST_F(Proxies, MethodCallPayloadsAreTheArgumentsInOrder)
{
    const auto pushedBy = [&](auto invoke, auto params) {
        const auto fn = function(getTypeInfo<void>(), getTypeInfo<decltype(params)>());
        messages::Call call;
        answered([&] { invoke(fn); }, "", &call);
        EXPECT_EQ(call.header, (H{0, 1, 5, StoreCommand::call, 3}));
        return hexText(call.buffer);
    };
    EXPECT_EQ(pushedBy([](const auto& f) { f.template invoke<void, std::uint32_t, std::uint32_t>(1, 2); },
                       FunctionParams<std::uint32_t, std::uint32_t>{}),
              "01 00 00 00 02 00 00 00");
    EXPECT_EQ(pushedBy([](const auto& f) { f.template invoke<void, std::size_t, double>(3, 0.5); },
                       FunctionParams<std::size_t, double>{}),
              "03 00 00 00 00 00 00 00 00 00 00 00 00 00 E0 3F");
    EXPECT_EQ(pushedBy([](const auto& f) { f.template invoke<void, std::string>("abc"); },
                       FunctionParams<std::string>{}),
              "03 00 00 00 00 00 00 00 61 62 63");
    EXPECT_EQ(pushedBy([](const auto& f) { f.template invoke<void, const std::string&>("abc"); },
                       FunctionParams<const std::string&>{}),
              "03 00 00 00 00 00 00 00 61 62 63");
    EXPECT_EQ(pushedBy([](const auto& f) { f.template invoke<void, std::uint8_t, std::uint16_t>(0x12, 0x3456); },
                       FunctionParams<std::uint8_t, std::uint16_t>{}),
              "12 56 34");
    EXPECT_EQ(pushedBy([](const auto& f) { f.template invoke<void>(); }, FunctionParams<>{}), "");
    std::vector<double> rates{2.0};
    EXPECT_EQ(pushedBy([&](const auto& f) { f.template invoke<void, std::vector<double>&>(rates); },
                       FunctionParams<std::vector<double>&>{}),
              "01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 40");
    EXPECT_EQ(rates, std::vector<double>{2.0});
}

TEST_F(Proxies, MethodCallReturnsTheAnsweredResult)
{
    const auto fn = function(getTypeInfo<std::vector<std::uint8_t>>(), getTypeInfo<FunctionParams<>>());
    EXPECT_EQ(answered([&] { return fn.invoke<std::vector<std::uint8_t>>(); }, "02 00 00 00 00 00 00 00 07 08"),
              (std::vector<std::uint8_t>{7, 8}));
}

TEST_F(Proxies, MethodTypeMismatchIsRefusedWithItsTextAndNothingSent)
{
    const auto expected = [](const remote::MemberFunction& fn, const std::string& givenReturn,
                             const std::string& givenParams) {
        return "Type mismatch in member function invokation.\nThis = " + fn() + ".\nGiven return = " + givenReturn +
               ".\nGiven param = " + givenParams + ".\n";
    };
    using ConstString = FunctionParams<const std::string&>;
    const auto greet = function(getTypeInfo<std::string>(), getTypeInfo<ConstString>(), 1);
    EXPECT_EQ(refusal([&] { greet.invoke<std::string, std::string>("x"); }),
              expected(greet, typeText<std::string>(), typeText<FunctionParams<std::string>>()));

    const auto pair = function(getTypeInfo<void>(), getTypeInfo<FunctionParams<std::uint8_t, std::uint16_t>>());
    EXPECT_EQ(refusal([&] { pair.invoke<void, std::uint16_t, std::uint8_t>(1, 2); }),
              expected(pair, typeText<void>(), typeText<FunctionParams<std::uint16_t, std::uint8_t>>()));

    // Returns differ: the parameters are not compared, but still shown.
    const auto count = function(getTypeInfo<std::uint64_t>(), getTypeInfo<FunctionParams<>>());
    EXPECT_EQ(refusal([&] { count.invoke<unsigned long long, std::uint32_t>(1); }),
              expected(count, typeText<unsigned long long>(), typeText<FunctionParams<std::uint32_t>>()));
    EXPECT_EQ(refusal([&] { count.invoke<unsigned long long>(); }),
              expected(count, typeText<unsigned long long>(), typeText<FunctionParams<>>()));

    // A proxy recorded with a plain vector cannot hand out the held value.
    const auto plain = function(getTypeInfo<std::vector<double>>(), getTypeInfo<FunctionParams<>>(), 4);
    EXPECT_EQ(refusal([&] { (void)plain.invoke<const std::vector<double>&>(); }),
              expected(plain, typeText<const std::vector<double>&>(), typeText<FunctionParams<>>()));
}

TEST_F(Proxies, MethodDescriptionNamesItsTypesIndexAndTarget)
{
    const remote::MemberFunction fn(handle, StoreRef{1, 0}, getTypeInfo<bool>(), getTypeInfo<FunctionParams<>>(), 3);
    EXPECT_EQ(fn(), "kestrum::remote::MemberFunction{ return = kestrum::traits::TypeInfo {name = " +
                        std::string(typeName<bool>()) + ", meta = 983048}, param = kestrum::traits::TypeInfo {name = " +
                        std::string(typeName<FunctionParams<>>()) +
                        ", meta = 1573120}, id = 3, ref = kestrum::StoreRef{ storeId = 1, objId = 0}}");
}

// ---- Properties reached through methods ------------------------------------------

TEST_F(Proxies, AHeldPropertyBecomesAMemberOnePathEntryLonger)
{
    const auto getRates = function(getTypeInfo<const std::vector<double>&>(), getTypeInfo<FunctionParams<>>(), 4);
    const remote::Member rates = getRates.invoke<const std::vector<double>&>();
    EXPECT_TRUE(nothingPushed());
    EXPECT_EQ(rates.index(), allOnes);
    EXPECT_EQ(rates.typeInfo(), getTypeInfo<std::vector<double>>());
    EXPECT_EQ(rates.getReference(), target);
    ASSERT_EQ(rates.path().size(), 1u);
    EXPECT_EQ(rates.path()[0].header, (H{1, 1, 5, StoreCommand::internal, 4}));
    EXPECT_TRUE(rates.path()[0].arguments.empty());

    // Two holders name the same value; a write replaces it whole, length included.
    const python::Property<std::vector<double>> holder{getRates.invoke<const std::vector<double>&>()};
    holder.set({});
    auto call = takeAs<messages::Call>();
    EXPECT_EQ(call.header, (H{1, 1, 5, StoreCommand::internal, 4}));
    EXPECT_FALSE(call.replyCallback);
    EXPECT_EQ(call.buffer, concat({headerBytes(H{0, 1, 5, StoreCommand::set, allOnes}), Bytes(8, 0)}));
}

TEST_F(Proxies, APropertyBehindAClassTypedHopIsReadWithOneCallOfTwoHops)
{
    const remote::Class<fixtures::Widget> widget(handle, StoreRef{1, 0});
    const remote::Class<fixtures::Sensor> sensor(widget.methodMap().at("getSensor"), 4, std::tuple<>{});
    const auto taps = sensor.methodMap().at("getTaps").invoke<std::vector<double>&>();
    messages::Call call;
    EXPECT_EQ(answered([&] { return taps.get<std::vector<double>>(); }, "01 00 00 00 00 00 00 00 00 00 00 00 00 00 F0 3F",
                       &call),
              std::vector<double>{1.0});
    EXPECT_EQ(call.header, (H{1, 1, 0, StoreCommand::internal, 4}));
    EXPECT_EQ(call.buffer, concat({headerBytes(H{1, 1, 0, StoreCommand::internal, 2}),
                                   headerBytes(H{0, 1, 0, StoreCommand::get, allOnes})}));
}

// ---- Classes ---------------------------------------------------------------------

TEST_F(Proxies, ClassEntriesCarryTheRowPositionsAndDeclaredTypes)
{
    const remote::Class<BoxedPtr> boxed(handle, target);
    ASSERT_EQ(boxed.memberMap().size(), 3u);
    EXPECT_EQ(boxed.memberMap().at("address").index(), 0u);
    EXPECT_EQ(boxed.memberMap().at("pid").index(), 1u);
    EXPECT_EQ(boxed.memberMap().at("type").index(), 2u);
    EXPECT_EQ(boxed.memberMap().at("pid").typeInfo(), getTypeInfo<std::int32_t>());
    ASSERT_EQ(boxed.methodMap().size(), 1u);
    EXPECT_EQ(boxed.methodMap().at("isValid").index(), 0u);
    EXPECT_EQ(boxed.methodMap().at("isValid").returnInfo(), getTypeInfo<bool>());
    EXPECT_EQ(boxed.methodMap().at("isValid").paramInfo(), getTypeInfo<FunctionParams<>>());

    const remote::Class<fixtures::Widget> widget(handle, target);
    EXPECT_EQ(widget.methodMap().at("greet").paramInfo(), getTypeInfo<FunctionParams<const std::string&>>());
    EXPECT_EQ(widget.methodMap().at("getSensor").returnInfo(), getTypeInfo<fixtures::Sensor&>());
    EXPECT_EQ(widget.methodMap().at("sensorAt").index(), 7u);
    EXPECT_EQ(widget.memberMap().at("mode").typeInfo(), getTypeInfo<fixtures::Mode>());
    const remote::Class<fixtures::Sensor> sensor(handle, target);
    EXPECT_EQ(sensor.methodMap().at("getLabel").returnInfo(), getTypeInfo<const std::string&>());
    // Keys are the reflected names, exactly.
    EXPECT_EQ(widget.methodMap().count("get_sensor"), 0u);
    EXPECT_EQ(widget.methodMap().count("getsensor"), 0u);
    EXPECT_TRUE(nothingPushed());
}

TEST_F(Proxies, ARepeatedNameKeepsTheFirstRowAndItsPositionIsGivenToNobody)
{
    const remote::Class<Repeats> proxy(handle, target);
    ASSERT_EQ(proxy.memberMap().size(), 4u);
    EXPECT_EQ(proxy.memberMap().at("a").index(), 0u);
    EXPECT_EQ(proxy.memberMap().at("a").typeInfo(), getTypeInfo<std::uint8_t>());
    EXPECT_EQ(proxy.memberMap().at("b").index(), 1u);
    EXPECT_EQ(proxy.memberMap().at("c").index(), 3u);
    // A member shown to Python as nested lists is stored, and checked, as its array.
    EXPECT_EQ(proxy.memberMap().at("grid").typeInfo(), getTypeInfo<util::tensor::Array2Int8>());
    ASSERT_EQ(proxy.methodMap().size(), 2u);
    EXPECT_EQ(proxy.methodMap().at("x").index(), 0u);
    EXPECT_EQ(proxy.methodMap().at("x").paramInfo(), getTypeInfo<FunctionParams<>>());
    EXPECT_EQ(proxy.methodMap().at("y").index(), 1u);
}

TEST_F(Proxies, ACopyOutlivesItsSourceAndAMovedFromClassIsEmpty)
{
    auto source = std::make_unique<remote::Class<fixtures::Widget>>(handle, target);
    const remote::Class<fixtures::Widget> copy(*source);
    source.reset();
    copy.memberMap().at("count").set<std::int32_t>(3);
    EXPECT_EQ(takeAs<messages::Set>().header, (H{0, 1, 5, StoreCommand::set, 1}));

    remote::Class<fixtures::Widget> from(handle, target);
    const remote::Class<fixtures::Widget> to(std::move(from));
    EXPECT_TRUE(from.memberMap().empty());
    EXPECT_TRUE(from.methodMap().empty());
    EXPECT_EQ(from.getReference(), target);
    EXPECT_EQ(to.methodMap().size(), 13u);
}

TEST(RemoteNames, ClassAndPropertyHolderNames)
{
    EXPECT_EQ(python::remoteClassName<BoxedPtr>(), "__Remote__kestrum::BoxedPtr__");
    const auto property = python::remotePropertyName<std::vector<double>>();
    EXPECT_EQ(property.rfind("__Remote__Property__std_vector_double", 0), 0u) << property;
    EXPECT_EQ(property.substr(property.size() - 2), "__");
    EXPECT_EQ(property.find_first_of(":<>, "), std::string::npos) << property;
}
