#pragma once
// The cases of the chip layer's typed suites (chip/ChipSuites.hpp) for every family built
// on the design: one definition over the family's tag. A family instantiates the suites
// with its Family:
//   INSTANTIATE_TYPED_TEST_SUITE_P(Mine, ChipLinkModuleSuite, mine::Family);
//   INSTANTIATE_TYPED_TEST_SUITE_P(Mine, ChipModelSuite, mine::Family);
#include <cstdint>
#include <vector>

#include "chip/ChipSuites.hpp"
#include "chip/mireldesign/Family.hpp"

template <class Tag>
struct chiptest::Cases<chip::mireldesign::Family<Tag>> {
    using Configuration = chip::mireldesign::configuration::Configuration<Tag>;
    using InputEvent = chip::mireldesign::event::InputEvent<Tag>;

    static std::vector<InputEvent> batch()
    {
        namespace event = chip::mireldesign::event;
        return {event::RouterEvent<Tag>{2, 5, 3, 4}, event::Spike<Tag>{1, 2, 3, 4, 5},
                event::WriteNeuronValue<Tag>{3, 0x1234, true, -2}, event::WriteRegisterValue<Tag>{12, 0, 14},
                event::ReadMemoryValue<Tag>{1, 7}};
    }
    static std::vector<InputEvent> refusedBatch()
    {
        namespace event = chip::mireldesign::event;
        return {event::RouterEvent<Tag>{2, 5, 3, 4}, event::WriteMemoryValue<Tag>{0, 0, 512}};
    }
    // A spike of layer 2 with its time stamp, a DVS event, an input-interface value.
    static std::vector<std::uint64_t> outputWords()
    {
        return {10ull << 32 | 0x20050C4, 7ull << 32 | 1ull << 27 | 1ull << 24 | 1ull << 14 | 3ull << 7 | 4,
                1ull << 27 | 3ull << 24 | 0x54321};
    }
    static Configuration validConfiguration() { return {}; }
    static Configuration invalidConfiguration()
    {
        Configuration configuration;
        // Two layers feed layer 2 at feature 0: they overlap.
        for (const int source : {0, 1}) {
            auto& destination = configuration.cnn_layers[source].destinations[0];
            destination.enable = true;
            destination.layer = 2;
        }
        return configuration;
    }
};
