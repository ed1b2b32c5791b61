#pragma once
// A flood of an emulated chip's words past its module's inbox, for the boards of every
// family. The model's worker, the module's one reader, is held until the inbox has let
// packets go, so that it overflows however fast the machine is; then the worker counts
// what the inbox kept. In full packets and in packets of seeded random sizes, every word
// the chip emitted is counted, or dropped where a client reads the drop, in words.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "EmulatedFx3.hpp"
#include "chip/Model.hpp"
#include "emulation/ChipModule.hpp"
#include "graph/EventCounterSink.hpp"
#include "tolvane/TolvaneReaderWriter.hpp"

namespace testsupport {

// Full packets, and random sizes of one seed.
inline const std::vector<std::optional<std::uint64_t>> fullAndRandomPackets{std::nullopt, 7};

// On a board fresh from opening: `script` is a run of the chip's words, a whole number
// of full packets long; seed picks random packet sizes, none full ones. The link's drops
// are counted in the chip's 8-byte words.
template <class F, class Module>
void floodPastTheInbox(emulation::ChipModule& chip, chip::Model<F>& model, Module& module,
                       const std::function<tolvane::LinkStatistics()>& link, const std::vector<std::uint64_t>& script,
                       std::optional<std::uint64_t> seed)
{
    SCOPED_TRACE(seed ? "random sizes, seed " + std::to_string(*seed) : std::string("full packets"));
    graph::nodes::EventCounterSink<typename F::OutputEvent> counter;
    ASSERT_TRUE(model.getSourceNode().addDestination(counter.getInput()));
    model.stopRwThread();
    if (seed) chip.packRandomly(*seed);
    else chip.packFully();
    const std::uint64_t perPacket = 256 / chip.outputWordBytes();
    // Half as many packets again as the inbox holds, were they all full.
    const std::uint64_t rounds = 3 * module.inbox().bound() / 2 * perPacket / script.size();
    const std::uint64_t emitted = rounds * script.size();
    chip.play(script, 0, rounds);
    ASSERT_TRUE(eventually([&] { return chip.wordsEmitted() == emitted && module.droppedPackets() > 0; },
                           std::chrono::seconds(120)));
    model.startRwThread();

    std::uint64_t counted = 0;
    const auto accounted = [&] {
        const tolvane::LinkStatistics s = link();
        return counted + counter.getDroppedEvents() + module.droppedWords() + module.shortWords() +
               module.refusedWords() + module.unreadWords() + (s.bytesDropped + s.incompleteBytes) / 8;
    };
    EXPECT_TRUE(eventually(
        [&] {
            counted += counter.getCount();
            return accounted() >= emitted;
        },
        std::chrono::seconds(120)));
    EXPECT_EQ(accounted(), emitted) << counted << " counted, " << module.droppedPackets() << " packets dropped";
    if (seed)
        EXPECT_NE(module.droppedWords(), perPacket * module.droppedPackets()) << "packets of every size were let go";
    else
        EXPECT_EQ(module.droppedWords(), perPacket * module.droppedPackets()) << "full packets were let go";
}

} // namespace testsupport
