// Camera events per second from an emulated DAVIS346 whose generator runs unthrottled,
// through the camera library layer, the camera's reader thread (decoding polarity
// packets into camera events) and its source node, into a buffer sink that the
// benchmark's thread drains. Three threads take part: the emulated acquisition, the
// reader and the consumer; pin them to three cores to see the pipeline, to one core to
// see its whole cost.
//
// The figure is the steady state: events taken out of the sink during a fixed window
// after a warm-up. "read/s" is what the reader took from the camera meanwhile; a reader
// faster than the consumer fills the sink's channel until the source node drops batches
// for it ("dropped").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "boards/inivation/InivationCameras.hpp"
#include "emulation/EmulatedBus.hpp"
#include "emulation/PluggedCamera.hpp"
#include "graph/BufferSinkNode.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using Sink = graph::nodes::BufferSinkNode<camera::event::DvsEvent>;

// Events taken out of the sink until the deadline.
std::uint64_t drainUntil(Sink& sink, Clock::time_point deadline, std::uint64_t& checksum)
{
    std::uint64_t taken = 0;
    while (Clock::now() < deadline) {
        const auto batch = sink.getEventsBlocking(std::chrono::milliseconds(100), {});
        if (batch.empty()) continue;
        checksum += batch.back().x;
        taken += batch.size();
    }
    return taken;
}

void BM_EmulatedCameraToBufferSink(benchmark::State& state)
{
    const auto perContainer = static_cast<int>(state.range(0));
    constexpr auto warmUp = std::chrono::milliseconds(300);
    constexpr auto window = std::chrono::seconds(2);
    auto plugged = emulation::plugCamera(emulation::CameraModel::davis346, "BENCH");
    device::DeviceInfo info;
    info.serial_number = plugged.serialNumber();
    info.usb_bus_number = static_cast<std::uint32_t>(plugged.busNumber());
    info.usb_device_address = static_cast<std::uint32_t>(plugged.deviceAddress());
    {
        camera::inivation::Davis camera(info);
        Sink sink;
        camera.getSourceNode().connectTo(sink);
        camera.start();
        plugged.startGenerator(0, perContainer);
        std::uint64_t checksum = 0;
        std::uint64_t consumed = drainUntil(sink, Clock::now() + warmUp, checksum);
        for (auto _ : state) {
            const auto readBefore = plugged.eventsDelivered();
            const auto start = Clock::now();
            const auto taken = drainUntil(sink, start + window, checksum);
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            state.SetIterationTime(seconds);
            state.SetItemsProcessed(static_cast<std::int64_t>(taken));
            state.counters["read/s"] = static_cast<double>(plugged.eventsDelivered() - readBefore) / seconds;
            consumed += taken;
        }
        plugged.stopGenerator();
        camera.stop();
        consumed += sink.getEvents().size();
        benchmark::DoNotOptimize(checksum);
        state.counters["dropped"] = static_cast<double>(plugged.eventsDelivered() - consumed);
        // Where: refused at the sink's full input.
        state.counters["dropped_at_sink"] = static_cast<double>(sink.getDroppedEvents());
        state.counters["events/container"] = perContainer;
    }
    emulation::EmulatedBus::instance().unplugAll();
}

BENCHMARK(BM_EmulatedCameraToBufferSink)->Arg(512)->Arg(4096)->Arg(16384)->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
