#pragma once
// One stimulus event of the corvex1 board's FPGA spike generator, and the kinds of
// FPGA generator modules.
#include <cstdint>

#include "kestrum/meta/Meta.hpp"

namespace corvex1 {

struct FpgaSpikeEvent {
    std::uint16_t coreMask = 0;
    std::uint16_t neuronId = 0; // core x 256 + neuron
    std::uint16_t targetChip = 0;
    std::uint16_t isi = 0; // sent only in variable ISI mode

    FpgaSpikeEvent() = default;
    FpgaSpikeEvent(std::uint16_t coreMask, std::uint16_t neuronId, std::uint16_t targetChip, std::uint16_t isi)
        : coreMask(coreMask), neuronId(neuronId), targetChip(targetChip), isi(isi)
    {
    }
};

enum class FpgaModuleType : std::int32_t { PoissonGenerator = 0, SpikeGenerator = 1 };

} // namespace corvex1

KESTRUM_MEMBERS(corvex1::FpgaSpikeEvent, "corvex1::FpgaSpikeEvent",
                (KESTRUM_MEMBER(coreMask), KESTRUM_MEMBER(neuronId), KESTRUM_MEMBER(targetChip), KESTRUM_MEMBER(isi)),
                (kestrum::Constructor<>{},
                 kestrum::Constructor<std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t>{
                     "core_mask", "neuron_id", "target_chip", "isi"}));
KESTRUM_ENUM_VALUES(corvex1::FpgaModuleType, "corvex1::FpgaModuleType", PoissonGenerator, SpikeGenerator);
