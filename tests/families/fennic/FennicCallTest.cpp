// What the fennic model's, its nodes' and the dev kit's calls carry: their argument
// payloads byte for byte and the type identities a proxy checks before it calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fennic/FennicDevKit.hpp"
#include "fennic/FennicModel.hpp"
#include "fennic/FennicNodeTypes.hpp"
#include "fennic/TolvaneModule.hpp"
#include "kestrum/meta/Meta.hpp"
#include "kestrum/wire/Serialization.hpp"
#include "kestrum/meta/TypeInfo.hpp"
#include "kestrum/meta/TypeName.hpp"

using namespace fennic::event;
using Bytes = std::vector<std::uint8_t>;

namespace {

TEST(FennicCall, EventBatchPayloadsByteForByte)
{
    std::vector<InputEvent> none;
    EXPECT_EQ(kestrum::serializeToBuffer(none), Bytes(8, 0));
    std::vector<InputEvent> reset{ResetSensorPixel{}};
    EXPECT_EQ(kestrum::serializeToBuffer(reset), (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0}));
    // The model's write takes the batch by reference, the module's by const reference:
    // the same bytes either way.
    std::vector<InputEvent> batch{Spike{1, 2, 3, 4, 5}, WriteRegisterValue{3, 5, 0x1234}, ReadProbe{2}};
    const std::vector<InputEvent>& constant = batch;
    EXPECT_EQ(kestrum::serializeToBuffer(batch), kestrum::serializeToBuffer(constant));
    // u64 count, then per element its i32 alternative index and its fields.
    const Bytes bytes = kestrum::serializeToBuffer(batch);
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 12), (Bytes{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(FennicCall, AConfigurationPayloadStartsWithItsFirstLayer)
{
    fennic::configuration::FennicConfiguration configuration;
    configuration.cnn_layers[0].leak_enable = true;
    const Bytes whole = kestrum::serializeToBuffer(configuration);
    const Bytes first = kestrum::serializeToBuffer(configuration.cnn_layers[0]);
    ASSERT_GT(whole.size(), first.size());
    EXPECT_EQ(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(first.size())), first);
}

TEST(FennicCall, ReferenceIdentitiesShareTheRecordButNotTheMetaOrText)
{
    using Source = graph::nodes::BasicSourceNode<OutputEvent>;
    const auto reference = kestrum::traits::getTypeInfo<Source&>();
    const auto value = kestrum::traits::getTypeInfo<Source>();
    EXPECT_EQ(reference.info, value.info);
    EXPECT_EQ(reference.meta, 0x00101400u);
    EXPECT_EQ(value.meta, 0x00180100u);
    EXPECT_EQ(reference.name, std::string(typeName<Source&>()));
    EXPECT_NE(reference.name, value.name);
    EXPECT_FALSE(reference == value);
    EXPECT_EQ(kestrum::traits::getTypeInfo<fennic::FennicModel&>().meta, 1053696u);
    EXPECT_EQ(kestrum::traits::getTypeInfo<std::vector<Measurement>>().meta, 0x00180100u);
}

} // namespace
