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
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "channel/Channel.hpp"
#include "chip/Device.hpp"
#include "graph/BatchPool.hpp"
#include "graph/SinkNode.hpp"
#include "graph/SourceNode.hpp"
#include "kestrum/Log.hpp"

namespace chip {

template <class F>
class Model {
public:
    using InputEvent = typename F::InputEvent;
    using OutputEvent = typename F::OutputEvent;
    using Configuration = typename F::Configuration;
    using SourceNode = graph::nodes::BasicSourceNode<OutputEvent>;
    using SinkNode = graph::nodes::BasicSinkNode<InputEvent>;

    // The longest an idle worker sleeps. It is woken at once by an input batch and, on a
    // device that says when output arrives, by output; a device that cannot say is read
    // this often while idle.
    static constexpr std::chrono::milliseconds inputWait{10};
    // The most events of an output batch: past this, what the device holds goes out in
    // further batches, so every batch stays small and its memory is used again.
    static constexpr std::size_t maxBatchEvents = 32768;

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
    virtual ~Model()
    {
        running_.store(false);
        signal_->notify();
        if (worker_.joinable()) worker_.join();
        device_->wakeOnOutput({});
    }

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
    std::uint64_t workerTurns() const { return turns_.load(); }
    std::uint64_t failedTurns() const { return failures_.load(); }

private:
    void start()
    {
        if (!device_) throw std::invalid_argument(std::string(F::loggerName) + ": no device");
        sinkNode_.watchInput(signal_);
        device_->wakeOnOutput([signal = signal_] { signal->notify(); });
        worker_ = std::thread([this] { run(); });
    }

    // A turn: at most one input batch to the device, then at most one bounded batch of
    // its output to the source node. The worker sleeps only when a turn found nothing
    // more waiting, until a batch or output arrives.
    void run()
    {
        while (running_.load()) {
            const std::uint64_t seen = signal_->count();
            bool more = false;
            // One bad batch or word never ends the thread (and with it the process).
            try {
                sinkNode_.apply();
                auto input = sinkNode_.takeEvents();
                if (!input.empty()) device_->write(input);
                auto batch = pool_.take();
                more = device_->readInto(*batch, maxBatchEvents);
                if (!batch->empty()) sourceNode_.send(std::move(batch));
                more = more || sinkNode_.hasWork();
            } catch (const std::exception& e) {
                failures_.fetch_add(1);
                kestrum::classLogger(F::loggerName).error("worker turn failed: %s", e.what());
            } catch (...) {
                failures_.fetch_add(1);
                kestrum::classLogger(F::loggerName).error("worker turn failed with an exception of unknown type");
            }
            turns_.fetch_add(1);
            if (!more && running_.load()) signal_->waitWhile(seen, inputWait);
        }
    }

    std::unique_ptr<Device<F>> owned_;
    Device<F>* device_;
    SinkNode sinkNode_;
    SourceNode sourceNode_;
    const std::shared_ptr<iris::WorkSignal> signal_ = std::make_shared<iris::WorkSignal>();
    graph::nodes::BatchPool<OutputEvent> pool_;
    std::atomic<bool> running_{true};
    std::atomic<std::uint64_t> turns_{0};
    std::atomic<std::uint64_t> failures_{0};
    std::thread worker_; // last: started when everything else is built
};

} // namespace chip
