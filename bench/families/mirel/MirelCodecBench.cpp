// Throughput of the mirel word codec on one core, through the benchmarks of the mirel
// design's codec.
#include "MirelDesignCodecBench.hpp"
#include "mirel/EventCodec.hpp"

namespace {
const bool registered = mireldesignbench::registerCodecBenchmarks<mirel::Tag>();
} // namespace
