/*
 * Builds the default configuration from the outside in. The board and chip constructors number
 * their children by position, and fillCore passes those ids on to neurons and biases. Each neuron
 * then takes its first destination from offBoardDestination.
 */
#include "corvex1/Corvex1Configuration.hpp"

namespace corvex1 {

// Only the low two bits of chipId choose the route: chip 2 gives b0 = 0 and b1 = 1, so sx, sy and
// dx are 0 and dy is 1.
Corvex1Destination offBoardDestination(std::uint8_t chipId, std::uint8_t coreId)
{
    const auto b0 = static_cast<std::uint8_t>(chipId & 1);
    const auto b1 = static_cast<std::uint8_t>((chipId >> 1) & 1);
    Corvex1Destination d;
    d.targetChipId = 16;
    d.inUse = true;
    d.virtualCoreId = coreId;
    d.coreMask = 0;
    d.sx = b0;
    d.sy = static_cast<std::uint8_t>(1 - b1);
    d.dx = b0;
    d.dy = b1;
    return d;
}

Corvex1Neuron::Corvex1Neuron(std::uint8_t chipId, std::uint8_t coreId, std::uint16_t neuronId)
    : chipId(chipId), coreId(coreId), neuronId(neuronId)
{
    destinations[0] = offBoardDestination(chipId, coreId);
}

namespace {
// In place: a core is too large to pass through a temporary on a small thread stack.
void fillCore(Corvex1Core& core, std::uint8_t chipId, std::uint8_t coreId)
{
    core.chipId = chipId;
    core.coreId = coreId;
    for (std::size_t i = 0; i < NeuronsPerCore; ++i)
        core.neurons[i] = Corvex1Neuron(chipId, coreId, static_cast<std::uint16_t>(i));
    core.parameterGroup = Corvex1ParameterGroup(chipId, coreId);
}
} // namespace

Corvex1Core::Corvex1Core(std::uint8_t chipId, std::uint8_t coreId) { fillCore(*this, chipId, coreId); }

Corvex1Chip::Corvex1Chip(std::uint8_t chipId) : chipId(chipId)
{
    // Default construction has already filled each core as core 0 of chip 0; this pass replaces
    // those ids.
    for (std::size_t i = 0; i < CoresPerChip; ++i) fillCore(cores[i], chipId, static_cast<std::uint8_t>(i));
}

Corvex1Configuration::Corvex1Configuration()
{
    // Keeps the vector from moving large finished chips as it grows.
    chips.reserve(ChipsPerBoard);
    for (std::size_t i = 0; i < ChipsPerBoard; ++i) chips.emplace_back(static_cast<std::uint8_t>(i));
}

} // namespace corvex1
