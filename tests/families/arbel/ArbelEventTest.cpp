// The arbel event records: equality (the readout's values included), the variants'
// alternative order and binary form, the refused variant indices, signed memory data.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "TestBytes.hpp"
#include "arbel/ArbelEventTypes.hpp"
#include "kestrum/wire/Serialization.hpp"

using namespace arbel::event;

TEST(ArbelEvents, EqualityComparesEveryFieldAndTheReadoutsValues)
{
    EXPECT_EQ((Spike{3, 5}), (Spike{3, 5}));
    EXPECT_NE((Spike{3, 5}), (Spike{3, 6}));
    EXPECT_NE((Spike{3, 5}), (Spike{4, 5}));
    // The two differ only in sign, so comparing magnitudes would not be enough.
    EXPECT_NE((WriteMemoryValue{1, -1}), (WriteMemoryValue{1, 1}));
    EXPECT_NE((ReservoirSpike{1, 2}), (ReservoirSpike{1, 3}));
    EXPECT_NE((Version{1, 0}), (Version{0, 1}));

    Readout a{{1, 2}, 7};
    Readout b{{1, 2, 0}, 7};
    EXPECT_NE(a, b); // a trailing 0 is a value too
    b.neuron_values.pop_back();
    // With the extra 0 removed the values match again, which leaves the timestamp as the only
    // difference in the next step.
    EXPECT_EQ(a, b);
    b.timestamp = 8;
    EXPECT_NE(a, b);
    EXPECT_EQ((Readout{{}, 4}), (Readout{{}, 4}));

    EXPECT_EQ(TriggerProcessing{}, TriggerProcessing{});
    EXPECT_EQ(ReadVersion{}, ReadVersion{});
    // A field-less record equals only its own kind.
    EXPECT_NE(InputEvent{ReadVersion{}}, InputEvent{TriggerReadout{}});
}

TEST(ArbelEvents, AlternativeOrderIsTheWireIndex)
{
    // Indices count from 0, so the last input alternative is 11 and the last output alternative is
    // 8. Inserting or reordering an alternative shifts the indices after it and changes the binary
    // form checked below.
    EXPECT_EQ(std::variant_size_v<InputEvent>, 12u);
    EXPECT_EQ(std::variant_size_v<OutputEvent>, 9u);
    EXPECT_EQ(InputEvent{TriggerReadout{}}.index(), 11u);
    EXPECT_EQ(InputEvent{ReadReservoirSpike{}}.index(), 8u);
    EXPECT_EQ(OutputEvent{Version{}}.index(), 8u);
    EXPECT_EQ(OutputEvent{Readout{}}.index(), 1u);
    EXPECT_EQ(Measurement{PowerMeasurement{}}.index(), 1u);
    EXPECT_EQ(kestrum::registeredName<InputEvent>(), "arbel::event::InputEvent");
    EXPECT_EQ(kestrum::registeredName<ReadReservoirSynapticCurrent2>(), "arbel::event::ReadReservoirSynapticCurrent2");
    EXPECT_EQ(kestrum::registeredName<Measurement>(), "arbel::event::Measurement");
}

// A batch starts with an 8-byte little-endian count, and each event is a 4-byte index followed by
// its fields without padding.
TEST(ArbelEvents, BinaryFormOfBatchesAndRecords)
{
    // A field-less record is its index alone.
    EXPECT_EQ(kestrum::serializeToBuffer(std::vector<InputEvent>{TriggerReadout{}}),
              hexBytes("01 00 00 00 00 00 00 00 0B 00 00 00"));
    // After the count comes index 3, then address 0x100 as 00 01 00 00, then -1 as four FF bytes.
    EXPECT_EQ(kestrum::serializeToBuffer(std::vector<InputEvent>{WriteMemoryValue{0x100, -1}}),
              hexBytes("01 00 00 00 00 00 00 00 03 00 00 00 00 01 00 00 FF FF FF FF"));
    // A single event has no batch count. Index 1 is followed by the readout's own 8-byte count of
    // 2, the 16-bit values -2 (FE FF) and 3, and the 32-bit timestamp 9.
    EXPECT_EQ(kestrum::serializeToBuffer(OutputEvent{Readout{{-2, 3}, 9}}),
              hexBytes("01 00 00 00 02 00 00 00 00 00 00 00 FE FF 03 00 09 00 00 00"));
    // The 13 bytes are a 4-byte index, a one-byte field and an 8-byte double. Padding before the
    // double would make it longer.
    EXPECT_EQ(kestrum::serializeToBuffer(Measurement{PowerMeasurement{1, 0.5}}),
              hexBytes("01 00 00 00 01 00 00 00 00 00 00 E0 3F"));

    // One of each output alternative in index order, with an empty readout and negative values
    // among them.
    const std::vector<OutputEvent> batch{Spike{1, 2},         Readout{{}, 3},          RegisterValue{4, 5},
                                         MemoryValue{6, -3},  MembranePotential{7, -8}, SynapticCurrent{9, 10},
                                         ReservoirSynapticCurrent2{11, -12}, ReservoirSpike{13, 14}, Version{1, 0}};
    EXPECT_EQ(kestrum::deserializeExact<std::vector<OutputEvent>>(kestrum::serializeToBuffer(batch)), batch);
    // Two field-less records stand before the spike, so reading even one byte too many for either
    // would garble what follows.
    const std::vector<InputEvent> inputs{ReadVersion{}, TriggerProcessing{}, Spike{255, 4294967295u}};
    EXPECT_EQ(kestrum::deserializeExact<std::vector<InputEvent>>(kestrum::serializeToBuffer(inputs)), inputs);
}

TEST(ArbelEvents, AWeightReadBackKeepsItsSign)
{
    // The value passes through the binary form, where reading it back as unsigned would lose the
    // -3.
    const auto back = kestrum::deserializeExact<OutputEvent>(kestrum::serializeToBuffer(OutputEvent{MemoryValue{0x100, -3}}));
    EXPECT_EQ(std::get<MemoryValue>(back).data, -3);
    EXPECT_EQ(std::get<MemoryValue>(back).address, 0x100u);
}

TEST(ArbelEvents, VariantIndicesPastTheLastOrNegativeAreRefused)
{
    // Index 9 is one past the last output alternative, FF FF FF FF is -1, and 0C is 12, past the
    // end of both variants.
    for (const char* bytes : {"09 00 00 00", "FF FF FF FF", "0C 00 00 00"}) {
        SCOPED_TRACE(bytes);
        EXPECT_ANY_THROW(kestrum::deserializeExact<OutputEvent>(hexBytes(bytes)));
    }
    EXPECT_ANY_THROW(kestrum::deserializeExact<InputEvent>(hexBytes("0C 00 00 00")));
    // The highest valid input index is still accepted, which fixes the limit exactly between 11
    // and 12.
    EXPECT_EQ(std::get<TriggerReadout>(kestrum::deserializeExact<InputEvent>(hexBytes("0B 00 00 00"))), TriggerReadout{});
    // A readout count past the bytes that follow allocates nothing and fails.
    EXPECT_ANY_THROW(kestrum::deserializeExact<OutputEvent>(hexBytes("01 00 00 00 FF FF FF FF FF FF FF 00 01 00")));
}
