#pragma once
// How the chip of a family F speaks on a board link: the family's protocol (F::Protocol),
// whose static members are all the generic link module (chip/LinkModule.hpp) calls.
//
// A protocol P provides:
//   Replies                                  the reply state: what the requests sent so far
//                                            still expect, and how a decoded word is
//                                            resolved against it (resolve(OutputEvent&));
//                                            NoReplies when the chip's words need no pairing
//   send(channel, events, Replies&)          checks the whole batch (refusing it with nothing
//                                            sent and nothing noted), notes the replies it
//                                            expects, then queues its packets
//   unitOf(packet) -> PacketUnit<OutputEvent>
//                                            how a received packet (a tolvane::PacketView: its
//                                            header and payload) splits into words
//                                            and decodes; no decoder lets it go unread
//   decodesWhole(packet) -> bool             whether the packet is one decoded whole, with the
//   decodePacket(packet, length, Replies&, std::vector<OutputEvent>&)
//                                            reply state in hand (`length` payload bytes, at
//                                            most maxUnitsPerPacket events); the others go to
//                                            unitOf
//   maxUnitsPerPacket                        events one received packet gives at most
// ProtocolBase gives the usual defaults: no replies, no packet decoded whole.
// WordProtocol<F> is the ready-made protocol of a family whose chip takes its words in
// extended packets of one code and sends them in raw packets. Send and the reply state's
// operations run under the module's lock when there are replies, so a reply is never
// paired before its request is noted.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "tolvane/ModuleChannel.hpp"
#include "tolvane/PacketBuffer.hpp"
#include "tolvane/ReceivedPacket.hpp"

namespace chip {

// How the payload of one received packet decodes: units of `bytes` bytes, least
// significant first; a trailing piece at least minBytes long is a unit whose missing
// bytes read 0, a shorter one is dropped and counted. No decoder: the packet is let go.
// A unit the decoder refuses (it throws) is skipped and counted; the rest still decode.
template <class OutputEvent>
struct PacketUnit {
    std::size_t bytes = 0;
    std::size_t minBytes = 0;
    void (*decode)(std::uint64_t word, OutputEvent& out) = nullptr;
    // Optional, for units no decoder refuses: decodes `count` whole units at `in` in one
    // call, where a call per unit would cost as much as its decoding, over the `count`
    // events at `out`: the batch's own room, blank events, each to be assigned whole.
    // The module resolves them afterwards, in order. The trailing piece still goes to
    // `decode`.
    void (*decodeRun)(const std::uint8_t* in, std::size_t count, OutputEvent* out) = nullptr;
};

// The reply state of a chip whose words need no pairing.
struct NoReplies {
    template <class Events>
    void note(const Events&)
    {
    }
    template <class Event>
    void resolve(Event&)
    {
    }
    void clear() {}
};

// The defaults of a protocol: no replies, no packet decoded whole.
struct ProtocolBase {
    using Replies = NoReplies;
    static bool decodesWhole(const tolvane::PacketView&) { return false; }
    template <class R, class Events>
    static void decodePacket(const tolvane::PacketView&, std::size_t, R&, Events&)
    {
    }
};

// The single-word protocol: F::encode's words go out as the low F::inputWordBytes bytes
// each, in extended packets of code F::inputExtension; the chip's words come back in raw
// packets, F::outputWordBytes each, decoded by F::decode. R notes the requests of every
// batch and resolves the replies read.
//   F::outputWordMinBytes                    a trailing piece of a packet at least this long is a
//                                            word whose missing bytes read 0, a shorter piece is
//                                            dropped and counted
//   F::encode(const std::vector<InputEvent>&) -> std::vector<std::uint64_t>, refusing the whole batch
//   F::decode(std::uint64_t word, OutputEvent&)    noexcept when it refuses no word: a
//                                            packet's words then decode in one call
//   F::decodeRun(in, count, OutputEvent* out, settle)
//                                            optional, with such a decode: the count words at
//                                            in into the events at out, as decode would each,
//                                            calling settle(i) in order for every event i that
//                                            may need resolving (R::resolve leaves the others
//                                            as they are)
template <class F, class R = NoReplies>
struct WordProtocol : ProtocolBase {
    using Replies = R;
    using OutputEvent = typename F::OutputEvent;
    static_assert(F::outputWordBytes >= 1 && F::outputWordBytes <= 8, "output words are 1 to 8 bytes");
    static_assert(F::outputWordMinBytes >= 1 && F::outputWordMinBytes <= F::outputWordBytes,
                  "a word is at least 1 byte and at most a whole word");
    static constexpr std::size_t maxUnitsPerPacket =
        (tolvane::maxPayloadBytes + F::outputWordBytes - 1) / F::outputWordBytes;
    // Input words of one packet.
    static constexpr std::size_t wordsPerPacket = tolvane::ModuleChannel::wordsPerPacket(F::inputWordBytes);

    // Encoded whole first: a batch the encoder refuses is neither noted nor sent.
    static void send(const tolvane::ModuleChannel& channel, const std::vector<typename F::InputEvent>& events,
                     Replies& replies)
    {
        const auto words = F::encode(events);
        replies.note(events);
        channel.sendExtendedWords(F::inputExtension, words, F::inputWordBytes);
    }
    static PacketUnit<OutputEvent> unitOf(const tolvane::PacketView& packet)
    {
        if (packet.format() != tolvane::PktFmt::raw) return {};
        return {F::outputWordBytes, F::outputWordMinBytes, &F::decode, refusesNone ? &decodeRun : nullptr};
    }

    // The run decoder unitOf gives, inline, each word resolved as soon as it is decoded: a
    // module with replies to pair calls this for it (decodesRun), so that a word whose decoding says it
    // is no reply is not looked at again. `done` counts the words decoded and resolved.
    static bool decodesRun(void (*run)(const std::uint8_t*, std::size_t, OutputEvent*)) { return run == &decodeRun; }
    // Flattened: the decoder's kinds are inlined into the loop whatever their number,
    // where a call per word cost as much as the word's decoding.
    template <class Resolve>
    [[gnu::flatten]] static void decodeRunResolving(const std::uint8_t* in, std::size_t count, OutputEvent* out,
                                                    std::size_t& done, Resolve&& resolve)
    {
        if constexpr (runsWords) {
            done = 0;
            F::decodeRun(in, count, out, [&](std::size_t i) {
                done = i;
                resolve(out[i]);
            });
            done = count;
        } else {
            for (done = 0; done < count; ++done, in += F::outputWordBytes) {
                std::uint64_t word = 0;
                std::memcpy(&word, in, F::outputWordBytes); // the link is little-endian
                F::decode(word, out[done]);
                resolve(out[done]);
            }
        }
    }

private:
    static constexpr bool refusesNone = noexcept(F::decode(std::uint64_t{}, std::declval<OutputEvent&>()));
    static constexpr bool runsWords = refusesNone && requires(const std::uint8_t* in, OutputEvent* out) {
        F::decodeRun(in, std::size_t{}, out, [](std::size_t) {});
    };

    // Each event is decoded in its place in the batch, an event that exists already:
    // appended one by one, the batch's end and room were loaded and stored again for every
    // event (the fields' narrow stores may alias them); decoded elsewhere and copied in,
    // the copy's wide loads stalled on those narrow stores.
    [[gnu::flatten]] static void decodeRun(const std::uint8_t* in, std::size_t count, OutputEvent* out)
    {
        if constexpr (runsWords) {
            F::decodeRun(in, count, out, [](std::size_t) {});
        } else {
            for (std::size_t i = 0; i < count; ++i, in += F::outputWordBytes) {
                std::uint64_t word = 0;
                std::memcpy(&word, in, F::outputWordBytes); // the link is little-endian
                F::decode(word, out[i]);
            }
        }
    }
};

namespace detail {
template <class F>
concept HasProtocol = requires { typename F::Protocol; };
template <class F>
concept HasRouteValues = requires { std::span<const std::uint16_t>(F::routeValues); };

// Whether F has what WordProtocol<F> takes of it; each missing piece is named by its own error.
template <class F>
constexpr bool checkWords()
{
    using In = std::vector<typename F::InputEvent>;
    using Out = typename F::OutputEvent;
    constexpr bool inputBytes = requires {
        { F::inputWordBytes } -> std::convertible_to<std::size_t>;
    };
    constexpr bool extension = requires {
        { F::inputExtension } -> std::convertible_to<std::uint8_t>;
    };
    constexpr bool outputBytes = requires {
        { F::outputWordBytes } -> std::convertible_to<std::size_t>;
    };
    constexpr bool outputMinBytes = requires {
        { F::outputWordMinBytes } -> std::convertible_to<std::size_t>;
    };
    constexpr bool encode = requires(const In& events) {
        { F::encode(events) } -> std::convertible_to<std::span<const std::uint64_t>>;
    };
    constexpr bool decode = requires { static_cast<void (*)(std::uint64_t, Out&)>(&F::decode); };
    static_assert(inputBytes, "word protocol: no F::inputWordBytes");
    static_assert(extension, "word protocol: no F::inputExtension");
    static_assert(outputBytes, "word protocol: no F::outputWordBytes");
    static_assert(outputMinBytes, "word protocol: no F::outputWordMinBytes");
    static_assert(encode, "word protocol: no F::encode(const std::vector<InputEvent>&) -> std::vector<std::uint64_t>");
    static_assert(decode, "word protocol: no F::decode(std::uint64_t word, OutputEvent&)");
    return inputBytes && extension && outputBytes && outputMinBytes && encode && decode;
}

// The family a word protocol is made for; none for other protocols.
template <class P>
struct WordsOf {
};
template <class W, class R>
struct WordsOf<WordProtocol<W, R>> {
    using type = W;
};

// What a protocol takes of its family beyond the events: a word protocol the widths and
// coders of its words, other protocols nothing.
template <class P>
constexpr bool checkFamilyPieces()
{
    if constexpr (requires { typename WordsOf<P>::type; }) return checkWords<typename WordsOf<P>::type>();
    else return true;
}

// Stands in for a protocol that misses a piece, so that its one error is all the compiler says.
template <class F>
struct IncompleteProtocol : ProtocolBase {
    static constexpr std::size_t maxUnitsPerPacket = 1;
    template <class R>
    static void send(const tolvane::ModuleChannel&, const std::vector<typename F::InputEvent>&, R&)
    {
    }
    static PacketUnit<typename F::OutputEvent> unitOf(const tolvane::PacketView&) { return {}; }
};

// Whether P has every member a protocol of F has; each missing one is named by its own error.
template <class F, class P>
constexpr bool checkMembers()
{
    using In = std::vector<typename F::InputEvent>;
    using Out = typename F::OutputEvent;
    constexpr bool replies = requires { typename P::Replies; };
    static_assert(replies, "link protocol: no Replies (derive from chip::ProtocolBase for none)");
    if constexpr (replies) {
        using R = typename P::Replies;
        constexpr bool resolve = requires(R& r, Out& event) { r.resolve(event); };
        constexpr bool send = requires(const tolvane::ModuleChannel& channel, const In& events, R& r) {
            P::send(channel, events, r);
        };
        constexpr bool unit = requires(const tolvane::PacketView& packet) {
            { P::unitOf(packet) } -> std::same_as<PacketUnit<Out>>;
        };
        constexpr bool whole = requires(const tolvane::PacketView& packet, std::size_t length, R& r,
                                        std::vector<Out>& out) {
            { P::decodesWhole(packet) } -> std::same_as<bool>;
            P::decodePacket(packet, length, r, out);
        };
        constexpr bool units = requires {
            { P::maxUnitsPerPacket } -> std::convertible_to<std::size_t>;
        };
        static_assert(resolve, "link protocol: Replies has no resolve(OutputEvent&)");
        static_assert(send, "link protocol: no send(channel, events, Replies&)");
        static_assert(unit, "link protocol: no unitOf(packet) -> chip::PacketUnit<OutputEvent>");
        static_assert(whole, "link protocol: no decodesWhole(packet) and decodePacket(packet, length, Replies&, "
                             "events) (derive from chip::ProtocolBase for none)");
        static_assert(units, "link protocol: no maxUnitsPerPacket");
        return resolve && send && unit && whole && units;
    }
    return false;
}

// Whether P is a complete protocol of F; each missing piece is named by its own error. A
// word protocol's members are looked at only once its family has what they take, or their
// bodies would say it in the compiler's words.
template <class F, class P>
constexpr bool checkProtocol()
{
    if constexpr (!checkFamilyPieces<P>()) return false;
    else return checkMembers<F, P>();
}
} // namespace detail

// F::Protocol once checked; one that misses a piece is named by a single error.
template <class F>
struct ProtocolOf {
    static_assert(detail::HasProtocol<F>, "chip family: no Protocol (chip::WordProtocol<F> for single words)");
    using type = detail::IncompleteProtocol<F>;
};
template <detail::HasProtocol F>
struct ProtocolOf<F> {
    using type = std::conditional_t<detail::checkProtocol<F, typename F::Protocol>(), typename F::Protocol,
                                    detail::IncompleteProtocol<F>>;
};

// F::routeValues, the values of the module's route packet, once checked; a family without
// them is named by a single error.
template <class F>
constexpr std::span<const std::uint16_t> routeValuesOf()
{
    static_assert(detail::HasRouteValues<F>, "chip family: no routeValues (the route packet's values, u16 each)");
    if constexpr (detail::HasRouteValues<F>) return F::routeValues;
    else return {};
}

} // namespace chip
