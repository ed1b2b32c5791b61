#pragma once
// The mirel chip on the shared design (chip/mireldesign/Tag.hpp): its names, and where it
// differs from the design's other family.
namespace mirel {

struct Tag {
    static constexpr const char* eventNamespace = "mirel::event";
    static constexpr const char* configurationNamespace = "mirel::configuration";
    static constexpr const char* configurationName = "MirelConfiguration";
    static constexpr const char* loggerName = "mirel::MirelModel";
    // Five output records keep the timestamp the chip stamps into them in the process.
    static constexpr bool reflectsTimestamps = false;
    // The DVS layer's table names off_channel twice: stored JSON, binary archives and
    // remote peers rely on its 19 rows.
    static constexpr bool repeatsOffChannel = true;
    // Decoding an input word with the spike flag gives a Spike's timestamp back.
    static constexpr bool spikeTimestampInInputWord = true;
};

} // namespace mirel
