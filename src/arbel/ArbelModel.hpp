#pragma once
// The arbel chip as the rest of the system sees it: a configuration validated and applied
// as a whole, a sink node for input batches and a source node for the chip's output, and
// one worker thread between the nodes and the chip's device.
//
// With the second synapse on, the chip holds one or two padding neurons after the
// reservoir, which moves the output neurons along. Callers keep their own numbering
// (reservoir first, then the output neurons): the model moves the ids of membrane
// potential and synaptic current reads past the padding on the way in, and takes the
// padding out of the states it receives on the way out.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "arbel/ArbelFamily.hpp"
#include "arbel/Configuration.hpp"
#include "arbel/DeviceInterface.hpp"
#include "arbel/Event.hpp"
#include "chip/Model.hpp"
#include "kestrum/meta/Meta.hpp"

namespace arbel {

// chip::Model on the arbel family, with the chip's bring-up, its numbering and an apply
// that has the chip to itself.
class ArbelModel : public chip::Model<Family> {
public:
    // How long the chip gets after power-up and reset release before it is asked for its
    // version.
    static constexpr std::chrono::milliseconds defaultPowerUpPause{100};

    // Powers the chip, releases its reset, checks that it answers, and starts the worker.
    // std::runtime_error "Failed to communicate with Arbel!" when it does not; the chip
    // then stays powered and out of reset. Nothing of the default configuration is sent.
    explicit ArbelModel(ArbelDeviceAPIInterface& device, std::chrono::milliseconds powerUpPause = defaultPowerUpPause);
    // Stops the worker within one turn; sends nothing to the chip.
    ~ArbelModel() override;

    // An invalid configuration raises std::runtime_error carrying the whole report and
    // changes nothing. A valid one is written with the worker stopped: the padded
    // translation, the operation mode, the readout ranges and, when the network state is
    // cleared, the timestamp. The worker runs again afterwards whatever happened; the
    // configuration and its padding are kept only once every device call has returned.
    void applyConfiguration(const configuration::ArbelConfiguration& configuration);
    // The last configuration applied, as its caller gave it (no padding).
    configuration::ArbelConfiguration getConfiguration() const;
    // Padding neurons of the applied configuration (0, 1 or 2).
    std::uint32_t getExtraNeuronCount() const;

    // On the caller's thread, renumbered, straight to the device.
    void write(std::vector<event::InputEvent> events) { Model::write(events); }

private:
    // The counts renumbering needs, taken once per batch.
    struct Numbering {
        std::uint64_t reservoir = 0; // R
        std::uint64_t output = 0;    // O
        std::uint32_t extra = 0;     // P
    };
    static Numbering numberingOf(const configuration::ArbelConfiguration& configuration, std::uint32_t extra);
    Numbering numbering() const;
    void toChip(std::vector<event::InputEvent>& events) const;
    void fromChip(std::vector<event::OutputEvent>& events) const;

    ArbelDeviceAPIInterface& device_;
    mutable std::mutex stateMutex_; // the configuration and its numbering
    configuration::ArbelConfiguration configuration_;
    Numbering numbering_;
    std::mutex applyMutex_; // one apply at a time
};

} // namespace arbel

extern template class chip::Worker<arbel::Family>;

KESTRUM_METHODS(arbel::ArbelModel, "arbel::ArbelModel", (),
                KESTRUM_FUNCTION(applyConfiguration, "configuration")
                    .documented("Checks the configuration and writes it to the chip; an invalid one raises "
                                "RuntimeError with the whole validation report and writes nothing."),
                KESTRUM_FUNCTION(getConfiguration)
                    .documented("The configuration last applied, as it was given."),
                KESTRUM_FUNCTION(write, "events")
                    .documented("Writes these input events to the chip."),
                KESTRUM_FUNCTION(getSourceNode)
                    .documented("The node the events come out of, to wire into graphs with add_destination."),
                KESTRUM_FUNCTION(getSinkNode));
