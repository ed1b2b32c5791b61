#pragma once
// Everything that passes between the host and an ocel128 sensor: ten small value
// records, grouped by direction into two variants. The alternative order of each
// variant is its index on the wire and in every dispatch, so it never changes.
#include <cstdint>
#include <string>
#include <variant>

#include "kestrum/wire/BatchDeclaration.hpp"
#include "kestrum/meta/Meta.hpp"

namespace ocel128::event {

// ---- host to chip ----------------------------------------------------------------

// Registers 0 to 63 hold 8 bits each.
struct WriteRegisterValue {
    std::uint8_t index = 0;
    std::uint16_t data = 0;

    bool operator==(const WriteRegisterValue&) const = default;
    std::string getDescription() const;
};

// Answered by a RegisterValue.
struct ReadRegisterValue {
    std::uint8_t index = 0;

    bool operator==(const ReadRegisterValue&) const = default;
    std::string getDescription() const;
};

// Pixels and filter cells are addressed by y, x in 0 to 127.
struct KillSensorPixel {
    std::uint8_t y = 0;
    std::uint8_t x = 0;

    bool operator==(const KillSensorPixel&) const = default;
    std::string getDescription() const;
};

struct ResetSensorPixel {
    std::uint8_t y = 0;
    std::uint8_t x = 0;

    bool operator==(const ResetSensorPixel&) const = default;
    std::string getDescription() const;
};

// The 16-bit counter of a noise-filter cell.
struct WriteFilterValue {
    std::uint16_t counterData = 0;
    std::uint8_t y = 0;
    std::uint8_t x = 0;

    bool operator==(const WriteFilterValue&) const = default;
    std::string getDescription() const;
};

// Answered by a FilterValueCurrent or a FilterValuePrevious.
struct ReadFilterValue {
    std::uint8_t y = 0;
    std::uint8_t x = 0;

    bool operator==(const ReadFilterValue&) const = default;
    std::string getDescription() const;
};

// ---- chip to host ----------------------------------------------------------------

struct DvsEvent {
    std::uint8_t layer = 0;
    bool p = false;
    std::uint8_t y = 0;
    std::uint8_t x = 0;
    std::uint32_t timestamp = 0;

    bool operator==(const DvsEvent&) const = default;
    std::string getDescription() const;
};

struct FilterValueCurrent {
    std::uint16_t counterData = 0;
    std::uint8_t y = 0;
    std::uint8_t x = 0;

    bool operator==(const FilterValueCurrent&) const = default;
    std::string getDescription() const;
};

struct FilterValuePrevious {
    std::uint16_t counterData = 0;
    std::uint8_t y = 0;
    std::uint8_t x = 0;

    bool operator==(const FilterValuePrevious&) const = default;
    std::string getDescription() const;
};

// The chip answers 8 data bits.
struct RegisterValue {
    std::uint8_t index = 0;
    std::uint16_t data = 0;

    bool operator==(const RegisterValue&) const = default;
    std::string getDescription() const;
};

using InputEvent =
    std::variant<WriteRegisterValue, ReadRegisterValue, KillSensorPixel, ResetSensorPixel, WriteFilterValue,
                 ReadFilterValue>;

using OutputEvent = std::variant<DvsEvent, FilterValueCurrent, FilterValuePrevious, RegisterValue>;

} // namespace ocel128::event

// ---- reflection tables -------------------------------------------------------------
// Member order is the order of the Python properties, the JSON keys and the binary form.

#define OCEL128_DETAIL_EVENT(NAME, MEMBERS)                                                            \
    KESTRUM_MEMBERS(ocel128::event::NAME, "ocel128::event::" #NAME, MEMBERS, (kestrum::Constructor<>{})); \
    KESTRUM_FUNCTIONS(ocel128::event::NAME, KESTRUM_NAMED_FUNCTION("__eq__", operator==, "other"),              \
                      KESTRUM_NAMED_FUNCTION("__str__", getDescription))

OCEL128_DETAIL_EVENT(WriteRegisterValue, (KESTRUM_MEMBER(index), KESTRUM_MEMBER(data)));
OCEL128_DETAIL_EVENT(ReadRegisterValue, (KESTRUM_MEMBER(index)));
OCEL128_DETAIL_EVENT(KillSensorPixel, (KESTRUM_MEMBER(y), KESTRUM_MEMBER(x)));
OCEL128_DETAIL_EVENT(ResetSensorPixel, (KESTRUM_MEMBER(y), KESTRUM_MEMBER(x)));
OCEL128_DETAIL_EVENT(WriteFilterValue, (KESTRUM_MEMBER(counterData), KESTRUM_MEMBER(y), KESTRUM_MEMBER(x)));
OCEL128_DETAIL_EVENT(ReadFilterValue, (KESTRUM_MEMBER(y), KESTRUM_MEMBER(x)));
OCEL128_DETAIL_EVENT(DvsEvent, (KESTRUM_MEMBER(layer), KESTRUM_MEMBER(p), KESTRUM_MEMBER(y), KESTRUM_MEMBER(x),
                                KESTRUM_MEMBER(timestamp)));
OCEL128_DETAIL_EVENT(FilterValueCurrent, (KESTRUM_MEMBER(counterData), KESTRUM_MEMBER(y), KESTRUM_MEMBER(x)));
OCEL128_DETAIL_EVENT(FilterValuePrevious, (KESTRUM_MEMBER(counterData), KESTRUM_MEMBER(y), KESTRUM_MEMBER(x)));
OCEL128_DETAIL_EVENT(RegisterValue, (KESTRUM_MEMBER(index), KESTRUM_MEMBER(data)));

#undef OCEL128_DETAIL_EVENT

template <>
struct kestrum::RegisterImplementation<ocel128::event::InputEvent> {
    static std::string registerName() { return "ocel128::event::InputEvent"; }
};
template <>
struct kestrum::RegisterImplementation<ocel128::event::OutputEvent> {
    static std::string registerName() { return "ocel128::event::OutputEvent"; }
};

// Batches of the variants cross to Python through conversions compiled once, in the
// family's binding unit.
KESTRUM_DECLARE_BATCH(ocel128::event::InputEvent);
KESTRUM_DECLARE_BATCH(ocel128::event::OutputEvent);
