#pragma once
// One CAM synapse of a corvex2 neuron.
#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "corvex2/Corvex2Enums.hpp"
#include "corvex2/Corvex2Parameter.hpp"
#include "kestrum/meta/Meta.hpp"

namespace corvex2 {

struct Corvex2Synapse {
    Dendrite dendrite = Dendrite::none;
    bool stp = false;
    std::array<bool, 4> weight{}; // element 0 is the least significant bit
    bool preciseDelay = false;
    bool mismatchedDelay = false;
    std::uint32_t tag = 0;

    // The 11-bit CAM configuration: delays in bits 0-1, weight 2-5, stp 6, dendrite 7-10.
    std::uint16_t getConf() const;
    bool operator==(const Corvex2Synapse& other) const = default;
    bool validate(const NameFunction& name, std::ostream& report) const;
    std::string toString() const;
};

} // namespace corvex2

KESTRUM_MEMBERS(corvex2::Corvex2Synapse, "corvex2::Corvex2Synapse",
                (KESTRUM_MEMBER(dendrite), KESTRUM_MEMBER(stp), KESTRUM_MEMBER(weight), KESTRUM_MEMBER(preciseDelay),
                 KESTRUM_MEMBER(mismatchedDelay), KESTRUM_MEMBER(tag)),
                (kestrum::Constructor<>{}));
KESTRUM_FUNCTIONS(corvex2::Corvex2Synapse, KESTRUM_NAMED_FUNCTION("__str__", toString));
