/*
 * Pins how DvsEvent is registered and how it looks in binary and in JSON, with each form read back
 * into an equal value.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "TestBytes.hpp"
#include "camera/event/DvsEvent.hpp"
#include "kestrum/wire/JsonState.hpp"
#include "kestrum/wire/Serialization.hpp"

using camera::event::DvsEvent;

TEST(CameraDvsEvent, DefaultsEqualityAndTables)
{
    const DvsEvent e;
    EXPECT_EQ(e, (DvsEvent{0, 0, false, 0}));
    EXPECT_NE(e, (DvsEvent{0, 0, true, 0}));
    EXPECT_EQ(kestrum::registeredName<DvsEvent>(), "camera::event::DvsEvent");
    EXPECT_EQ(kestrum::getNumMembers<DvsEvent>(), 4u);
    EXPECT_EQ(kestrum::getNumConstructors<DvsEvent>(), 1u);
}

TEST(CameraDvsEvent, BinaryAndJsonForms)
{
    const DvsEvent e{10, 20, true, -5};
    // Fields go out in declaration order, little-endian and unpadded: 10 is 0A 00, 20 is 14 00,
    // true is 01, and -5 fills the last eight bytes in two's complement, 13 bytes in all.
    EXPECT_EQ(hexText(kestrum::serializeToBuffer(e)), "0A 00 14 00 01 FB FF FF FF FF FF FF FF");
    EXPECT_EQ(kestrum::deserializeExact<DvsEvent>(kestrum::serializeToBuffer(e)), e);

    const std::string json = kestrum::saveStateToJSON(e);
    EXPECT_LT(json.find("\"x\""), json.find("\"y\""));
    EXPECT_LT(json.find("\"y\""), json.find("\"polarity\": true"));
    EXPECT_LT(json.find("\"polarity\""), json.find("\"timestamp\": -5"));
    DvsEvent back;
    kestrum::loadStateFromJSON(back, json);
    EXPECT_EQ(back, e);
}
