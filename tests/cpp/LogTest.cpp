// What a peer's text and a peer-driven log site may add to the log: at most 200 bytes of
// the text, and a bounded number of lines a second, with the count of those left out.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.hpp"
#include "kestrum/base/Log.hpp"

using kestrum::LineLimit;
using namespace std::chrono_literals;

TEST(PeerText, IsShownEscapedUpToTwoHundredBytesThenItsLength)
{
    const std::string a200(200, 'a');
    const std::string controls200 = [] {
        std::string text;
        for (int i = 0; i < 200; ++i) text += "\\x01";
        return text;
    }();
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"", ""},
        {"bit\nfile\t\\", "bit\\nfile\\t\\\\"},
        {a200, a200},
        {a200 + "b", a200 + "... (201 bytes)"},
        {std::string(30 << 20, '\x01'), controls200 + "... (31457280 bytes)"},
        // A character that the bound would split is left out whole: é is 0xC3 0xA9.
        {std::string(199, 'a') + "\xc3\xa9" + "tail", std::string(199, 'a') + "... (205 bytes)"},
        {std::string(198, 'a') + "\xc3\xa9" + "tail", std::string(198, 'a') + "\xc3\xa9... (204 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(kestrum::bounded(c.text), c.shown);
    }
}

TEST(LineLimit, LetsABurstThroughThenAFewLinesASecondAndCountsTheRest)
{
    LineLimit limit;
    const auto start = LineLimit::Clock::now();
    std::uint64_t leftOut = 99;
    for (unsigned i = 0; i < LineLimit::burst; ++i) {
        ASSERT_TRUE(limit.admit(start, leftOut)) << i;
        EXPECT_EQ(leftOut, 0u);
    }
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(limit.admit(start, leftOut));
    EXPECT_FALSE(limit.admit(start + 100ms, leftOut)) << "half a line's time";
    // One line goes each 1/perSecond, and tells how many were left out before it.
    ASSERT_TRUE(limit.admit(start + 200ms, leftOut));
    EXPECT_EQ(leftOut, 11u);
    EXPECT_FALSE(limit.admit(start + 200ms, leftOut));
    ASSERT_TRUE(limit.admit(start + 400ms, leftOut));
    EXPECT_EQ(leftOut, 1u);

    // A long pause refills the burst, and no more than the burst.
    const auto later = start + 1h;
    unsigned through = 0;
    for (int i = 0; i < 100; ++i) through += limit.admit(later, leftOut);
    EXPECT_EQ(through, LineLimit::burst);

    // Tried every millisecond for ten seconds: the burst and five a second.
    LineLimit flooded;
    through = 0;
    for (int ms = 0; ms < 10000; ++ms) through += flooded.admit(start + std::chrono::milliseconds(ms), leftOut);
    EXPECT_LE(through, LineLimit::burst + 10 * LineLimit::perSecond);
    EXPECT_GE(through, LineLimit::burst + 10 * LineLimit::perSecond - 1);

    // Tried faster than once a microsecond for two seconds: every moment still counts, and
    // each line let through after the burst counts the tries left out before it.
    LineLimit fast;
    through = 0;
    std::uint64_t tries = 0, counted = 0;
    for (auto at = 0ns; at < 2s; at += 500ns, ++tries) {
        if (fast.admit(start + at, leftOut)) {
            ++through;
            counted += leftOut;
        }
    }
    EXPECT_LE(through, LineLimit::burst + 2 * LineLimit::perSecond);
    EXPECT_GE(through, LineLimit::burst + 2 * LineLimit::perSecond - 1);
    // The tries since the last line let through are still waiting for theirs.
    EXPECT_GT(counted, tries - through - 400'000u);
    EXPECT_LE(counted, tries - through);
}

TEST(LineLimit, ALineLetThroughAfterOthersWereLeftOutEndsWithTheirCount)
{
    EXPECT_EQ(LineLimit::leftOutNote(0), "");
    EXPECT_EQ(LineLimit::leftOutNote(1), "; 1 line like this one was left out before it");
    EXPECT_EQ(LineLimit::leftOutNote(12), "; 12 lines like this one were left out before it");
}

// Through a category: a flood of lines gives the burst; a later line let through ends
// with the count of those left out before it, in the same line of the log, so that no
// other thread's line can come between them; shown and counted lines add up to all.
TEST(LineLimit, LinesLeftOutAreCountedInTheNextLineLetThrough)
{
    auto& category = kestrum::classLogger("test::LineLimit");
    category.setAdditivity(false); // the capture only, not the process' standard error
    testsupport::LogCapture log("test::LineLimit");
    LineLimit limit;

    // Lines of a priority the category does not log cost nothing.
    for (int i = 0; i < 100; ++i) limit.debug(category, "debug %d", i);
    const auto start = LineLimit::Clock::now();
    int sent = 0;
    for (; sent < 200; ++sent) limit.warn(category, "refused %d", sent);
    const auto took = std::chrono::duration<double>(LineLimit::Clock::now() - start).count();
    const auto flood = log.lines();
    ASSERT_GE(flood.size(), LineLimit::burst);
    EXPECT_LE(flood.size(), LineLimit::burst + 1 + static_cast<std::size_t>(2 * took * LineLimit::perSecond));
    for (std::size_t i = 0; i < LineLimit::burst; ++i) EXPECT_EQ(flood[i].message, "refused " + std::to_string(i));

    const auto counts = [&] {
        for (const auto& line : log.lines())
            if (line.message.find(" left out") != std::string::npos) return true;
        return false;
    };
    const auto deadline = LineLimit::Clock::now() + 20s;
    while (!counts() && LineLimit::Clock::now() < deadline) {
        limit.warn(category, "refused %d", sent++);
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(counts());
    std::uint64_t shown = 0, counted = 0;
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.priority, log4cpp::Priority::WARN);
        ASSERT_EQ(line.message.rfind("refused ", 0), 0u) << "each line of the log is a line let through: "
                                                         << line.message;
        ++shown;
        const auto note = line.message.find("; ");
        if (note == std::string::npos) continue;
        const std::uint64_t n = std::stoull(line.message.substr(note + 2));
        EXPECT_EQ(line.message.substr(note), LineLimit::leftOutNote(n));
        counted += n;
    }
    EXPECT_EQ(shown + counted, static_cast<std::uint64_t>(sent));
}
