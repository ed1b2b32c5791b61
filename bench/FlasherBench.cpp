// The host's cost of flashing: a 4 MiB image written into the FPGA boot area of an
// emulated FX3 board by the flasher (container checked, sectors erased, info block and
// image written, status polled), and the same followed by reading it back and
// comparing. The rate counts image bytes, in MB/s (10^6 bytes).
#include <benchmark/benchmark.h>

#include <iostream>
#include <streambuf>

#include "EmulatedFx3.hpp"
#include "FirmwareFiles.hpp"
#include "flasher/Flasher.hpp"

namespace {

constexpr std::size_t ImageSize = 4u << 20;

// Progress lines would otherwise cost what the terminal costs.
struct NullBuffer : std::streambuf {
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

void FlashFpgaBoot(benchmark::State& state)
{
    const bool verify = state.range(0) != 0;
    testsupport::TempDir dir;
    const auto image = testsupport::randomBytes(ImageSize, 42);
    const auto path = dir.file("fpga.bin");
    testsupport::writeFile(path, testsupport::container({1, 0, 0, 0}, image));
    testsupport::PluggedFx3 plugged;
    auto settings = flasher::settings();
    settings.statusPollInterval = std::chrono::milliseconds(0);
    flasher::setSettings(settings);

    NullBuffer null;
    auto* const saved = std::cout.rdbuf(&null);
    for (auto _ : state) {
        if (flasher::flashFirmware("-w -t FPGA_BOOT " + path + " --skip") != 0) {
            state.SkipWithError("the flasher failed");
            break;
        }
        if (verify) {
            const auto fx3 = plugged.openFx3();
            if (fx3->readSpiFlash(static_cast<int>(ImageSize), static_cast<int>(flasher::layout::FpgaImageAddress)) !=
                image) {
                state.SkipWithError("flash does not hold the image");
                break;
            }
        }
    }
    std::cout.rdbuf(saved);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ImageSize));
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(state.iterations() * ImageSize) / 1e6,
                                                benchmark::Counter::kIsRate);
}

BENCHMARK(FlashFpgaBoot)->ArgName("verify")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
