// Link protocols that must compile, and protocols that miss a piece: each case is compiled
// on its own (-DCASE_name) by tests/compile/compile.cmake, and a protocol that misses a
// piece must fail with one error that names it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "chip/LinkModule.hpp"

namespace probe {

struct Word {
    std::uint64_t value = 0;
};

struct EventTypes {
    using InputEvent = std::uint32_t;
    using OutputEvent = std::variant<Word>;
};
struct Route {
    static constexpr std::array<std::uint16_t, 1> routeValues{1};
};
struct Events : EventTypes, Route {};

// The pieces a chip of single words gives the word protocol, one by one.
struct InputBytes {
    static constexpr std::size_t inputWordBytes = 4;
};
struct Extension {
    static constexpr std::uint8_t inputExtension = 1;
};
struct OutputBytes {
    static constexpr std::size_t outputWordBytes = 8;
};
struct OutputMinBytes {
    static constexpr std::size_t outputWordMinBytes = 8;
};
struct Encode {
    static std::vector<std::uint64_t> encode(const std::vector<EventTypes::InputEvent>& events)
    {
        return {events.begin(), events.end()};
    }
};
struct Decode {
    static void decode(std::uint64_t word, EventTypes::OutputEvent& out) { out = Word{word}; }
};

// A chip of single words.
struct Words : Events, InputBytes, Extension, OutputBytes, OutputMinBytes, Encode, Decode {};

// A chip of single words on the word protocol, with only these pieces.
template <class... Pieces>
struct WordFamily : EventTypes, Pieces... {
    using Protocol = chip::WordProtocol<WordFamily>;
};

void decodeWord(std::uint64_t word, Events::OutputEvent& out) { out = Word{word}; }

// A packet protocol with every piece.
struct Packets : chip::ProtocolBase {
    static constexpr std::size_t maxUnitsPerPacket = 64;
    static void send(const tolvane::ModuleChannel&, const std::vector<Events::InputEvent>&, Replies&) {}
    static chip::PacketUnit<Events::OutputEvent> unitOf(const tolvane::PacketView&) { return {4, 4, &decodeWord}; }
};

#if defined(CASE_words)
struct Family : Words {
    using Protocol = chip::WordProtocol<Family>;
};
#elif defined(CASE_packets)
struct Family : Events {
    using Protocol = Packets;
};
#elif defined(CASE_no_protocol)
struct Family : Words {};
#elif defined(CASE_no_unit)
struct Family : Events {
    struct Protocol : chip::ProtocolBase {
        static constexpr std::size_t maxUnitsPerPacket = 64;
        static void send(const tolvane::ModuleChannel&, const std::vector<InputEvent>&, Replies&) {}
    };
};
#elif defined(CASE_send_without_replies)
// A send that takes no reply state is no send of the protocol.
struct Family : Events {
    struct Protocol : Packets {
        static void send(const tolvane::ModuleChannel&, const std::vector<InputEvent>&) {}
    };
};
#elif defined(CASE_no_resolve)
struct Family : Words {
    struct Replies {
        void note(const std::vector<InputEvent>&) {}
    };
    using Protocol = chip::WordProtocol<Family, Replies>;
};
#elif defined(CASE_no_route)
using Family = WordFamily<InputBytes, Extension, OutputBytes, OutputMinBytes, Encode, Decode>;
#elif defined(CASE_no_input_bytes)
using Family = WordFamily<Route, Extension, OutputBytes, OutputMinBytes, Encode, Decode>;
#elif defined(CASE_no_extension)
using Family = WordFamily<Route, InputBytes, OutputBytes, OutputMinBytes, Encode, Decode>;
#elif defined(CASE_no_output_bytes)
using Family = WordFamily<Route, InputBytes, Extension, OutputMinBytes, Encode, Decode>;
#elif defined(CASE_no_output_min_bytes)
using Family = WordFamily<Route, InputBytes, Extension, OutputBytes, Encode, Decode>;
#elif defined(CASE_no_encode)
using Family = WordFamily<Route, InputBytes, Extension, OutputBytes, OutputMinBytes, Decode>;
#elif defined(CASE_no_decode)
using Family = WordFamily<Route, InputBytes, Extension, OutputBytes, OutputMinBytes, Encode>;
#elif defined(CASE_decode_of_other_words)
// A decoder of words of another width is no decoder of the protocol's.
struct NarrowDecode {
    static void decode(std::uint32_t word, EventTypes::OutputEvent& out) { out = Word{word}; }
};
using Family = WordFamily<Route, InputBytes, Extension, OutputBytes, OutputMinBytes, Encode, NarrowDecode>;
#endif

} // namespace probe

template class chip::LinkModule<probe::Family>;
