// Throughput of the binary archive: a large arithmetic block, a small record and
// a record of nested containers, each written and read back.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <numeric>

#include "device/DeviceInfo.hpp"
#include "kestrum/wire/Serialization.hpp"

namespace benchfixture {
// Names, a keyed map and rows each own separate heap storage, so reading one back costs many small
// allocations where the flat vector needs a single block.
struct Nested {
    std::vector<std::string> names;
    std::map<std::uint32_t, std::vector<double>> series;
    std::vector<std::vector<std::int16_t>> rows;
};
} // namespace benchfixture

KESTRUM_MEMBERS(benchfixture::Nested, "benchfixture::Nested",
                (KESTRUM_MEMBER(names), KESTRUM_MEMBER(series), KESTRUM_MEMBER(rows)), ());

namespace {
std::vector<std::uint32_t> largeVector()
{
    std::vector<std::uint32_t> v(1'000'000);
    std::iota(v.begin(), v.end(), 0u);
    return v;
}

device::DeviceInfo smallRecord() { return device::DeviceInfo("FX3-000123", 2, 17, 5, "Mirel2DevKit"); }

benchfixture::Nested nestedRecord()
{
    benchfixture::Nested n;
    for (int i = 0; i < 64; ++i) {
        n.names.push_back("channel-" + std::to_string(i));
        // Key 3, for example, holds 32 copies of 1.5; its row holds 48 copies of 3.
        n.series[static_cast<std::uint32_t>(i)] = std::vector<double>(32, i * 0.5);
        n.rows.emplace_back(48, static_cast<std::int16_t>(i));
    }
    return n;
}

template <class T>
void write(benchmark::State& state, const T& value)
{
    std::size_t bytes = 0;
    for (auto _ : state) {
        // The buffer is created and destroyed inside the loop, so its allocation and release are
        // part of the measured time.
        auto buffer = kestrum::serializeToBuffer(value);
        bytes = buffer.size();
        benchmark::DoNotOptimize(buffer.data());
    }
    // The size from the last pass stands for all of them, because each pass serializes the same
    // value.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

template <class T>
void read(benchmark::State& state, const T& value)
{
    // Serialized once before the loop, so only reading is timed.
    const auto buffer = kestrum::serializeToBuffer(value);
    for (auto _ : state) {
        // A new stream for each pass starts again at the front of the shared buffer.
        kestrum::ByteInputStream in(buffer);
        auto back = kestrum::deserializeElement<T>(in);
        benchmark::DoNotOptimize(&back);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
}

// The least a reader of the vector must do: take fresh memory and copy the elements'
// bytes into it. Counted over the same bytes as the archive read.
void BM_MemcpyVectorU32(benchmark::State& state)
{
    const auto buffer = kestrum::serializeToBuffer(largeVector());
    // The leading eight bytes are left out and the rest is copied as elements: 1,000,000 values of
    // four bytes make 4,000,000 bytes.
    const std::size_t bytes = buffer.size() - sizeof(std::uint64_t);
    for (auto _ : state) {
        // Plain new[] leaves the elements uninitialized; std::make_unique would zero them first
        // and add a second pass over the memory to the baseline.
        std::unique_ptr<std::uint32_t[]> copy(new std::uint32_t[bytes / sizeof(std::uint32_t)]);
        std::memcpy(copy.get(), buffer.data() + sizeof(std::uint64_t), bytes);
        benchmark::DoNotOptimize(copy.get());
        // Makes the copied bytes count as observed, so the compiler cannot drop the memcpy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
}

// The argument is built before write() enters its timed loop and lives until the call returns, so
// making the data is not measured.
void BM_WriteVectorU32(benchmark::State& s) { write(s, largeVector()); }
void BM_ReadVectorU32(benchmark::State& s) { read(s, largeVector()); }
void BM_WriteSmallRecord(benchmark::State& s) { write(s, smallRecord()); }
void BM_ReadSmallRecord(benchmark::State& s) { read(s, smallRecord()); }
void BM_WriteNestedRecord(benchmark::State& s) { write(s, nestedRecord()); }
void BM_ReadNestedRecord(benchmark::State& s) { read(s, nestedRecord()); }
} // namespace

BENCHMARK(BM_WriteVectorU32);
BENCHMARK(BM_ReadVectorU32);
BENCHMARK(BM_MemcpyVectorU32);
BENCHMARK(BM_WriteSmallRecord);
BENCHMARK(BM_ReadSmallRecord);
BENCHMARK(BM_WriteNestedRecord);
BENCHMARK(BM_ReadNestedRecord);
