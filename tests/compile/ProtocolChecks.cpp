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

struct Events {
    using InputEvent = std::uint32_t;
    using OutputEvent = std::variant<Word>;
    static constexpr std::array<std::uint16_t, 1> routeValues{1};
};

// A chip of single words.
struct Words : Events {
    static constexpr std::size_t inputWordBytes = 4;
    static constexpr std::uint8_t inputExtension = 1;
    static constexpr std::size_t outputWordBytes = 8;
    static constexpr std::size_t outputWordMinBytes = 8;
    static std::vector<std::uint64_t> encode(const std::vector<InputEvent>& events) { return {events.begin(), events.end()}; }
    static void decode(std::uint64_t word, OutputEvent& out) { out = Word{word}; }
};

void decodeWord(std::uint64_t word, Events::OutputEvent& out) { out = Word{word}; }

// A packet protocol with every piece.
struct Packets : chip::ProtocolBase {
    static constexpr std::size_t maxUnitsPerPacket = 64;
    static void send(const tolvane::ModuleChannel&, const std::vector<Events::InputEvent>&, Replies&) {}
    static chip::PacketUnit<Events::OutputEvent> unitOf(const tolvane::PacketBuffer&) { return {4, 4, &decodeWord}; }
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
#endif

} // namespace probe

template class chip::LinkModule<probe::Family>;
