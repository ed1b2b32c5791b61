#pragma once
// Where an event goes: a mask of target cores, a signed hop in x and in y across the
// grid of chips, and a tag whose width its owner gives.
#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "corvex2/Corvex2Parameter.hpp"
#include "kestrum/meta/Meta.hpp"

namespace corvex2 {

struct Corvex2Destination {
    std::array<bool, 4> core{};
    std::int32_t xHop = 0;
    std::int32_t yHop = 0;
    std::uint32_t tag = 0;

    // Bits 0-3 the core mask, 4-6 |xHop| and 7 its sign, 8-10 |yHop| and 11 its sign,
    // from 12 the tag. Unchecked: validate first.
    std::uint64_t toBits() const;
    bool operator==(const Corvex2Destination& other) const = default;
    bool validate(const NameFunction& name, std::ostream& report, std::uint32_t tagWidth) const;
    // "{3--0(-3,+2)5}": cores 3 to 0, hops with their signs, the tag.
    std::ostream& toStream(std::ostream& stream) const;
    std::string toString() const;
};

// The tag must fit in tagWidth bits.
bool validateTag(std::uint32_t tag, const NameFunction& name, std::ostream& report, std::uint32_t tagWidth);

} // namespace corvex2

KESTRUM_MEMBERS(corvex2::Corvex2Destination, "corvex2::Corvex2Destination",
                (KESTRUM_MEMBER(core), KESTRUM_MEMBER(xHop), KESTRUM_MEMBER(yHop), KESTRUM_MEMBER(tag)),
                (kestrum::Constructor<>{}));
KESTRUM_FUNCTIONS(corvex2::Corvex2Destination, KESTRUM_NAMED_FUNCTION("__str__", toString));
