#pragma once
// The fennic chip on the shared design (chip/mireldesign/Tag.hpp): its names, and where it
// differs from the design's other family.
namespace fennic {

struct Tag {
    static constexpr const char* eventNamespace = "fennic::event";
    static constexpr const char* configurationNamespace = "fennic::configuration";
    static constexpr const char* configurationName = "FennicConfiguration";
    static constexpr const char* loggerName = "fennic::FennicModel";
    // Every member of the event records is reflected, the timestamps included.
    static constexpr bool reflectsTimestamps = true;
    // The DVS layer's table names each of its 18 members once.
    static constexpr bool repeatsOffChannel = false;
    // A Spike's timestamp goes into the upper half of its input word, where the decoder
    // does not read it back.
    static constexpr bool spikeTimestampInInputWord = true;
    static constexpr bool spikeTimestampInUpperHalf = true;
};

} // namespace fennic
