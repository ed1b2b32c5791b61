// The chip layer's typed suites for mirel2b: its cases, then one line per suite.
#include "Mirel2bTestEquality.hpp"
#include "chip/ChipSuites.hpp"
#include "mirel2b/Mirel2bModel.hpp"
#include "mirel2b/TolvaneModule.hpp"

using namespace mirel2b::event;

// Supplies the mirel2b values that the shared typed suites run on, then tests how replies pair
// with requests when the codec throws. The specialization must come before the two suite lines,
// which instantiate the suites for this family. The last test swaps in a codec that rejects one
// request type, so the exception falls on a known reply.
template <>
struct chiptest::Cases<mirel2b::Family> {
    static std::vector<InputEvent> batch()
    {
        return {RouterEvent{2, 5, 3, 4}, RouterEvent{2, 5, 3, 5}, WriteNeuronValue{3, 0x1234, true, -2},
                WriteFilterValue{4, 5, 0x1234}, WriteRegisterValue{12, 0, 14, 0x40}};
    }
    // Layer 9 has no memories.
    static std::vector<InputEvent> refusedBatch() { return {RouterEvent{2, 5, 3, 4}, WriteNeuronValue{9, 0, false, 0}}; }
    // A spike of layer 2 with its time stamp, a DVS event, a filter counter.
    static std::vector<std::uint64_t> outputWords()
    {
        // The DVS word packs time 7 from bit 32, kind 10 from bit 22, polarity at bit 14, y 3 from
        // bit 7 and x 4 from bit 0. The counter word puts 4 in bits 19-21.
        return {10ull << 32 | 0x8050C4, 7ull << 32 | 10ull << 22 | 1ull << 14 | 3ull << 7 | 4,
                10ull << 22 | 4ull << 19 | 0xBEEF};
    }
    static mirel2b::configuration::MirelConfiguration validConfiguration() { return {}; }
    static mirel2b::configuration::MirelConfiguration invalidConfiguration()
    {
        mirel2b::configuration::MirelConfiguration configuration;
        configuration.cnn_layers[3].threshold_high = -1;
        return configuration;
    }
};

namespace chiptest {
INSTANTIATE_TYPED_TEST_SUITE_P(Mirel2b, ChipLinkModuleSuite, mirel2b::Family);
INSTANTIATE_TYPED_TEST_SUITE_P(Mirel2b, ChipModelSuite, mirel2b::Family);
} // namespace chiptest

namespace {

// The reply codec of mirel2b, but unable to answer a memory read.
struct PickyCodec : mirel2b::ReplyCodec {
    // Static, so it hides the base's answer only for callers that name PickyCodec, as the matching
    // can through its template argument.
    static OutputEvent answer(const ContextSensitiveEvent& reply, const InputEvent& request)
    {
        if (std::holds_alternative<ReadMemoryValue>(request)) throw std::runtime_error("Wrong request type");
        return ReplyCodec::answer(reply, request);
    }
};

TEST(Mirel2bReplyMatching, AReplyItsRequestCannotTakeIsAReadoutAndTheNextReplyMeetsTheNextRequest)
{
    chip::cnn::ReplyMatching<PickyCodec> matching;
    matching.note({WriteRegisterValue{12, 0, 14, 0x40}, ReadMemoryValue{0, 0, 1, 0, 5}, ReadRegisterValue{0, 2, 3}});
    ASSERT_EQ(matching.pending(), 3u);
    std::vector<OutputEvent> replies{ContextSensitiveEvent{0x40}, ContextSensitiveEvent{0x1AB},
                                     ContextSensitiveEvent{0x2CD}, ContextSensitiveEvent{0x3EF}};
    for (auto& reply : replies) matching.resolve(reply);
    // The memory read is used up by 0x1AB, so 0x2CD meets the register read and keeps its low
    // eight bits, 0xCD. 0x3EF finds no request left and does not count as unanswerable.
    EXPECT_EQ(replies, (std::vector<OutputEvent>{RegisterValue{12, 0, 14, 0x40}, ReadoutValue{0x1AB},
                                                 RegisterValue{0, 2, 3, 0xCD}, ReadoutValue{0x3EF}}));
    EXPECT_EQ(matching.unanswerable(), 1u);
    EXPECT_EQ(matching.pending(), 0u);
}

} // namespace
