#pragma once
// The 64-bit output words of the CNN chips and the replies to their read requests,
// written once for every CNN chip family whose words they are, into the shared records
// (chip/cnn/EventRecords.hpp). A family passes its event traits, which name its variants
// and decode output kind 10, the one kind whose layout differs between them:
//
//   struct Traits {
//       using OutputEvent, InputEvent;
//       static void decodeKind10(std::uint64_t word, std::uint32_t timestamp, OutputEvent&);
//   };
//
// Bits 32-63 of a word hold the time stamp (kept by spikes and DVS events only), bits
// 22-25 the kind. Every word decodes to something; bits not named are ignored.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <variant>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "chip/cnn/EventRecords.hpp"

namespace chip::cnn {

// Bits low to low + count - 1 of a word.
constexpr std::uint32_t outputBits(std::uint64_t word, unsigned low, unsigned count)
{
    return static_cast<std::uint32_t>((word >> low) & ((std::uint64_t{1} << count) - 1));
}

// The family tag of a family's event traits.
template <class Traits>
using OutputFamily = event::FamilyOf<typename Traits::OutputEvent>;

// Whether a spike's first eight bytes hold layer, feature, y and x at the places that
// assignSpike packs them into, least significant byte first.
template <class Spike>
inline constexpr bool packsSpike = std::endian::native == std::endian::little && std::is_trivially_copyable_v<Spike> &&
                                   std::is_standard_layout_v<Spike> && offsetof(Spike, layer) == 0 &&
                                   offsetof(Spike, feature) == 2 && offsetof(Spike, y) == 4 &&
                                   offsetof(Spike, x) == 5 && offsetof(Spike, timestamp) == 8;

// A spike assigned whole, its four small fields packed into one store: a store per
// field made a run of spikes cost twice its shifts and masks.
template <class Spike, class OutputEvent>
inline void assignSpike(OutputEvent& out, std::uint8_t layer, std::uint16_t feature, std::uint8_t y, std::uint8_t x,
                        std::uint32_t timestamp)
{
    if constexpr (packsSpike<Spike>) {
        Spike& spike = out.template emplace<Spike>();
        const std::uint64_t fields = std::uint64_t{layer} | std::uint64_t{feature} << 16 | std::uint64_t{y} << 32 |
                                     std::uint64_t{x} << 40;
        std::memcpy(static_cast<void*>(&spike), &fields, sizeof fields);
        spike.timestamp = timestamp;
    } else {
        out.template emplace<Spike>(Spike{layer, feature, y, x, timestamp});
    }
}

// Decodes into an existing event. Loops over many words use this form: the members go
// straight into their place instead of through a temporary event (several times faster).
template <class Traits>
inline void decodeOutputEventInto(std::uint64_t word, typename Traits::OutputEvent& out)
{
    using F = OutputFamily<Traits>;
    using Spike = event::Spike<F>;
    using InputInterfaceEvent = event::InputInterfaceEvent<F>;
    using S2PMonitorEvent = event::S2PMonitorEvent<F>;
    using NeuronValue = event::NeuronValue<F>;
    using BiasValue = event::BiasValue<F>;
    using WeightValue = event::WeightValue<F>;
    using ContextSensitiveEvent = event::ContextSensitiveEvent<F>;
    const auto bits = [word](unsigned low, unsigned count) { return outputBits(word, low, count); };
    const auto timestamp = static_cast<std::uint32_t>(word >> 32);
    const std::uint32_t kind = bits(22, 4);
    switch (kind) {
    case 9:
        // Layer 9's own kind: room for 7-bit coordinates and a 1-bit feature.
        assignSpike<Spike>(out, 9, static_cast<std::uint16_t>(bits(14, 1)), static_cast<std::uint8_t>(bits(7, 7)),
                           static_cast<std::uint8_t>(bits(0, 7)), timestamp);
        return;
    case 10: Traits::decodeKind10(word, timestamp, out); return;
    case 11: out.template emplace<InputInterfaceEvent>(InputInterfaceEvent{bits(0, 20), false}); return;
    case 12:
        if (bits(21, 1)) out.template emplace<S2PMonitorEvent>(S2PMonitorEvent{bits(0, 20)});
        else out.template emplace<InputInterfaceEvent>(InputInterfaceEvent{bits(0, 20), true});
        return;
    case 13:
        out.template emplace<NeuronValue>(NeuronValue{static_cast<std::uint8_t>(bits(17, 5)), bits(16, 1) != 0,
                                                      static_cast<std::int16_t>(bits(0, 16))});
        return;
    case 14:
        out.template emplace<BiasValue>(BiasValue{static_cast<std::uint8_t>(bits(17, 5)), bits(16, 1) != 0,
                                                  static_cast<std::int16_t>(bits(0, 16))});
        return;
    case 15:
        if (bits(21, 1))
            out.template emplace<ContextSensitiveEvent>(ContextSensitiveEvent{bits(0, 21)});
        else
            out.template emplace<WeightValue>(WeightValue{static_cast<std::uint8_t>(bits(9, 8)), bits(8, 1) != 0,
                                                          static_cast<std::int8_t>(bits(0, 8))});
        return;
    default: // 0 to 8: a spike of that layer
        assignSpike<Spike>(out, static_cast<std::uint8_t>(kind), static_cast<std::uint16_t>(bits(12, 10)),
                           static_cast<std::uint8_t>(bits(6, 6)), static_cast<std::uint8_t>(bits(0, 6)), timestamp);
        return;
    }
}

namespace detail {
// A spike of layers 0 to 8 in an event's first eight bytes, from its word: the kind (bits 22-25,
// shifted down 22), the feature (bits 12-21, up 4), y (6-11, up 26) and x (0-5, up 40); both
// vector loops below put them together with these.
inline constexpr std::uint64_t spikeKindBits = 0xF;
inline constexpr std::uint32_t spikeLastLayer = 8;
inline constexpr std::uint64_t spikeFeatureBits = 0x3FF0000;
inline constexpr std::uint64_t spikeYBits = 0x3F00000000;
inline constexpr std::uint64_t spikeXBits = 0x3F0000000000;
} // namespace detail

#if defined(__x86_64__) && defined(__GNUC__)
namespace detail {
// Whether this processor runs the four-word loop below.
inline const bool wideSpikes = [] {
    __builtin_cpu_init(); // this may run before the constructor that would have
    return __builtin_cpu_supports("avx2") != 0;
}();

// From word `i` on, the spikes of layers 0 to 8 at `in` into the events at `out`, four at a
// time, while four are left and all four are such spikes; answers the word it stopped at.
// `marks` holds the high half of a blank spike event, its time stamp cleared.
[[gnu::target("avx2")]] inline std::size_t decodeSpikeQuads(const std::uint8_t* in, std::size_t i, std::size_t count,
                                                            void* out, std::uint64_t marks)
{
    const __m256i high = _mm256_set1_epi64x(static_cast<long long>(marks));
    const __m256i kindMask = _mm256_set1_epi64x(static_cast<long long>(spikeKindBits));
    const __m256i lastLayer = _mm256_set1_epi32(static_cast<int>(spikeLastLayer));
    const __m256i featureMask = _mm256_set1_epi64x(static_cast<long long>(spikeFeatureBits));
    const __m256i yMask = _mm256_set1_epi64x(static_cast<long long>(spikeYBits));
    const __m256i xMask = _mm256_set1_epi64x(static_cast<long long>(spikeXBits));
    auto* const events = static_cast<unsigned char*>(out);
    for (; i + 4 <= count; i += 4) {
        const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 8 * i));
        const __m256i kinds = _mm256_and_si256(_mm256_srli_epi64(words, 22), kindMask);
        if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(kinds, lastLayer)) != 0) break;
        const __m256i low = _mm256_or_si256(
            _mm256_or_si256(kinds, _mm256_and_si256(_mm256_slli_epi64(words, 4), featureMask)),
            _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi64(words, 26), yMask),
                            _mm256_and_si256(_mm256_slli_epi64(words, 40), xMask)));
        const __m256i stamps = _mm256_or_si256(_mm256_srli_epi64(words, 32), high);
        // Events 0 and 2, then 1 and 3, each a lane; put back in order.
        const __m256i even = _mm256_unpacklo_epi64(low, stamps);
        const __m256i odd = _mm256_unpackhi_epi64(low, stamps);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(events + 16 * i), _mm256_permute2x128_si256(even, odd, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(events + 16 * i + 32),
                            _mm256_permute2x128_si256(even, odd, 0x31));
    }
    return i;
}
} // namespace detail
#else
namespace detail {
inline constexpr bool wideSpikes = false;
} // namespace detail
#endif

// Decodes `count` words at `in`, 8 bytes each, least significant byte first, into the
// events at `out`, as decodeOutputEventInto would each. Runs of spikes of layers 0 to 8,
// the bulk of a busy chip's output, are decoded two or four at a time in vector registers; every
// other event is decoded alone and then passed to settle(i), in order, i its index (with
// the word beside it in its pair, which may be such a spike): a spike of those layers is
// never a reply, so a caller that resolves replies needs to see no other. `wide`: four at a
// time where the processor can (tests take the two-at-a-time loop alone with false).
template <class Traits, class Settle>
inline void decodeOutputRun(const std::uint8_t* in, std::size_t count, typename Traits::OutputEvent* out,
                            Settle&& settle, [[maybe_unused]] bool wide = detail::wideSpikes)
{
    using Event = typename Traits::OutputEvent;
    std::size_t i = 0;
#if defined(__SSE2__)
    using Spike = event::Spike<OutputFamily<Traits>>;
    if constexpr (packsSpike<Spike> && sizeof(Spike) == 12 && sizeof(Event) == 16 &&
                  std::is_trivially_copyable_v<Event>) {
        // A spike event's bytes are a blank spike event's with the spike's replaced: the
        // blank gives whatever marks the alternative, the spike's twelve bytes the rest.
        static const Event blank{std::in_place_type<Spike>};
        static const bool atStart = static_cast<const void*>(std::get_if<Spike>(&blank)) == &blank;
        if (atStart) {
            std::uint64_t blankHigh = 0;
            std::memcpy(&blankHigh, reinterpret_cast<const unsigned char*>(&blank) + 8, 8);
            blankHigh &= ~std::uint64_t{0xFFFFFFFF};
            const __m128i marks = _mm_set1_epi64x(static_cast<long long>(blankHigh));
            const __m128i kindMask = _mm_set1_epi64x(static_cast<long long>(detail::spikeKindBits));
            const __m128i lastLayer = _mm_set1_epi32(static_cast<int>(detail::spikeLastLayer));
            const __m128i featureMask = _mm_set1_epi64x(static_cast<long long>(detail::spikeFeatureBits));
            const __m128i yMask = _mm_set1_epi64x(static_cast<long long>(detail::spikeYBits));
            const __m128i xMask = _mm_set1_epi64x(static_cast<long long>(detail::spikeXBits));
            while (i + 2 <= count) {
#if defined(__x86_64__) && defined(__GNUC__)
                if (wide) {
                    i = detail::decodeSpikeQuads(in, i, count, out, blankHigh);
                    if (i + 2 > count) break;
                }
#endif
                const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8 * i));
                const __m128i kinds = _mm_and_si128(_mm_srli_epi64(words, 22), kindMask);
                // Both kinds 0 to 8: each lane's low half compared, the high halves are 0.
                if (_mm_movemask_epi8(_mm_cmpgt_epi32(kinds, lastLayer)) != 0) {
                    for (const std::size_t end = i + 2; i < end; ++i) {
                        std::uint64_t word = 0;
                        std::memcpy(&word, in + 8 * i, 8);
                        decodeOutputEventInto<Traits>(word, out[i]);
                        settle(i);
                    }
                    continue;
                }
                // layer, feature (bits 12-21), y (6-11), x (0-5) at bytes 0, 2, 4 and 5; the time stamp after.
                const __m128i low = _mm_or_si128(
                    _mm_or_si128(kinds, _mm_and_si128(_mm_slli_epi64(words, 4), featureMask)),
                    _mm_or_si128(_mm_and_si128(_mm_slli_epi64(words, 26), yMask),
                                 _mm_and_si128(_mm_slli_epi64(words, 40), xMask)));
                const __m128i high = _mm_or_si128(_mm_srli_epi64(words, 32), marks);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(static_cast<void*>(out + i)), _mm_unpacklo_epi64(low, high));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(static_cast<void*>(out + i + 1)),
                                 _mm_unpackhi_epi64(low, high));
                i += 2;
            }
        }
    }
#endif
    for (; i < count; ++i) {
        std::uint64_t word = 0;
        std::memcpy(&word, in + 8 * i, 8); // the link is little-endian
        decodeOutputEventInto<Traits>(word, out[i]);
        settle(i);
    }
}

template <class Traits>
inline typename Traits::OutputEvent decodeOutputEvent(std::uint64_t word)
{
    typename Traits::OutputEvent out;
    decodeOutputEventInto<Traits>(word, out);
    return out;
}

// The reply to a register write or read (RegisterValue, data = bits 0-7: the width a
// register write carries) or to a memory read (MemoryValue, data = bits 0-8). Any other
// request: std::runtime_error.
template <class Traits>
typename Traits::OutputEvent
decodeContextSensitiveEvent(const event::ContextSensitiveEvent<OutputFamily<Traits>>& reply,
                            const typename Traits::InputEvent& request)
{
    using F = OutputFamily<Traits>;
    using RegisterValue = event::RegisterValue<F>;
    using MemoryValue = event::MemoryValue<F>;
    const auto registerData = static_cast<std::uint16_t>(outputBits(reply.value, 0, 8));
    if (const auto* write = std::get_if<event::WriteRegisterValue<F>>(&request))
        return RegisterValue{write->layer, write->type, write->index, registerData};
    if (const auto* read = std::get_if<event::ReadRegisterValue<F>>(&request))
        return RegisterValue{read->layer, read->type, read->index, registerData};
    if (const auto* memory = std::get_if<event::ReadMemoryValue<F>>(&request))
        return MemoryValue{memory->dataSel, memory->id, memory->layer, memory->address,
                           static_cast<std::uint16_t>(outputBits(reply.value, 0, 9))};
    if (request.valueless_by_exception()) throw std::bad_variant_access();
    throw std::runtime_error(
        "Wrong request type: it was not possible to match ContextSensitiveEvent type to the current request");
}

// A reply that arrived while no request was pending: ReadoutValue of bits 0-20.
template <class Traits>
typename Traits::OutputEvent
decodeContextSensitiveEventAsReadoutEvent(const event::ContextSensitiveEvent<OutputFamily<Traits>>& reply)
{
    return event::ReadoutValue<OutputFamily<Traits>>{outputBits(reply.value, 0, 21)};
}

} // namespace chip::cnn
