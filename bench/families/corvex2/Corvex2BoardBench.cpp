// corvex2's device words and boards: translating a four-chip configuration with every
// latch on (full, and the difference pass over an unchanged one), packing raw word
// packets, and setConfig of four stack chips into the emulated FPGA's decoded state.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "corvex2/Corvex2Model.hpp"
#include "corvex2/Corvex2Stack.hpp"
#include "corvex2/emulation/Corvex2FpgaHandle.hpp"
#include "emulation/PluggedOpalKellyModule.hpp"

namespace {

const corvex2::Corvex2Configuration& everyLatchOn()
{
    static const auto configuration = [] {
        corvex2::Corvex2Configuration four;
        // The chips must exist before the loop below, which only visits those already in the
        // vector.
        four.setNumberOfChips(4);
        for (auto& chip : four.chips)
            for (auto& core : chip.cores) {
                core.neuronMonitoringOn = true;
                // Goes through pointers to the latch members, so a latch added to the neuron type
                // stays off here until it is listed.
                for (auto& n : core.neurons)
                    for (bool* latch : {&n.latchSoDc, &n.latchSoAdaptation, &n.latchSoifKill, &n.latchCohoCaMem,
                                        &n.latchHoEnable, &n.latchHoSoDe, &n.latchDeamAmpa, &n.latchDenmNmda,
                                        &n.latchDeConductance, &n.latchDeamAlpha, &n.latchDenmAlpha, &n.latchDeMux,
                                        &n.latchSoifType, &n.latchHoActive})
                        *latch = true;
            }
        std::ostringstream report;
        four.validate(report);
        return four;
    }();
    return configuration;
}

void TranslateFourChipsInFull(benchmark::State& state)
{
    const auto& config = everyLatchOn();
    std::vector<std::uint64_t> words;
    // Reserved once outside the timing loop; clearing keeps the capacity, so the loop measures
    // translation and not reallocation.
    words.reserve(corvex2::MaxWordsPerChip);
    std::size_t total = 0;
    for (auto _ : state) {
        for (const auto& chip : config.chips) {
            words.clear();
            // The same chip stands on both sides, so a comparison would find no change; the true
            // flag asks for the full set of words anyway.
            corvex2::appendChipWords(words, chip, chip, true);
            total += words.size();
            benchmark::DoNotOptimize(words.data());
        }
    }
    // The total covers all iterations because the rate counter divides it by the elapsed time.
    state.counters["words/s"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}
BENCHMARK(TranslateFourChipsInFull)->Unit(benchmark::kMillisecond);

void DifferencePassOverAnUnchangedConfiguration(benchmark::State& state)
{
    const auto& config = everyLatchOn();
    std::vector<std::uint64_t> words;
    for (auto _ : state) {
        for (const auto& chip : config.chips) {
            words.clear();
            // With false and identical chips on both sides, what remains is the cost of comparing.
            corvex2::appendChipWords(words, chip, chip, false);
        }
        benchmark::DoNotOptimize(words.size());
    }
}
BENCHMARK(DifferencePassOverAnUnchangedConfiguration)->Unit(benchmark::kMillisecond);

// A small temporary file that lives as long as the object. The process id in its name keeps
// benchmark processes running side by side from overwriting or removing each other's file.
struct BitFile {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("ostrel-corvex2-bench-" + std::to_string(getpid()) + ".bit");
    BitFile()
    {
        const char file[] = {'h', '\xFF', 1, 2};
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the path is handed on.
        std::ofstream(path, std::ios::binary).write(file, sizeof file);
    }
    ~BitFile() { std::filesystem::remove(path); }
};

// An emulated module with a stack board opened on it. The member order matters: the board's
// initializer reads the bus number and device address from the plugged module.
struct StackRig {
    emulation::PluggedOpalKellyModule plugged = emulation::plugOpalKellyModule(
        corvex2::emulated::VendorId, corvex2::emulated::StackProductId, "CVX2-BENCH");
    std::unique_ptr<corvex2::Corvex2Stack> board = std::make_unique<corvex2::Corvex2Stack>(
        device::DeviceInfo("CVX2-BENCH", plugged.busNumber(), plugged.deviceAddress(), 0, "corvex2"));
    ~StackRig()
    {
        // Members would otherwise be destroyed only after this body, leaving the board open on a
        // module already unplugged.
        board.reset();
        plugged.unplug();
    }
};

void PackRawWordPackets(benchmark::State& state)
{
    StackRig rig; // the link stays down: packets wait in the outgoing queue
    rig.board->setNumberOfChips(4);
    const std::vector<std::uint64_t> words(42 * 1000, 0x8000FFFFFF);
    for (auto _ : state) {
        rig.board->inputInterfaceWriteRaw(3, words);
        // Emptying the queue is kept out of the time, and without it the packets would pile up
        // from one iteration to the next.
        state.PauseTiming();
        rig.board->outgoingQueue().clear();
        state.ResumeTiming();
    }
    // Counts six bytes per word: 42000 words make 252000 bytes an iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * words.size() * 6));
}
BENCHMARK(PackRawWordPackets)->Unit(benchmark::kMillisecond);

void SetConfigOfFourStackChips(benchmark::State& state)
{
    const auto& config = everyLatchOn();
    for (auto _ : state) {
        // A new rig each time, so no iteration finds the configuration left by the one before.
        StackRig rig;
        rig.board->device().setConfigurationPause(std::chrono::milliseconds(0));
        const BitFile bit;
        rig.board->setNumberOfChips(4);
        if (!rig.board->configureOpalKelly(bit.path.string())) state.SkipWithError("configure failed");
        // The reference cast throws if the plugged chip is of another type.
        auto& fpga = dynamic_cast<corvex2::emulated::Corvex2FpgaHandle&>(*rig.plugged.chip());
        auto& model = rig.board->getModel();
        // The clock starts only now, leaving plugging, opening and configuring the FPGA out of the
        // reported time.
        const auto start = std::chrono::steady_clock::now();
        if (!model.setConfig(config)) state.SkipWithError("setConfig refused");
        // The reset follows the configuration words and serves as an end marker: once the FPGA has
        // seen it, the words sent ahead have arrived and the clock can stop.
        rig.board->sendReset(corvex2::ResetType::LogicReset, 1);
        if (!fpga.awaitResets(1, 30000)) state.SkipWithError("the words did not all arrive");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.counters["words"] = static_cast<double>(fpga.decodedWords());
    }
}
// The count is fixed because the library would otherwise repeat until the manual time alone is
// long enough, paying for the untimed set-up on each round.
BENCHMARK(SetConfigOfFourStackChips)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
