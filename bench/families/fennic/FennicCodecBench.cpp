// Throughput of the fennic word codec on one core beside mirel's, in one run: the same
// design's codec on the same workloads, so the two should match.
#include "MirelDesignCodecBench.hpp"
#include "fennic/EventCodec.hpp"
#include "mirel/EventCodec.hpp"

namespace {
const bool registered = mireldesignbench::registerCodecBenchmarks<fennic::Tag>("fennic/") &&
                        mireldesignbench::registerCodecBenchmarks<mirel::Tag>("mirel/");
} // namespace
