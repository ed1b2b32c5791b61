/*
 * Pins the memory layout of Event so that a vector of them can be copied to and from raw bytes
 * with memcpy. The field offsets, the 40-byte record and equality over all six fields belong
 * together, since the round trip is judged by the same operator that the last test checks field by
 * field.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "vantor/Event.hpp"

using vantor::Event;

TEST(VantorEvent, FieldsSitWhereTheStreamExpectsThem)
{
    EXPECT_EQ(offsetof(Event, source), 0u);
    EXPECT_EQ(offsetof(Event, y), 8u);
    EXPECT_EQ(offsetof(Event, x), 16u);
    EXPECT_EQ(offsetof(Event, layer), 24u);
    EXPECT_EQ(offsetof(Event, timestamp), 32u);
    EXPECT_EQ(offsetof(Event, feature), 36u);

    const Event e(1, 2, 3, 4, 5, 6);
    EXPECT_EQ(e.source, 1u);
    EXPECT_EQ(e.y, 2u);
    EXPECT_EQ(e.x, 3u);
    EXPECT_EQ(e.layer, 4u);
    EXPECT_EQ(e.timestamp, 5u);
    EXPECT_EQ(e.feature, 6u);
}

TEST(VantorEvent, BatchSurvivesRawByteRoundTrip)
{
    const std::vector<Event> batch{{0, 127, 5, 0, 0xFFFFFFFFu, 1},
                                   {1, 0, 0, 3, 42, 0},
                                   {~0ull, ~0ull, ~0ull, ~0ull, 0, 0xFFFFFFFFu}};
    std::vector<unsigned char> bytes(batch.size() * sizeof(Event));
    std::memcpy(bytes.data(), batch.data(), bytes.size());
    // Three records of 40 bytes: four 8-byte fields, then two 4-byte ones, with no padding at the
    // end.
    ASSERT_EQ(bytes.size(), 120u);
    // Little-endian x of the first record at byte 16.
    EXPECT_EQ(bytes[16], 5);
    // Offset 32 is where the first record's timestamp starts, and its value has all bits set.
    EXPECT_EQ(bytes[32], 0xFF);

    std::vector<Event> rebuilt(bytes.size() / sizeof(Event));
    std::memcpy(rebuilt.data(), bytes.data(), bytes.size());
    EXPECT_EQ(rebuilt, batch);
}

TEST(VantorEvent, EqualityLooksAtEveryField)
{
    const Event base(1, 2, 3, 4, 5, 6);
    // Each entry changes one field of base to 9, so a comparison that skipped a field would fail
    // on that entry.
    const Event differing[] = {{9, 2, 3, 4, 5, 6}, {1, 9, 3, 4, 5, 6}, {1, 2, 9, 4, 5, 6},
                               {1, 2, 3, 9, 5, 6}, {1, 2, 3, 4, 9, 6}, {1, 2, 3, 4, 5, 9}};
    EXPECT_EQ(base, Event(1, 2, 3, 4, 5, 6));
    for (const Event& other : differing) EXPECT_NE(base, other);
    EXPECT_EQ(Event(), Event(0, 0, 0, 0, 0, 0));
}
