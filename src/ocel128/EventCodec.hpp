#pragma once
// The ocel128 chip's 64-bit words: input-interface words encoded from input events (and
// pixel and filter words parsed back), and the three kinds of output words decoded into
// output events. The board tells the kinds apart by the packet each word travels in.
// Nothing here keeps state; the functions are inline because readers decode millions of
// words a second.
#include <cstdint>
#include <stdexcept>
#include <variant>
#include <vector>

#include "ocel128/Event.hpp"
#include "util/BitField.hpp"

namespace ocel128::event {

namespace words {
using util::bits::Field;

// Input-interface words: bits 40-41 are the head.
inline constexpr Field HEAD{40, 2};
inline constexpr std::uint64_t HEAD_REGISTER = 0;
inline constexpr std::uint64_t HEAD_PIXEL = 2;
inline constexpr std::uint64_t HEAD_FILTER = 3;
inline constexpr Field REGISTER_DATA{0, 8};
inline constexpr Field REGISTER_INDEX{16, 6};
inline constexpr Field READ_REGISTER_INDEX{0, 6};
inline constexpr Field X{0, 7};
inline constexpr Field Y{7, 7};
inline constexpr Field PIXEL_RESET{14, 1};
inline constexpr Field COUNTER{15, 16};
inline constexpr Field FILTER_WRITE{33, 1};

// Output words.
inline constexpr Field DVS_P{14, 1};
inline constexpr Field DVS_LAYER{24, 4};
inline constexpr Field DVS_TIMESTAMP{32, 32};
inline constexpr Field FILTER_PREVIOUS{31, 1};
inline constexpr Field FILTER_MARK{38, 4};
inline constexpr std::uint64_t FILTER_MARK_VALUE = 7;
} // namespace words

namespace detail {
using util::bits::checkFits;
using util::bits::extract;
using util::bits::insert;

constexpr std::uint64_t at(std::uint64_t value, words::Field field) { return insert(0, value, field); }

// Every field goes through Check(value, width, record, member) before the word is made
// of the values cut to their fields. Checking one field after another branches once per
// field, and those branches cost more than the encoding: encodeInputInterfaceEvent only
// notes whether all fit (NoteFits) and, when one does not, encodes the event again with
// RefuseMisfit to name it.
template <class Check>
struct Encoder {
    Check check;

    std::uint64_t pixelWord(std::uint64_t head, std::uint8_t y, std::uint8_t x, const char* record) const
    {
        check(y, words::Y.width, record, "y");
        check(x, words::X.width, record, "x");
        return at(head, words::HEAD) | at(y, words::Y) | at(x, words::X);
    }

    std::uint64_t operator()(const WriteRegisterValue& e) const
    {
        check(e.index, words::REGISTER_INDEX.width, "WriteRegisterValue", "index");
        check(e.data, words::REGISTER_DATA.width, "WriteRegisterValue", "data");
        return at(e.index, words::REGISTER_INDEX) | at(e.data, words::REGISTER_DATA);
    }
    std::uint64_t operator()(const ReadRegisterValue& e) const
    {
        check(e.index, words::READ_REGISTER_INDEX.width, "ReadRegisterValue", "index");
        return at(e.index, words::READ_REGISTER_INDEX);
    }
    std::uint64_t operator()(const KillSensorPixel& e) const
    {
        return pixelWord(words::HEAD_PIXEL, e.y, e.x, "KillSensorPixel");
    }
    std::uint64_t operator()(const ResetSensorPixel& e) const
    {
        return pixelWord(words::HEAD_PIXEL, e.y, e.x, "ResetSensorPixel") | at(1, words::PIXEL_RESET);
    }
    std::uint64_t operator()(const WriteFilterValue& e) const
    {
        return pixelWord(words::HEAD_FILTER, e.y, e.x, "WriteFilterValue") | at(1, words::FILTER_WRITE) |
               at(e.counterData, words::COUNTER);
    }
    std::uint64_t operator()(const ReadFilterValue& e) const
    {
        return pixelWord(words::HEAD_FILTER, e.y, e.x, "ReadFilterValue");
    }
};

// Gathers the bits of values above their fields, without a branch: all fit while none is set.
struct NoteFits {
    std::uint64_t& over;
    void operator()(std::uint64_t value, unsigned width, const char*, const char*) const
    {
        over |= value & ~util::bits::mask(width);
    }
};

// std::invalid_argument naming the record and member of the first value that does not fit.
struct RefuseMisfit {
    void operator()(std::uint64_t value, unsigned width, const char* record, const char* member) const
    {
        checkFits(value, width, record, member);
    }
};

// Checks nothing: values are cut to their fields (what the checks cost shows beside it).
struct NoCheck {
    void operator()(std::uint64_t, unsigned, const char*, const char*) const {}
};

// Raises the error of the event's first field that does not fit.
[[noreturn, gnu::cold]] void refuseInputEvent(const InputEvent& event);
// Raises the error of the first event of the batch that has a field that does not fit.
[[noreturn, gnu::cold]] void refuseInputEvents(const std::vector<InputEvent>& events);

// Hands each event of the batch and its word to sink(event, word), in order, then raises
// the error of the first field that does not fit, if one does: the caller sends nothing
// before this returns. One test for the whole batch instead of a branch per event.
template <class Sink>
void encodeEach(const std::vector<InputEvent>& events, Sink&& sink)
{
    std::uint64_t over = 0;
    const Encoder<NoteFits> encode{{over}};
    for (const InputEvent& event : events) sink(event, std::visit(encode, event));
    if (over != 0) [[unlikely]]
        refuseInputEvents(events);
}

[[noreturn, gnu::cold]] void throwUnknownInputHead();
[[noreturn, gnu::cold]] void throwNotFilterValue();

template <class Pixel>
constexpr Pixel pixelFrom(std::uint64_t word)
{
    return Pixel{static_cast<std::uint8_t>(extract(word, words::Y)), static_cast<std::uint8_t>(extract(word, words::X))};
}
} // namespace detail

// The input-interface word of an event. A register index above 63, data above 255 and
// a coordinate above 127 would be written into another register, pixel or cell: they
// are refused with std::invalid_argument naming record and member.
// Taken by reference: a copy of the event costs as much as its encoding.
inline std::uint64_t encodeInputInterfaceEvent(const InputEvent& event)
{
    std::uint64_t over = 0;
    const std::uint64_t word = std::visit(detail::Encoder<detail::NoteFits>{{over}}, event);
    if (over != 0) [[unlikely]]
        detail::refuseInputEvent(event);
    return word;
}

// A pixel or filter word back into its event; register words (head 0) and head 1 throw
// std::runtime_error "unknown input event head".
inline InputEvent decodeInputEvent(std::uint64_t word)
{
    using namespace detail;
    switch (extract(word, words::HEAD)) {
    case words::HEAD_PIXEL:
        if (extract(word, words::PIXEL_RESET)) return pixelFrom<ResetSensorPixel>(word);
        return pixelFrom<KillSensorPixel>(word);
    case words::HEAD_FILTER:
        if (extract(word, words::FILTER_WRITE))
            return WriteFilterValue{static_cast<std::uint16_t>(extract(word, words::COUNTER)),
                                    static_cast<std::uint8_t>(extract(word, words::Y)),
                                    static_cast<std::uint8_t>(extract(word, words::X))};
        return pixelFrom<ReadFilterValue>(word);
    default: throwUnknownInputHead();
    }
}

namespace detail {
inline DvsEvent dvsRecord(std::uint64_t word)
{
    return DvsEvent{static_cast<std::uint8_t>(extract(word, words::DVS_LAYER)), extract(word, words::DVS_P) != 0,
                    static_cast<std::uint8_t>(extract(word, words::Y)), static_cast<std::uint8_t>(extract(word, words::X)),
                    static_cast<std::uint32_t>(extract(word, words::DVS_TIMESTAMP))};
}
} // namespace detail

// Every word is a DVS event.
inline OutputEvent decodeDvsEvent(std::uint64_t word) { return detail::dvsRecord(word); }

// Bits 38-41 must hold 7, else std::runtime_error "event is not filter value"; bit 31
// tells the previous counter from the current one.
inline OutputEvent decodeFilterValueEvent(std::uint64_t word)
{
    using detail::extract;
    if (extract(word, words::FILTER_MARK) != words::FILTER_MARK_VALUE) detail::throwNotFilterValue();
    const auto counter = static_cast<std::uint16_t>(extract(word, words::COUNTER));
    const auto y = static_cast<std::uint8_t>(extract(word, words::Y));
    const auto x = static_cast<std::uint8_t>(extract(word, words::X));
    if (extract(word, words::FILTER_PREVIOUS)) return FilterValuePrevious{counter, y, x};
    return FilterValueCurrent{counter, y, x};
}

inline OutputEvent decodeRegisterValueEvent(std::uint64_t word)
{
    using detail::extract;
    return RegisterValue{static_cast<std::uint8_t>(extract(word, words::REGISTER_INDEX)),
                         static_cast<std::uint16_t>(extract(word, words::REGISTER_DATA))};
}

} // namespace ocel128::event
