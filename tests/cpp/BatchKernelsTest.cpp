#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "graph/BatchKernels.hpp"

namespace {

namespace detail = graph::nodes::detail;

struct Record {
    std::uint32_t id = 0;
    std::uint16_t tag = 0;
    std::uint16_t extra = 0;
    std::uint64_t padding = 0; // 16 bytes, as a camera event
};

// The outcome of each event of a batch, by name: runs, scattered events, the edges of a
// word of 64 outcomes and of a chunk.
struct Pattern {
    std::string name;
    bool (*keep)(std::size_t index, std::uint32_t random);
};

const std::vector<Pattern> patterns{
    {"none", [](std::size_t, std::uint32_t) { return false; }},
    {"all", [](std::size_t, std::uint32_t) { return true; }},
    {"every other", [](std::size_t i, std::uint32_t) { return i % 2 == 0; }},
    {"first and last of each 64", [](std::size_t i, std::uint32_t) { return i % 64 == 0 || i % 64 == 63; }},
    {"runs of 700", [](std::size_t i, std::uint32_t) { return i / 700 % 2 == 1; }},
    {"one in 1000", [](std::size_t i, std::uint32_t) { return i % 1000 == 999; }},
    {"random half", [](std::size_t, std::uint32_t r) { return (r & 1) != 0; }},
    {"random 1 in 16", [](std::size_t, std::uint32_t r) { return (r & 15) == 0; }},
};

} // namespace

// Against a plain loop, for sizes around the word of outcomes and the chunk (512 records of
// 16 bytes), appended after events already in the output, with records rebuilt on the way.
TEST(AppendSelected, KeepsExactlyTheAcceptedEventsInOrder)
{
    const std::vector<std::size_t> sizes{0, 1, 2, 63, 64, 65, 127, 128, 511, 512, 513, 1024, 1087, 5000};
    std::mt19937 random(7);
    for (const auto& pattern : patterns) {
        for (const std::size_t n : sizes) {
            std::vector<Record> in(n);
            for (std::size_t i = 0; i < n; ++i) {
                in[i].id = static_cast<std::uint32_t>(i);
                in[i].tag = pattern.keep(i, static_cast<std::uint32_t>(random())) ? 1 : 0;
            }
            std::vector<Record> expected{Record{99, 9, 9}};
            for (const auto& r : in)
                if (r.tag == 1) expected.push_back(Record{r.id, r.tag, static_cast<std::uint16_t>(r.id % 1000)});

            // Counted first or not; keep must see every event in order (twice over a mixed
            // chunk when counted first).
            for (const bool countFirst : {false, true}) {
                std::vector<Record> out{Record{99, 9, 9}};
                std::size_t tested = 0;
                std::uint32_t next = 0;
                bool inOrder = true;
                const auto keep = [&](const Record& r) {
                    const bool recount = countFirst && r.id % 512 == 0 && next > r.id && next - r.id <= 512;
                    if (r.id != next && !recount) inOrder = false;
                    next = r.id + 1;
                    ++tested;
                    return r.tag == 1;
                };
                const auto make = [](const Record& r) {
                    return Record{r.id, r.tag, static_cast<std::uint16_t>(r.id % 1000)};
                };
                if (countFirst) detail::appendSelected<true>(out, in.data(), in.data() + in.size(), keep, make);
                else detail::appendSelected(out, in.data(), in.data() + in.size(), keep, make);

                const std::string what =
                    pattern.name + ", " + std::to_string(n) + " events" + (countFirst ? ", counted first" : "");
                EXPECT_TRUE(countFirst ? tested >= n : tested == n) << what;
                EXPECT_TRUE(inOrder) << what;
                ASSERT_EQ(out.size(), expected.size()) << what;
                for (std::size_t i = 0; i < out.size(); ++i) {
                    ASSERT_EQ(out[i].id, expected[i].id) << what << ", output " << i;
                    ASSERT_EQ(out[i].tag, expected[i].tag) << what << ", output " << i;
                    ASSERT_EQ(out[i].extra, expected[i].extra) << what << ", output " << i;
                }
            }
        }
    }
}

// A keep that throws part way leaves in the output only kept events from before the
// throw, in order: nothing half built, nothing of what was not tested.
TEST(AppendSelected, AKeepThatThrowsLeavesWhatEarlierChunksAppended)
{
    std::vector<Record> in(2000);
    for (std::size_t i = 0; i < in.size(); ++i) in[i].id = static_cast<std::uint32_t>(i);
    std::vector<Record> out;
    EXPECT_THROW(detail::appendSelected(
                     out, in.data(), in.data() + in.size(),
                     [](const Record& r) {
                         if (r.id == 1500) throw std::runtime_error("refused");
                         return r.id % 3 == 0;
                     },
                     detail::AsIs{}),
                 std::runtime_error);
    EXPECT_LE(out.size(), 500u); // 0, 3, ..., 1497
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].id, 3 * i);
}
