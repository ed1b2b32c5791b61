#pragma once
// The mirel2b chip as a family of the generic chip layer: its event variants, its
// configuration, its words on the board link and the pairing of its reply words with
// the requests that caused them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <vector>

#include "chip/LinkProtocol.hpp"
#include "chip/cnn/ReplyMatching.hpp"
#include "mirel2b/ConfigToEventTranslator.hpp"
#include "mirel2b/Configuration.hpp"
#include "mirel2b/Event.hpp"
#include "mirel2b/EventCodec.hpp"

namespace mirel2b {

// What the reply matching needs of the mirel2b codec.
struct ReplyCodec {
    using InputEvent = event::InputEvent;
    using OutputEvent = event::OutputEvent;
    using ContextSensitiveEvent = event::ContextSensitiveEvent;
    // Requests waiting for their reply at most: far more than a whole configuration
    // asks while the chip answers.
    static constexpr std::size_t maxPendingRequests = 1u << 16;

    static bool collect(std::deque<InputEvent>& pending, bool collecting, const std::vector<InputEvent>& events)
    {
        return event::assembleRequestToMatchEventsImpl(pending, collecting, events);
    }
    static OutputEvent answer(const ContextSensitiveEvent& reply, const InputEvent& request)
    {
        return event::decodeContextSensitiveEvent(reply, request);
    }
    static OutputEvent readout(const ContextSensitiveEvent& reply)
    {
        return event::decodeContextSensitiveEventAsReadoutEvent(reply);
    }
};

struct Family {
    using InputEvent = event::InputEvent;
    using OutputEvent = event::OutputEvent;
    using Configuration = configuration::MirelConfiguration;
    using Replies = chip::cnn::ReplyMatching<ReplyCodec>;
    using Protocol = chip::WordProtocol<Family, Replies>;

    static constexpr const char* loggerName = "mirel2b::Mirel2bModel";

    // Input-interface words go as their low 3 bytes, 85 to a packet of extension 15.
    static constexpr std::size_t inputWordBytes = 3;
    static constexpr std::uint8_t inputExtension = 15;
    // Output words are 64 bits; a trailing half word is no word (dropped and counted).
    static constexpr std::size_t outputWordBytes = 8;
    static constexpr std::size_t outputWordMinBytes = 8;
    // The route packet that makes the FPGA pass the module's traffic.
    static constexpr std::array<std::uint16_t, 1> routeValues{64};

    static event::Words encode(const std::vector<InputEvent>& events)
    {
        return event::encodeInputInterfaceEvents(events);
    }
    static void decode(std::uint64_t word, OutputEvent& out) noexcept { event::decodeOutputEventInto(word, out); }
    template <class Settle>
    static void decodeRun(const std::uint8_t* in, std::size_t count, OutputEvent* out, Settle&& settle)
    {
        event::decodeOutputRun(in, count, out, std::forward<Settle>(settle));
    }

    static bool validate(const Configuration& configuration, std::ostream& report);
    static std::vector<InputEvent> translate(const Configuration& configuration);
};

} // namespace mirel2b
