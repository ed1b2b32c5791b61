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
#include "kestrum/Meta.hpp"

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
    explicit Model(std::unique_ptr<Device<F>> device) : owned_(std::move(device)), device_(owned_.get())
    {
        start();
    }
    // Borrows a device that outlives the model (a board's own module) and starts the worker.
    explicit Model(Device<F>& device) : device_(&device) { start(); }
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
    std::vector<OutputEvent> read() { return device_->read(); }
    void write(std::vector<InputEvent>& events) { device_->write(events); }

    SourceNode& getSourceNode() { return sourceNode_; }
    SinkNode& getSinkNode() { return sinkNode_; }
    Device<F>& device() { return *device_; }

    // Turns of the worker so far, and the turns that threw.
    std::uint64_t workerTurns() const { return worker_->turns(); }
    std::uint64_t failedTurns() const { return worker_->failures(); }

private:
    void start()
    {
        if (!device_) throw std::invalid_argument(std::string(F::loggerName) + ": no device");
        worker_ = std::make_unique<Worker<F>>(*device_, sinkNode_, sourceNode_);
        worker_->start();
    }

    std::unique_ptr<Device<F>> owned_;
    Device<F>* device_;
    SinkNode sinkNode_;
    SourceNode sourceNode_;
    std::unique_ptr<Worker<F>> worker_; // last: stopped before the nodes and the device go
};

} // namespace chip

// Reflects a family's model, chip::Model<F>, registered as NAME: the rows every model has
// (read, write, apply, source node, sink node, in that order, the last three under the
// names the family gave them), then the family's own rows.
//   CHIP_MODEL(mine::MineModel, "mine::MineModel", "apply_configuration", "get_source_node", "get_sink_node");
#define CHIP_MODEL(TYPE, NAME, APPLY, SOURCE, SINK, ...)                                                      \
    KESTRUM_MEMBERS(TYPE, NAME, (), ());                                                                     \
    KESTRUM_FUNCTIONS(TYPE, KESTRUM_FUNCTION(read), KESTRUM_FUNCTION(write),                                 \
                      KESTRUM_NAMED_FUNCTION(APPLY, applyConfiguration), KESTRUM_NAMED_FUNCTION(SOURCE, getSourceNode), \
                      KESTRUM_NAMED_FUNCTION(SINK, getSinkNode) __VA_OPT__(, ) __VA_ARGS__)
