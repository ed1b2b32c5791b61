#pragma once
// One of a corvex2 chip's four cores: 256 neurons, its own biases, its SADC enables
// and monitor switches. Only a chip gives a core its identity.
#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "corvex2/Corvex2Neuron.hpp"
#include "corvex2/Corvex2Parameter.hpp"

namespace corvex2 {

// Drawn once per process when the library loads; a core is valid only with the cookie of its id.
extern const util::CookieMap<NumCores> coreCookieMap;

struct Corvex2Core {
    // One flag per monitored signal of the core; true enables its SADC channel.
    struct CoreSadcEnables {
        bool SoifMem = true;
        bool SoifRefectory = true;
        bool SoadDpi = true;
        bool SocaDpi = true;
        bool DeamEdpi = true;
        bool DeamIdpi = true;
        bool DenmEdpi = true;
        bool DenmIdpi = true;
        bool DegaIdpi = true;
        bool DescIdpi = true;
        bool SyW42 = true;
        bool SyW21 = true;
        bool SohoSogain = true;
        bool SohoDegain = true;

        std::string toString() const;
    };

    std::array<Corvex2Neuron, NeuronsPerCore> neurons{};
    bool neuronMonitoringOn = false;
    std::uint8_t monitoredNeuron = 0;
    ParameterMap parameters;
    CoreSadcEnables sadcEnables;
    bool enableSyawStdbufAn = false;
    bool enablePulseExtenderMonitor1 = false;
    bool enablePulseExtenderMonitor2 = false;
    std::uint32_t _id = 0;
    std::uint64_t _cookie = 0;

    // Gives the core its id, cookie and biases; an id of 4 or more throws
    // std::out_of_range after storing the id.
    void init(std::uint32_t id);
    std::uint32_t getId() const { return _id; }
    bool validate(const NameFunction& name, std::ostream& report) const;
    // The disable mask of this core's SADC channels in AER register 5 or 6.
    std::uint32_t getSadcEnableBits() const;
    // This core's share of AER register 7, each flag at the position given for it.
    std::uint32_t getMbeContrib(MonitorBufferEnableBits syawStdbufAn, MonitorBufferEnableBits neuronMonitoring,
                                MonitorBufferEnableBits pulseExtender1, MonitorBufferEnableBits pulseExtender2) const;
    std::string toString() const;
};

} // namespace corvex2

KESTRUM_MEMBERS(corvex2::Corvex2Core::CoreSadcEnables, "corvex2::Corvex2Core_CoreSadcEnables",
                (KESTRUM_MEMBER(SoifMem), KESTRUM_MEMBER(SoifRefectory), KESTRUM_MEMBER(SoadDpi),
                 KESTRUM_MEMBER(SocaDpi), KESTRUM_MEMBER(DeamEdpi), KESTRUM_MEMBER(DeamIdpi),
                 KESTRUM_MEMBER(DenmEdpi), KESTRUM_MEMBER(DenmIdpi), KESTRUM_MEMBER(DegaIdpi),
                 KESTRUM_MEMBER(DescIdpi), KESTRUM_MEMBER(SyW42), KESTRUM_MEMBER(SyW21), KESTRUM_MEMBER(SohoSogain),
                 KESTRUM_MEMBER(SohoDegain)),
                (kestrum::Constructor<>{}));
KESTRUM_FUNCTIONS(corvex2::Corvex2Core::CoreSadcEnables, KESTRUM_NAMED_FUNCTION("__str__", toString));

// No constructor: Python reaches cores only inside chips.
KESTRUM_MEMBERS(corvex2::Corvex2Core, "corvex2::Corvex2Core",
                (KESTRUM_MEMBER(neurons), KESTRUM_MEMBER(neuronMonitoringOn), KESTRUM_MEMBER(monitoredNeuron),
                 KESTRUM_MEMBER(parameters), KESTRUM_MEMBER(sadcEnables), KESTRUM_MEMBER(enableSyawStdbufAn),
                 KESTRUM_MEMBER(enablePulseExtenderMonitor1), KESTRUM_MEMBER(enablePulseExtenderMonitor2),
                 KESTRUM_MEMBER(_id), KESTRUM_MEMBER(_cookie)),
                ());
KESTRUM_FUNCTIONS(corvex2::Corvex2Core, KESTRUM_FUNCTION(getId), KESTRUM_NAMED_FUNCTION("__str__", toString));
