#include "ocel128/EventCodec.hpp"

#include <utility>

namespace ocel128::event::detail {

void throwUnknownInputHead() { throw std::runtime_error("unknown input event head"); }

void throwNotFilterValue() { throw std::runtime_error("event is not filter value"); }

const std::array<CheckedBytes, std::variant_size_v<InputEvent>>& refusedBits()
{
    static const auto refused = []<std::size_t... I>(std::index_sequence<I...>) {
        const auto of = [](auto index) {
            const InputEvent probe{std::in_place_index<decltype(index)::value>};
            util::bytes::Limits limits(&probe);
            limitFields(*std::get_if<decltype(index)::value>(&probe), limits);
            std::array<unsigned char, sizeof(util::bytes::Lanes)> bytes;
            const util::bytes::Lanes lanes = limits.lanes();
            std::memcpy(bytes.data(), &lanes, bytes.size());
            // Above every field's width lie only refused bits, and past the checked bytes
            // no member is checked.
            std::array<unsigned char, sizeof(CheckedBytes)> refusedBytes;
            for (std::size_t b = 0; b < bytes.size(); ++b) {
                const unsigned char largest = bytes[b];
                if ((largest & (largest + 1)) != 0 || (b >= refusedBytes.size() && largest != 0xFF))
                    throw std::logic_error("ocel128: a checked member lies outside the checked bytes");
                if (b < refusedBytes.size()) refusedBytes[b] = static_cast<unsigned char>(~largest);
            }
            CheckedBytes refused;
            std::memcpy(&refused, refusedBytes.data(), sizeof refused);
            return refused;
        };
        return std::array<CheckedBytes, sizeof...(I)>{of(std::integral_constant<std::size_t, I>{})...};
    }(std::make_index_sequence<std::variant_size_v<InputEvent>>());
    return refused;
}

void refuseInputEvent(const InputEvent& event)
{
    std::visit(Encoder<RefuseMisfit>{}, event);
    throw std::logic_error("refuseInputEvent: every field of the event fits");
}

void refuseInputEvents(const std::vector<InputEvent>& events)
{
    for (const InputEvent& event : events) std::visit(Encoder<RefuseMisfit>{}, event);
    throw std::logic_error("refuseInputEvents: every field of the batch fits");
}

} // namespace ocel128::event::detail
