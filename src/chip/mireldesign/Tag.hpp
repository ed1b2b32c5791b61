#pragma once
// A family built on this design is a tag: a struct of constants that the shared templates
// (records, codec, link protocol, validation, translation) take as their parameter. Each
// family declares its tag once and names its instances (`using Spike =
// chip::mireldesign::event::Spike<Tag>;`); the records are registered under the tag's
// names, so two families' records are distinct types of one shape.
//
//   struct Tag {
//       // Registered names: "<eventNamespace>::Spike", "<configurationNamespace>::IOShape",
//       // and the whole chip's record "<configurationNamespace>::<configurationName>".
//       static constexpr const char* eventNamespace = "fam::event";
//       static constexpr const char* configurationNamespace = "fam::configuration";
//       static constexpr const char* configurationName = "FamConfiguration";
//       // The model's logger.
//       static constexpr const char* loggerName = "fam::FamModel";
//       // Whether the five output records that carry a timestamp beside their reading
//       // (DvsEvent, InputInterfaceEvent, NeuronValue, BiasValue, WeightValue) reflect it,
//       // as their last member; otherwise it stays in the process.
//       static constexpr bool reflectsTimestamps = false;
//       // Whether the DVS layer's table names off_channel a second time, right after its
//       // first row: stored JSON, binary archives and remote peers of such a family rely
//       // on the repeated row.
//       static constexpr bool repeatsOffChannel = false;
//       // Whether a Spike's timestamp goes into its input word: low 10 bits at bits
//       // 28-37, high 22 bits at bits 41-62, where the decoder reads it back.
//       static constexpr bool spikeTimestampInInputWord = true;
//       // Optional: the whole timestamp at bit 32 instead, where the decoder does not
//       // read it back. Only timestamps below 64 stay clear of the selector (bits 38 up);
//       // larger ones are refused.
//       static constexpr bool spikeTimestampInUpperHalf = true;
//   };

namespace chip::mireldesign {

template <class Tag>
concept ReflectsTimestamps = Tag::reflectsTimestamps;
template <class Tag>
concept KeepsTimestamps = !Tag::reflectsTimestamps;

template <class Tag>
concept RepeatsOffChannel = Tag::repeatsOffChannel;
template <class Tag>
concept NamesOffChannelOnce = !Tag::repeatsOffChannel;

} // namespace chip::mireldesign
