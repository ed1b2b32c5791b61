#pragma once
// The host's model of one mirel2 chip: the chip's device interface, a sink node into
// which input batches for the chip are pushed, a source node from which the chip's
// output batches flow, and a worker thread that moves events between the nodes and the
// device for as long as the model lives. It also applies a whole-chip configuration:
// validated, translated into write events, written in one go.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

#include "graph/SinkNode.hpp"
#include "graph/SourceNode.hpp"
#include "kestrum/Meta.hpp"
#include "mirel2/Configuration.hpp"
#include "mirel2/DeviceInterface.hpp"
#include "mirel2/Event.hpp"

namespace mirel2 {

class Mirel2ModelInterface {
public:
    Mirel2ModelInterface() = default;
    Mirel2ModelInterface(const Mirel2ModelInterface&) = delete;
    Mirel2ModelInterface& operator=(const Mirel2ModelInterface&) = delete;
    virtual ~Mirel2ModelInterface() = default;

    virtual void applyConfiguration(const configuration::MirelConfiguration& configuration) = 0;
    virtual std::vector<event::OutputEvent> read() = 0;
    virtual void write(std::vector<event::InputEvent>& events) = 0;
};

class Mirel2Model : public Mirel2ModelInterface {
public:
    using SourceNode = graph::nodes::BasicSourceNode<event::OutputEvent>;
    using SinkNode = graph::nodes::BasicSinkNode<event::InputEvent>;

    // The longest a turn of the worker waits for an input batch: while nothing arrives,
    // the chip's output is collected this often.
    static constexpr std::chrono::milliseconds inputWait{10};

    // Takes the device over and starts the worker.
    explicit Mirel2Model(std::unique_ptr<Mirel2DeviceAPIInterface> device);
    // Stops the worker (within one turn), then lets the nodes and the device go.
    ~Mirel2Model() override;

    // An invalid configuration raises std::runtime_error whose text is the whole
    // validation report, and nothing is written; a valid one goes to the device as one
    // write, past the sink node.
    void applyConfiguration(const configuration::MirelConfiguration& configuration) override;
    // On the caller's thread, straight from and to the device: what this read takes,
    // the worker does not forward.
    std::vector<event::OutputEvent> read() override;
    void write(std::vector<event::InputEvent>& events) override;

    SourceNode& getSourceNode() { return sourceNode; }
    SinkNode& getSinkNode() { return sinkNode; }

    // Turns of the worker so far, and the turns that threw.
    std::uint64_t workerTurns() const { return turns.load(); }
    std::uint64_t failedTurns() const { return failures.load(); }

private:
    void writeFromSinkReadToSource();

    std::unique_ptr<Mirel2DeviceAPIInterface> device;
    SinkNode sinkNode;
    SourceNode sourceNode;
    std::atomic<bool> running{true};
    std::atomic<std::uint64_t> turns{0};
    std::atomic<std::uint64_t> failures{0};
    std::thread worker; // last: started when everything else is built
};

} // namespace mirel2

KESTRUM_MEMBERS(mirel2::Mirel2Model, "mirel2::Mirel2Model", (), ());
KESTRUM_FUNCTIONS(mirel2::Mirel2Model, KESTRUM_FUNCTION(read), KESTRUM_FUNCTION(write),
                  KESTRUM_NAMED_FUNCTION("apply_configuration", applyConfiguration),
                  KESTRUM_NAMED_FUNCTION("get_source_node", getSourceNode),
                  KESTRUM_NAMED_FUNCTION("get_sink_node", getSinkNode));
