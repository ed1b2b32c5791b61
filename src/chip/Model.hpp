#pragma once
// The host's model of one chip of family F: the chip's device, a sink node into which
// input batches for the chip are pushed, a source node from which the chip's output
// batches flow, and a worker thread that moves events between the nodes and the device
// for as long as the model lives. It also applies a whole-chip configuration:
// validated, translated into the family's input events, written in one go.
//
// F provides, besides what chip::Device needs:
//   Configuration
//   validate(const Configuration&, std::ostream& report) -> bool
//   translate(const Configuration&) -> std::vector<InputEvent>
//   loggerName                                  the class logger's name
// A family whose model keeps more (a numbering of its own, an apply that needs the chip to
// itself) derives from it and uses the protected hooks below.
#include <chrono>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "chip/Device.hpp"
#include "chip/Worker.hpp"
#include "graph/SinkNode.hpp"
#include "graph/SourceNode.hpp"
#include "kestrum/base/Log.hpp"
#include "kestrum/meta/Meta.hpp"

namespace chip {

template <class F>
class Model {
public:
    using InputEvent = typename F::InputEvent;
    using OutputEvent = typename F::OutputEvent;
    using Configuration = typename F::Configuration;
    using SourceNode = graph::nodes::BasicSourceNode<OutputEvent>;
    using SinkNode = graph::nodes::BasicSinkNode<InputEvent>;

    static constexpr std::chrono::milliseconds inputWait = Worker<F>::inputWait;
    static constexpr std::size_t maxBatchEvents = Worker<F>::maxBatchEvents;

    // Takes the device over and starts the worker.
    explicit Model(std::unique_ptr<Device<F>> device) : Model(device.get(), {}, {})
    {
        owned_ = std::move(device);
        startRwThread();
    }
    // Borrows a device that outlives the model (a board's own module) and starts the worker.
    explicit Model(Device<F>& device) : Model(&device, {}, {}) { startRwThread(); }
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;
    // Stops the worker (within one turn), then lets the nodes and an owned device go.
    virtual ~Model() = default;

    // An invalid configuration raises std::runtime_error whose text is the whole
    // validation report, and nothing is written; a valid one goes to the device as one
    // write, past the sink node.
    void applyConfiguration(const Configuration& configuration)
    {
        std::ostringstream report;
        if (!F::validate(configuration, report)) throw std::runtime_error(report.str());
        device_->write(F::translate(configuration));
    }

    // On the caller's thread, straight from and to the device: what this read takes,
    // the worker does not forward.
    std::vector<OutputEvent> read()
    {
        auto events = device_->read();
        if (fromDevice_) fromDevice_(events);
        return events;
    }
    void write(std::vector<InputEvent>& events)
    {
        if (toDevice_) toDevice_(events);
        device_->write(events);
    }

    SourceNode& getSourceNode() { return sourceNode_; }
    SinkNode& getSinkNode() { return sinkNode_; }
    Device<F>& device() { return *device_; }

    // Restarts the worker (stopping a running one first); std::system_error when no
    // thread can be made.
    void startRwThread() { worker_.start(); }
    // Returns once the worker has finished its turn.
    void stopRwThread() { worker_.stop(); }
    bool isRunning() const { return worker_.running(); }

    // Turns of the worker so far, and the turns that threw.
    std::uint64_t workerTurns() const { return worker_.turns(); }
    std::uint64_t failedTurns() const { return worker_.failures(); }

protected:
    using InputStage = typename Worker<F>::InputStage;
    using OutputStage = typename Worker<F>::OutputStage;

    // For a family whose model rewrites batches on their way (renumbering, say): the
    // stages run on the worker's batches and on read() and write() alike. Nothing runs
    // until the family's model, once its own members exist, calls startRwThread(); its
    // destructor calls stopRwThread() before they go.
    Model(Device<F>& device, InputStage toDevice, OutputStage fromDevice)
        : Model(&device, std::move(toDevice), std::move(fromDevice))
    {
    }

    // Runs fn with the device to itself: the worker stopped, and started again afterwards
    // whatever happened (a restart that fails after fn threw is logged, and fn's exception
    // goes on).
    template <class Fn>
    void whilePaused(Fn&& fn)
    {
        stopRwThread();
        try {
            std::forward<Fn>(fn)();
        } catch (...) {
            try {
                startRwThread();
            } catch (const std::exception& e) {
                kestrum::classLogger(F::loggerName).error("worker not restarted: %s", e.what());
            }
            throw;
        }
        startRwThread();
    }

private:
    Model(Device<F>* device, InputStage toDevice, OutputStage fromDevice)
        : device_(checked(device)), toDevice_(std::move(toDevice)), fromDevice_(std::move(fromDevice)),
          worker_(*device_, sinkNode_, sourceNode_, toDevice_, fromDevice_)
    {
    }
    static Device<F>* checked(Device<F>* device)
    {
        if (!device) throw std::invalid_argument(std::string(F::loggerName) + ": no device");
        return device;
    }

    std::unique_ptr<Device<F>> owned_;
    Device<F>* device_;
    const InputStage toDevice_;
    const OutputStage fromDevice_;
    SinkNode sinkNode_;
    SourceNode sourceNode_;
    Worker<F> worker_; // last: stopped before the nodes and the device go
};

} // namespace chip

// Reflects a family's model, chip::Model<F>, registered as NAME: the rows every model has
// (read, write, apply, source node, sink node, in that order, the last three under the
// names the family gave them), then the family's own rows.
//   CHIP_MODEL(mine::MineModel, "mine::MineModel", "apply_configuration", "get_source_node", "get_sink_node");
#define CHIP_MODEL(TYPE, NAME, APPLY, SOURCE, SINK, ...)                                                      \
    KESTRUM_MEMBERS(TYPE, NAME, (), ());                                                                     \
    KESTRUM_FUNCTIONS(                                                                                       \
        TYPE, KESTRUM_FUNCTION(read).documented("The chip's events that arrived since the last read, in order."), \
        KESTRUM_FUNCTION(write, "events").documented("Writes these input events to the chip."),               \
        KESTRUM_NAMED_FUNCTION(APPLY, applyConfiguration, "configuration")                                   \
            .documented("Checks the configuration and writes it to the chip; an invalid one raises "          \
                        "RuntimeError with the whole validation report and writes nothing."),                 \
        KESTRUM_NAMED_FUNCTION(SOURCE, getSourceNode)                                                        \
            .documented("The node the chip's events come out of, to wire into graphs with add_destination."), \
        KESTRUM_NAMED_FUNCTION(SINK, getSinkNode)                                                            \
            .documented("The input of the node that writes what it takes to the chip.") __VA_OPT__(, ) __VA_ARGS__)
