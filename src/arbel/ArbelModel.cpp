#include "arbel/ArbelModel.hpp"

#include <algorithm>
#include <exception>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

#include "arbel/Translation.hpp"
#include "kestrum/base/Log.hpp"

// The model's own members are few and inline; its worker is compiled here once.
template class chip::Worker<arbel::Family>;

namespace arbel {

ArbelModel::ArbelModel(ArbelDeviceAPIInterface& device, std::chrono::milliseconds powerUpPause)
    : Model(
          device, [this](std::vector<event::InputEvent>& events) { toChip(events); },
          [this](std::vector<event::OutputEvent>& events) { fromChip(events); }),
      device_(device), numbering_(numberingOf(configuration_, 0))
{
    device_.powerOn();
    device_.deassertReset();
    if (powerUpPause.count() > 0) std::this_thread::sleep_for(powerUpPause);
    if (!device_.checkCommunication()) throw std::runtime_error("Failed to communicate with Arbel!");
    startRwThread();
}

ArbelModel::~ArbelModel() { stopRwThread(); }

void ArbelModel::applyConfiguration(const configuration::ArbelConfiguration& configuration)
{
    std::ostringstream report;
    if (!configuration::validate(configuration, report)) throw std::runtime_error(report.str());

    std::lock_guard apply(applyMutex_);
    // The configuration's packets never interleave with the worker's traffic. On a failure
    // the chip may hold part of the new configuration; the model keeps the old one and
    // goes on streaming.
    whilePaused([&] {
        auto padded = configuration;
        const std::uint32_t extra = configuration::detail::applyIsyn2Workaround(padded);
        device_.write(arbelConfigurationToEvent(padded));
        device_.setOperationMode(padded.operation_mode);
        device_.setReadoutMemories(arbelConfigToMemoryReadout(padded));
        if (padded.clear_network_state) device_.setTimestamp(0);
        std::lock_guard state(stateMutex_);
        configuration_ = configuration;
        numbering_ = numberingOf(configuration, extra);
    });
}

configuration::ArbelConfiguration ArbelModel::getConfiguration() const
{
    std::lock_guard state(stateMutex_);
    return configuration_;
}

std::uint32_t ArbelModel::getExtraNeuronCount() const { return numbering().extra; }

ArbelModel::Numbering ArbelModel::numberingOf(const configuration::ArbelConfiguration& configuration,
                                              std::uint32_t extra)
{
    return {configuration::getReservoirNeuronCount(configuration.reservoir),
            configuration::getOutputNeuronCount(configuration.readout), extra};
}

ArbelModel::Numbering ArbelModel::numbering() const
{
    std::lock_guard state(stateMutex_);
    return numbering_;
}

// Reads of the output neurons' membrane potentials and synaptic currents skip the
// padding; the other reads concern the reservoir only.
void ArbelModel::toChip(std::vector<event::InputEvent>& events) const
{
    const auto n = numbering();
    if (n.extra == 0) return;
    const auto shift = [&](std::uint16_t& id) {
        if (id >= n.reservoir) id = static_cast<std::uint16_t>(id + n.extra);
    };
    for (auto& e : events) {
        if (auto* read = std::get_if<event::ReadMembranePotential>(&e)) shift(read->neuronId);
        else if (auto* read = std::get_if<event::ReadSynapticCurrent>(&e)) shift(read->neuronId);
    }
}

// States of the padding neurons are dropped, the output neurons' ids moved back, and a
// readout cut or padded to the output layer.
void ArbelModel::fromChip(std::vector<event::OutputEvent>& events) const
{
    const auto n = numbering();
    // Keeps the event, renumbered, or answers false to drop it.
    const auto unshift = [&](std::uint16_t& id) {
        if (id < n.reservoir) return true;
        if (id < n.reservoir + n.extra) return false;
        id = static_cast<std::uint16_t>(id - n.extra);
        return true;
    };
    auto kept = events.begin();
    for (auto& e : events) {
        const bool keep = std::visit(
            [&](auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, event::MembranePotential> || std::is_same_v<T, event::SynapticCurrent>)
                    return unshift(v.neuronId);
                else if constexpr (std::is_same_v<T, event::Readout>) v.neuron_values.resize(n.output, 0);
                return true;
            },
            e);
        if (!keep) continue;
        if (&*kept != &e) *kept = std::move(e);
        ++kept;
    }
    events.erase(kept, events.end());
}

} // namespace arbel
