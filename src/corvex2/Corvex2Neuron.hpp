/*
 * Holds the configuration of one neuron as plain public values and registers its fields, a default
 * constructor and the text form with the kestrum layer. Nothing is checked on assignment, so a
 * caller that edits fields has to run validate to learn whether the result holds.
 */
#pragma once
// A corvex2 neuron: its CAM synapses, its routing destinations and its latch flags.
#include <array>
#include <iosfwd>
#include <string>

#include "corvex2/Corvex2Destination.hpp"
#include "corvex2/Corvex2Synapse.hpp"

namespace corvex2 {

struct Corvex2Neuron {
    std::array<Corvex2Synapse, SynapsesPerNeuron> synapses{};
    std::array<Corvex2Destination, TagsPerNeuron> destinations{};
    // Latches 1 to 14, in order.
    bool latchSoDc = false;
    bool latchSoAdaptation = false;
    bool latchSoifKill = false;
    bool latchCohoCaMem = false;
    bool latchHoEnable = false;
    bool latchHoSoDe = false;
    bool latchDeamAmpa = false;
    bool latchDenmNmda = false;
    bool latchDeConductance = false;
    bool latchDeamAlpha = false;
    bool latchDenmAlpha = false;
    bool latchDeMux = false;
    bool latchSoifType = false;
    bool latchHoActive = false;

    // The flag of latch 1 to 14; false for the core's monitor latch 0 and past 14.
    bool getLatch(Latch latch) const;
    // Returns false if a synapse or destination fails its check; the latch flags are not checked,
    // as both values of a bool are legal.
    bool validate(const NameFunction& name, std::ostream& report) const;
    std::string toString() const;
};

} // namespace corvex2

// The list is written by hand: a new field has to be added here as well, and a new latch also
// needs an entry in both tables behind getLatch and toString.
KESTRUM_MEMBERS(corvex2::Corvex2Neuron, "corvex2::Corvex2Neuron",
                (KESTRUM_MEMBER(synapses), KESTRUM_MEMBER(destinations), KESTRUM_MEMBER(latchSoDc),
                 KESTRUM_MEMBER(latchSoAdaptation), KESTRUM_MEMBER(latchSoifKill), KESTRUM_MEMBER(latchCohoCaMem),
                 KESTRUM_MEMBER(latchHoEnable), KESTRUM_MEMBER(latchHoSoDe), KESTRUM_MEMBER(latchDeamAmpa),
                 KESTRUM_MEMBER(latchDenmNmda), KESTRUM_MEMBER(latchDeConductance), KESTRUM_MEMBER(latchDeamAlpha),
                 KESTRUM_MEMBER(latchDenmAlpha), KESTRUM_MEMBER(latchDeMux), KESTRUM_MEMBER(latchSoifType),
                 KESTRUM_MEMBER(latchHoActive)),
                (kestrum::Constructor<>{}));
KESTRUM_FUNCTIONS(corvex2::Corvex2Neuron, KESTRUM_NAMED_FUNCTION("__str__", toString));
