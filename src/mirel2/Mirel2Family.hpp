#pragma once
// The mirel2 chip as a family of the generic chip layer: its event variants, its
// configuration, its words on the board link and the pairing of its reply words with
// the requests that caused them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <utility>
#include <variant>
#include <vector>

#include "chip/LinkProtocol.hpp"
#include "mirel2/Configuration.hpp"
#include "mirel2/Event.hpp"
#include "mirel2/EventCodec.hpp"

namespace mirel2 {

struct Family {
    using InputEvent = event::InputEvent;
    using OutputEvent = event::OutputEvent;
    using Configuration = configuration::MirelConfiguration;
    // What the graph's converters take and give.
    using SpikeEvent = event::Spike;
    using DvsOutputEvent = event::DvsEvent;
    using DvsInputEvent = event::DvsEvent;

    static constexpr const char* loggerName = "mirel2::Mirel2Model";

    // Input-interface words go as their low 3 bytes, 85 to a packet of extension 15.
    static constexpr std::size_t inputWordBytes = 3;
    static constexpr std::uint8_t inputExtension = 15;
    // Output words are 64 bits: the event in the low half, the time stamp in the high
    // half, so a trailing half word still carries its event.
    static constexpr std::size_t outputWordBytes = 8;
    static constexpr std::size_t outputWordMinBytes = 4;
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

    // While matching is on, the chip answers register writes, register reads and
    // memory reads with reply words that carry no address: each answers the oldest
    // request still pending, or is a readout value when none is.
    class Replies {
    public:
        void note(const std::vector<InputEvent>& events)
        {
            matching_ = event::assembleRequestToMatchEventsImpl(pending_, matching_, events);
        }
        void resolve(OutputEvent& out)
        {
            const auto* reply = std::get_if<event::ContextSensitiveEvent>(&out);
            if (reply == nullptr) return;
            if (pending_.empty()) {
                out = event::decodeContextSensitiveEventAsReadoutEvent(*reply);
            } else {
                out = event::decodeContextSensitiveEvent(*reply, pending_.front());
                pending_.pop_front();
            }
        }
        void clear()
        {
            pending_.clear();
            matching_ = false;
        }
        std::size_t pending() const { return pending_.size(); }
        bool matching() const { return matching_; }

    private:
        event::PendingRequests pending_;
        bool matching_ = false;
    };
    using Protocol = chip::WordProtocol<Family, Replies>;
};

} // namespace mirel2
