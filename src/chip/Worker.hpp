#pragma once
// The worker thread of a chip model of family F: it moves input batches from the model's
// sink node to the device and the device's output to the model's source node. A turn
// that throws is logged and counted, and the next turn runs. A family whose model
// rewrites batches on their way (renumbering, say) gives the two stages; a model that
// must keep the device to itself for a while (to configure it) stops and starts it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "channel/Channel.hpp"
#include "process/Threads.hpp"
#include "chip/Device.hpp"
#include "graph/BatchPool.hpp"
#include "graph/SinkNode.hpp"
#include "graph/SourceNode.hpp"
#include "iris/Scheduling.hpp"
#include "kestrum/base/Log.hpp"

namespace chip {

template <class F>
class Worker {
public:
    using InputEvent = typename F::InputEvent;
    using OutputEvent = typename F::OutputEvent;
    using SourceNode = graph::nodes::BasicSourceNode<OutputEvent>;
    using SinkNode = graph::nodes::BasicSinkNode<InputEvent>;
    // Rewrites a batch in place: input just before the device's write, output just after
    // the device's read. Empty: the batch passes as it is.
    using InputStage = std::function<void(std::vector<InputEvent>&)>;
    using OutputStage = std::function<void(std::vector<OutputEvent>&)>;

    // The longest an idle worker sleeps. It is woken at once by an input batch and, on a
    // device that says when output arrives, by output; a device that cannot say is read
    // this often while idle.
    static constexpr std::chrono::milliseconds inputWait{10};
    // The most events of an output batch: past this, what the device holds goes out in
    // further batches, so every batch stays small and its memory is used again.
    static constexpr std::size_t maxBatchEvents = 32768;

    // Made stopped. The device and the nodes outlive the worker.
    Worker(Device<F>& device, SinkNode& sink, SourceNode& source, InputStage toDevice = {},
           OutputStage fromDevice = {})
        : device_(device), sink_(sink), source_(source), toDevice_(std::move(toDevice)),
          fromDevice_(std::move(fromDevice))
    {
        sink_.watchInput(signal_);
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker()
    {
        stop();
        device_.wakeOnOutput({});
        sink_.watchInput(nullptr);
    }

    // Stops a running thread first, then starts a new one. A thread that cannot be made
    // raises std::system_error and leaves the worker stopped.
    void start()
    {
        stop();
        device_.wakeOnOutput([signal = signal_] { signal->notify(); });
        running_.store(true);
        try {
            thread_ = threads::start([this] { run(); });
        } catch (...) {
            running_.store(false);
            throw;
        }
    }

    // Returns once the thread has finished the turn it is in.
    void stop()
    {
        running_.store(false);
        signal_->notify();
        if (thread_.joinable()) thread_.join();
    }

    bool running() const { return running_.load(); }

    // Turns so far, and the turns that threw.
    std::uint64_t turns() const { return turns_.load(); }
    std::uint64_t failures() const { return failures_.load(); }

private:
    // A turn: at most one input batch to the device, then at most one bounded batch of
    // its output to the source node. The worker sleeps only when a turn found nothing
    // more waiting, until a batch or output arrives.
    void run()
    {
        iris::yieldToCalls(); // a chip streaming flat out must leave the server's calls a core
        while (running_.load()) {
            const std::uint64_t seen = signal_->count();
            bool more = false;
            // One bad batch or word never ends the thread (and with it the process).
            try {
                sink_.apply();
                auto input = sink_.takeEvents();
                if (!input.empty() && toDevice_) toDevice_(input);
                if (!input.empty()) device_.write(input);
                auto batch = pool_.take();
                // What a failing read decoded before it threw still goes out, in order.
                std::exception_ptr failed;
                try {
                    more = device_.readInto(*batch, maxBatchEvents);
                } catch (...) {
                    failed = std::current_exception();
                }
                if (!batch->empty() && fromDevice_) fromDevice_(*batch);
                if (!batch->empty()) source_.send(std::move(batch));
                if (failed) std::rethrow_exception(failed);
                more = more || sink_.hasWork();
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

    Device<F>& device_;
    SinkNode& sink_;
    SourceNode& source_;
    const InputStage toDevice_;
    const OutputStage fromDevice_;
    const std::shared_ptr<iris::WorkSignal> signal_ = std::make_shared<iris::WorkSignal>();
    graph::nodes::BatchPool<OutputEvent> pool_;
    std::atomic<bool> running_{false};
    std::atomic<std::uint64_t> turns_{0};
    std::atomic<std::uint64_t> failures_{0};
    std::thread thread_;
};

} // namespace chip
