#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "GuiTestSupport.hpp"
#include "PngWriter.hpp"
#include "graph/GUIWindow.hpp"
#include "vantor/imgui/ActivityPlot.hpp"

using graph::nodes::GUIWindow;
using ostrel::testing::drawFrame;
using ostrel::testing::Frame;
using ostrel::testing::readShownFrame;
using vantor::Event;
using vantor::imgui::ActivityPlot;
using namespace std::chrono_literals;

namespace {

class ActivityPlotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ostrel::testing::testDisplay().available())
            GTEST_SKIP() << "no X display: " << ostrel::testing::testDisplay().error();
        window = std::make_unique<GUIWindow>(1280, 720, "Visualizer", 1);
    }
    void TearDown() override
    {
        plots.clear(); // textures go while their context lives
        window.reset();
    }

    ActivityPlot& addPlot(int height, int width, const std::string& label)
    {
        plots.push_back(std::make_unique<ActivityPlot>(height, width, window->getWindow(), label));
        return *plots.back();
    }

    Frame frame()
    {
        drawFrame(*window, [&] {
            for (auto& plot : plots) plot->draw();
        });
        return readShownFrame(*window);
    }

    std::unique_ptr<GUIWindow> window;
    std::vector<std::unique_ptr<ActivityPlot>> plots;
};

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

bool isBlack(const std::uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; }
int level(const std::uint8_t* p) { return std::max({p[0], p[1], p[2]}); }

// A dark plot is the only pure black on screen: the first black pixel at or
// right of fromX is its top left corner.
Rect findDarkPlot(const Frame& f, int fromX = 0)
{
    for (int y = 0; y < f.height; ++y) {
        for (int x = fromX; x < f.width; ++x) {
            if (!isBlack(f.at(x, y))) continue;
            Rect r{x, y, 0, 0};
            while (r.x + r.width < f.width && isBlack(f.at(r.x + r.width, y))) ++r.width;
            while (r.y + r.height < f.height && isBlack(f.at(x, r.y + r.height))) ++r.height;
            return r;
        }
    }
    return {};
}

// Bounding box, in screen pixels relative to the plot, of what is lit.
Rect litArea(const Frame& f, const Rect& plot)
{
    int minX = plot.width, minY = plot.height, maxX = -1, maxY = -1;
    for (int y = 0; y < plot.height; ++y) {
        for (int x = 0; x < plot.width; ++x) {
            if (level(f.at(plot.x + x, plot.y + y)) == 0) continue;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    if (maxX < 0) return {};
    return {minX, minY, maxX - minX + 1, maxY - minY + 1};
}

std::vector<Event> block(int x0, int y0, int width, int height)
{
    std::vector<Event> events;
    for (int y = y0; y < y0 + height; ++y)
        for (int x = x0; x < x0 + width; ++x)
            events.emplace_back(0, y, x, 0, 0, 1);
    return events;
}

void expectRect(const Rect& actual, const Rect& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1);
    EXPECT_NEAR(actual.y, expected.y, 1);
    EXPECT_NEAR(actual.width, expected.width, 2);
    EXPECT_NEAR(actual.height, expected.height, 2);
}

} // namespace

TEST_F(ActivityPlotTest, RefusesBadSizesMissingWindowAndEmptyLabel)
{
    struct Case {
        int height, width;
    };
    for (const Case c : {Case{0, 10}, {10, 0}, {-1, 10}, {10, -5}, {ActivityPlot::maxSide + 1, 10}}) {
        SCOPED_TRACE(std::to_string(c.height) + " x " + std::to_string(c.width));
        EXPECT_THROW(ActivityPlot(c.height, c.width, window->getWindow(), "bad"), std::invalid_argument);
    }
    EXPECT_THROW(ActivityPlot(8, 8, nullptr, "no window"), std::invalid_argument);
    EXPECT_THROW(ActivityPlot(8, 8, window->getWindow(), ""), std::invalid_argument);
    // A title may be empty when the hidden part keeps the label unique.
    addPlot(8, 8, "###1");
    frame();
}

TEST_F(ActivityPlotTest, DrawingOutsideAFrameIsAnErrorNotAnAbort)
{
    ActivityPlot& plot = addPlot(16, 16, "plot###1");
    EXPECT_THROW(plot.draw(), std::logic_error);
    frame(); // and it still draws inside one
}

TEST_F(ActivityPlotTest, EventsLightTheirPixelsHeightFirstAndFlipMovesThem)
{
    // 64 rows of 128 columns, shown at twice the size.
    ActivityPlot& plot = addPlot(64, 128, "sizes###1");
    frame();
    const Rect image = findDarkPlot(frame());
    ASSERT_EQ(image.width, 256);
    ASSERT_EQ(image.height, 128);

    auto events = block(96, 8, 16, 8);
    // Outside the plot: ignored, never written anywhere.
    events.insert(events.end(), {Event(0, 0, 128, 0, 0, 0), Event(0, 64, 0, 0, 0, 0), Event(0, ~0ull, ~0ull, 0, 0, 0),
                                 Event(0, 1ull << 40, 3, 0, 0, 0)});
    plot.addEvents(events);
    Frame lit = frame();
    expectRect(litArea(lit, image), {96 * 2, 8 * 2, 16 * 2, 8 * 2});
    EXPECT_GT(level(lit.at(image.x + 200, image.y + 20)), 128) << "fresh events are bright";

    plot.flipYAxis();
    EXPECT_TRUE(plot.yAxisFlipped());
    expectRect(litArea(frame(), image), {96 * 2, (64 - 16) * 2, 16 * 2, 8 * 2});
    plot.flipYAxis();
    expectRect(litArea(frame(), image), {96 * 2, 8 * 2, 16 * 2, 8 * 2});
}

// Fading runs on the time between frames; events that arrive just before a frame were
// not there during that time and are drawn at full brightness, however long the gap.
TEST_F(ActivityPlotTest, FreshEventsAreBrightHoweverLongSinceTheLastFrame)
{
    ActivityPlot& plot = addPlot(16, 16, "gap###1");
    frame();
    const Rect image = findDarkPlot(frame());
    ASSERT_GT(image.width, 0);
    // Four decay times without a frame: what was lit then would be nearly black now.
    std::this_thread::sleep_for(std::chrono::duration<double>(4 * ActivityPlot::decaySeconds));
    plot.addEvents(block(0, 0, 16, 16));
    EXPECT_GT(level(frame().at(image.x + image.width / 2, image.y + image.height / 2)), 128);
}

TEST_F(ActivityPlotTest, FlipsFromOtherThreadsWhileDrawingAreNotLost)
{
    ActivityPlot& plot = addPlot(32, 32, "flips###1");
    std::atomic<int> ready{0};
    std::atomic<int> running{2};
    auto flipper = [&] {
        ++ready;
        while (ready < 2) {
        }
        for (int i = 0; i < 100001; ++i) plot.flipYAxis();
        --running;
    };
    std::thread a(flipper), b(flipper);
    while (running > 0) frame();
    a.join();
    b.join();
    EXPECT_FALSE(plot.yAxisFlipped()) << "an even number of flips";
}

TEST_F(ActivityPlotTest, MovingBarLeavesAFadingTrailThatGoesDark)
{
    // Two plots as the visualiser shows them; the second gets the bar upside down.
    ActivityPlot& first = addPlot(128, 128, "left###1");
    ActivityPlot& second = addPlot(128, 128, "right###2");
    second.flipYAxis();
    frame();
    const Frame dark = frame();
    const Rect left = findDarkPlot(dark);
    const Rect right = findDarkPlot(dark, left.x + left.width + 1);
    ASSERT_EQ(left.width, 256);
    ASSERT_EQ(left.height, 256);
    ASSERT_EQ(right.width, 256);
    ASSERT_GT(right.x, left.x + left.width);

    constexpr int steps = 6;
    Frame shown;
    const auto firstBar = std::chrono::steady_clock::now();
    for (int step = 0; step < steps; ++step) {
        auto bar = block(step * 16, 0, 8, 48);
        // Several batches per frame, as they arrive from the stream.
        first.addEvents({bar.begin(), bar.begin() + bar.size() / 2});
        first.addEvents({bar.begin() + bar.size() / 2, bar.end()});
        second.addEvents(bar);
        std::this_thread::sleep_for(30ms);
        shown = frame();
    }
    // The trail is a matter of time: its oldest bar is dark once 0.15 s * ln 510 (0.93 s) have passed.
    const double trail = std::chrono::duration<double>(std::chrono::steady_clock::now() - firstBar).count();
    if (trail > 0.7) GTEST_SKIP() << "the frames came too slowly here for the trail to stay lit: " << trail << " s";
    ASSERT_TRUE(ostrel::testing::writePng(OSTREL_TEST_OUTPUT_DIR "/gui_activity_plots.png", shown.width, shown.height,
                                          shown.rgb));

    auto barLevel = [&](const Rect& plot, int step, bool flipped) {
        const int y = flipped ? (128 - 24) * 2 : 24 * 2;
        return level(shown.at(plot.x + (step * 16 + 4) * 2, plot.y + y));
    };
    for (int step = 1; step < steps; ++step) {
        SCOPED_TRACE(step);
        EXPECT_GT(barLevel(left, step, false), barLevel(left, step - 1, false)) << "older bars are dimmer";
        EXPECT_GT(barLevel(right, step, true), barLevel(right, step - 1, true));
    }
    EXPECT_GT(barLevel(left, 0, false), 0);
    expectRect(litArea(shown, left), {0, 0, ((steps - 1) * 16 + 8) * 2, 48 * 2});
    expectRect(litArea(shown, right), {0, (128 - 48) * 2, ((steps - 1) * 16 + 8) * 2, 48 * 2});

    // Without events everything fades to black: drawn until it has.
    const auto until = std::chrono::steady_clock::now() + 30s;
    Frame quiet = frame();
    while (std::chrono::steady_clock::now() < until &&
           (litArea(quiet, left).width != 0 || litArea(quiet, right).width != 0)) {
        std::this_thread::sleep_for(20ms);
        quiet = frame();
    }
    EXPECT_EQ(litArea(quiet, left).width, 0);
    EXPECT_EQ(litArea(quiet, right).width, 0);
}
