/*
 * Drives GUIWindow on a real display: building it and the text of its errors, the frame cycle,
 * widget requests answered through futures, and the pool that destroys shared objects. The test
 * thread acts as the GUI thread, while requests and pool entries may also come from other threads.
 * Both are settled when the GUI thread ends a frame or destroys the window, so the tests check
 * state before, between and after those points. Small helper types record where they were built or
 * destroyed, throw while being built, or queue further work from inside a task.
 */
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "GuiTestSupport.hpp"
#include "graph/GUIWindow.hpp"
#include "vantor/imgui/ActivityPlot.hpp"

using graph::nodes::GUIWindow;
using namespace std::chrono_literals;
using ostrel::testing::drawFrame;

namespace {

class GuiWindowTest : public ::testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running, so a machine without a display
    // reports skipped tests, not failed ones.
    void SetUp() override
    {
        if (!ostrel::testing::testDisplay().available())
            GTEST_SKIP() << "no X display: " << ostrel::testing::testDisplay().error();
    }
};

// Remembers the thread it was built on and the text it was given.
struct Probe {
    // The thread id is taken while the constructor runs, so it names the thread that built the
    // probe, not the one that requested it.
    Probe(int number, std::string text) : number(number), text(std::move(text)), thread(std::this_thread::get_id()) {}
    int number;
    std::string text;
    std::thread::id thread;
};

struct Failing {
    // Throwing here means no object ever exists, so there is nothing to hand to the future.
    explicit Failing(int) { throw std::runtime_error("widget refused"); }
};

// Requests a probe from inside its own construction: a task queued by a task.
struct Requesting {
    // A constructor cannot return the inner future, so it goes out through a slot shared with the
    // test. The request is made while the window is running its queue, so the window must accept
    // new tasks at that moment.
    Requesting(GUIWindow* window, std::shared_ptr<std::future<std::unique_ptr<Probe>>> inner)
    {
        *inner = window->requestWidget<Probe>(2, std::string("inner"));
    }
};

// Reports its own destruction through pointers to variables of the test, which must outlive it.
// The thread and contextCurrent pointers may be null when a test does not need them; destroyed may
// not.
struct Tracked {
    Tracked(std::atomic<int>* destroyed, GLFWwindow* window, std::thread::id* thread, bool* contextCurrent)
        : destroyed(destroyed), window(window), thread(thread), contextCurrent(contextCurrent)
    {
    }
    ~Tracked()
    {
        if (thread != nullptr) *thread = std::this_thread::get_id();
        if (contextCurrent != nullptr) *contextCurrent = glfwGetCurrentContext() == window;
        // The count goes up last, so a thread that sees the new count also sees the two plain
        // writes above.
        ++*destroyed;
    }
    std::atomic<int>* destroyed;
    GLFWwindow* window;
    std::thread::id* thread;
    bool* contextCurrent;
};

template <class T>
bool isReady(const std::future<T>& future)
{
    // A zero wait polls without blocking. A future that holds an exception is ready too, so a
    // broken promise also counts.
    return future.wait_for(0s) == std::future_status::ready;
}

} // namespace

TEST_F(GuiWindowTest, BuildsCoreContextWindowVisibleOrHidden)
{
    // The values 1 and 0 equal GLFW_TRUE and GLFW_FALSE, so the attribute can be compared with
    // them directly. The second pass also builds a window after the first was destroyed.
    for (int visible : {1, 0}) {
        SCOPED_TRACE(visible);
        GUIWindow window(320, 240, "Visualizer", visible);
        GLFWwindow* w = window.getWindow();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(glfwGetWindowAttrib(w, GLFW_VISIBLE), visible);
        EXPECT_EQ(glfwGetWindowAttrib(w, GLFW_OPENGL_PROFILE), GLFW_OPENGL_CORE_PROFILE);
        const int major = glfwGetWindowAttrib(w, GLFW_CONTEXT_VERSION_MAJOR);
        const int minor = glfwGetWindowAttrib(w, GLFW_CONTEXT_VERSION_MINOR);
        // Accepts 3.3 and up: 3.2 fails, while 4.0 passes on its major number although its minor
        // is below 3.
        EXPECT_TRUE(major > 3 || (major == 3 && minor >= 3)) << major << "." << minor;
        EXPECT_EQ(glfwGetCurrentContext(), w);
        // GLEW loaded the functions above OpenGL 1.1.
        EXPECT_NE(glGenVertexArrays, nullptr);

        EXPECT_TRUE(window.windowIsOpen());
        drawFrame(window);
        // This only sets a flag in GLFW; windowIsOpen must notice it without another frame.
        glfwSetWindowShouldClose(w, GLFW_TRUE);
        EXPECT_FALSE(window.windowIsOpen());
    }
}

TEST_F(GuiWindowTest, FailedStepsReportGlfwErrorsAndLeaveNothingBehind)
{
    // The message must begin with prefix, while detail may stand anywhere in it.
    struct Case {
        const char* what;
        bool withDisplay;
        int width, height;
        const char* prefix;
        const char* detail;
    };
    // GLFW's own words for a missing display: 3.4 looks for every platform it was built with.
#if GLFW_VERSION_MAJOR > 3 || (GLFW_VERSION_MAJOR == 3 && GLFW_VERSION_MINOR >= 4)
    const char* noDisplay = "Failed to detect any supported platform";
#else
    const char* noDisplay = "X11: The DISPLAY environment variable is missing";
#endif
    const Case cases[] = {
        {"no display", false, 320, 240, "glfwInit() failed! Error code: ", noDisplay},
        {"empty window", true, 0, 0, "glfwCreateWindow(...) failed! Error code: ", "0x0"},
        {"negative size", true, -5, 240, "glfwCreateWindow(...) failed! Error code: ", "-5x240"},
        {"too large", true, 320, GUIWindow::maxSide + 1, "glfwCreateWindow(...) failed! Error code: ", "size"},
    };
    // Copied into a string because the pointer from getenv may not survive the unsetenv below.
    const std::string display = std::getenv("DISPLAY");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.withDisplay) unsetenv("DISPLAY");
        std::optional<std::string> message;
        try {
            // A window that does get built dies at the end of the try block, leaving message empty
            // for the assertion below.
            GUIWindow window(c.width, c.height, "Visualizer", 0);
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        // Restored before any assertion can leave the test, and before the window at the end of
        // this pass needs the display. For rows that kept the variable it writes back the same
        // value.
        setenv("DISPLAY", display.c_str(), 1);

        ASSERT_TRUE(message.has_value()) << "the window was built";
        // Searching backwards from position 0 can match only at the start, so this checks the
        // beginning of the message.
        EXPECT_EQ(message->rfind(c.prefix, 0), 0u) << *message;
        EXPECT_NE(message->find(" description: "), std::string::npos) << *message;
        EXPECT_NE(message->find(c.detail), std::string::npos) << *message;
        EXPECT_EQ(message->back(), '\n');

        // The failed attempt released everything: a window can be built now.
        GUIWindow window(320, 240, "Visualizer", 0);
        drawFrame(window);
    }
}

TEST_F(GuiWindowTest, SecondWindowIsRefusedWhileTheFirstLives)
{
    auto first = std::make_unique<GUIWindow>(320, 240, "first", 0);
    EXPECT_THROW(GUIWindow(320, 240, "second", 0), std::runtime_error);
    drawFrame(*first); // the refused one did not tear down GLFW under the first
    // The first window has to be gone before the third is built, since only one may live at a
    // time.
    first.reset();
    GUIWindow third(320, 240, "third", 0);
    drawFrame(third);
}

TEST_F(GuiWindowTest, EmptyFrameClearsToGrey)
{
    GUIWindow window(320, 240, "Visualizer", 1);
    drawFrame(window);
    const auto frame = ostrel::testing::readShownFrame(window);
    ASSERT_GT(frame.width, 0);
    // Two opposite corners and the centre, so a clear that covers only part of the frame shows up.
    for (auto [x, y] : {std::pair{0, 0}, {frame.width - 1, frame.height - 1}, {frame.width / 2, frame.height / 2}}) {
        const std::uint8_t* p = frame.at(x, y);
        // Half intensity is 127.5 in eight bits and may be stored as 127 or 128; the tolerance of
        // 1 admits both. Alpha is not compared.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], 128, 1) << "pixel " << x << "," << y;
    }
}

TEST_F(GuiWindowTest, RequestedWidgetArrivesAtTheEndOfTheNextFrameBuiltOnTheGuiThread)
{
    GUIWindow window(320, 240, "Visualizer", 0);
    std::string text = "plot###1";
    // Asked from another thread, as a node's dispatcher would.
    auto future = std::async(std::launch::async, [&] { return window.requestWidget<Probe>(7, text); }).get();
    // The other thread has finished, so this write races with nothing. The probe must still read
    // "plot###1", which shows that the request kept its own copy and not a reference.
    text = "changed after the request";

    EXPECT_FALSE(isReady(future));
    // The two halves of a frame are called separately here so that the future can be checked
    // between them.
    window.prepareNewFrame();
    EXPECT_FALSE(isReady(future)) << "built before the frame ended";
    window.renderFrame();
    ASSERT_TRUE(isReady(future));

    const std::unique_ptr<Probe> probe = future.get();
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->number, 7);
    EXPECT_EQ(probe->text, "plot###1");
    EXPECT_EQ(probe->thread, std::this_thread::get_id());
}

TEST_F(GuiWindowTest, RequestsTheActivityPlotWithTheVisualisersArguments)
{
    GUIWindow window(640, 480, "Visualizer", 0);
    // The first two arguments are height and then width; the different values 64 and 128 would
    // expose a swap.
    auto future = window.requestWidget<vantor::imgui::ActivityPlot>(64, 128, window.getWindow(), std::string("dvs###1"));
    drawFrame(window);
    ASSERT_TRUE(isReady(future));
    std::unique_ptr<vantor::imgui::ActivityPlot> plot = future.get();
    EXPECT_EQ(plot->height(), 64);
    EXPECT_EQ(plot->width(), 128);
    EXPECT_EQ(plot->label(), "dvs###1");
    // The plot arrived at the end of the first frame, so this second frame is the first that can
    // draw it. Being declared after the window, it is also destroyed before it.
    drawFrame(window, [&] { plot->draw(); });
}

TEST_F(GuiWindowTest, TaskQueuedByATaskRunsInTheSameFrame)
{
    GUIWindow window(320, 240, "Visualizer", 0);
    auto inner = std::make_shared<std::future<std::unique_ptr<Probe>>>();
    auto outer = window.requestWidget<Requesting>(&window, inner);
    // One frame has to run both tasks: the outer one queues the inner while the queue is being
    // worked off.
    drawFrame(window);
    ASSERT_TRUE(isReady(outer));
    // Polling a future without shared state is undefined, so this confirms that the Requesting
    // constructor stored one.
    ASSERT_TRUE(inner->valid());
    ASSERT_TRUE(isReady(*inner));
    EXPECT_EQ((*inner).get()->text, "inner");
}

TEST_F(GuiWindowTest, ThrowingWidgetBreaksItsPromiseAndLeavesLaterTasksForTheNextFrame)
{
    GUIWindow window(320, 240, "Visualizer", 0);
    auto failing = window.requestWidget<Failing>(1);
    auto later = window.requestWidget<Probe>(3, std::string("later"));

    window.prepareNewFrame();
    // The widget's own exception reaches whoever draws the frame, not whoever asked for the
    // widget.
    EXPECT_THROW(window.renderFrame(), std::runtime_error);
    ASSERT_TRUE(isReady(failing));
    try {
        failing.get();
        ADD_FAILURE() << "a failed widget was delivered";
    } catch (const std::future_error& e) {
        // The promise was destroyed unfulfilled, so the requester sees broken_promise in place of
        // "widget refused".
        EXPECT_EQ(e.code(), std::future_errc::broken_promise);
    }
    // The throw ended the queue run before this task, which has to stay queued and not be dropped.
    EXPECT_FALSE(isReady(later));

    drawFrame(window);
    ASSERT_TRUE(isReady(later));
    EXPECT_EQ(later.get()->number, 3);
}

TEST_F(GuiWindowTest, DestroyedWindowReleasesWaitersWithBrokenPromise)
{
    auto window = std::make_unique<GUIWindow>(320, 240, "Visualizer", 0);
    // Shared with the waiter, which may outlive this test if it stays blocked.
    struct Waiting {
        std::future<std::unique_ptr<Probe>> queued;
        std::promise<std::future_errc> outcome;
    };
    auto state = std::make_shared<Waiting>();
    state->queued = window->requestWidget<Probe>(1, std::string("never built"));
    auto result = state->outcome.get_future();
    std::promise<void> waiting;
    std::thread waiter([state, &waiting] {
        try {
            // Signalled just before the blocking call, so the window may be destroyed shortly
            // before or after get starts to wait. Both orders must end in broken_promise.
            waiting.set_value();
            state->queued.get(); // blocks: the loop never draws another frame
            // No future_errc enumerator is zero, so this value means that get returned without an
            // error.
            state->outcome.set_value(std::future_errc{});
        } catch (const std::future_error& e) {
            state->outcome.set_value(static_cast<std::future_errc>(e.code().value()));
        }
    });
    waiting.get_future().wait();
    window.reset();

    if (result.wait_for(5s) != std::future_status::ready) {
        // Destroying a joinable thread would terminate the process. Detaching is possible because
        // the thread holds its own reference to the state and no longer uses the waiting promise.
        waiter.detach(); // the test has failed; do not hang the run on it
        FAIL() << "waiter still blocked after the window was destroyed";
    }
    waiter.join();
    EXPECT_EQ(result.get(), std::future_errc::broken_promise);
}

TEST_F(GuiWindowTest, ReleasePoolDestroysObjectsOnTheGuiThreadOnceNobodyElseHoldsThem)
{
    GUIWindow window(320, 240, "Visualizer", 0);
    std::atomic<int> destroyed{0};
    std::thread::id destroyer;
    bool contextCurrent = false;

    // Null pointers here keep this object's later destruction from overwriting what the other one
    // records.
    auto held = std::make_shared<Tracked>(&destroyed, window.getWindow(), nullptr, nullptr);
    std::thread([&] {
        window.addToReleasePool(std::make_shared<Tracked>(&destroyed, window.getWindow(), &destroyer, &contextCurrent));
        window.addToReleasePool(held);
        // A null entry must be accepted and must not disturb the frames that follow.
        window.addToReleasePool(nullptr);
    }).join();
    EXPECT_EQ(destroyed, 0) << "destroyed before a frame ended";

    drawFrame(window);
    // The first object had the pool as its sole owner and goes; held still has a second owner in
    // this test and stays.
    EXPECT_EQ(destroyed, 1) << "only the object held by the pool alone goes";
    EXPECT_EQ(destroyer, std::this_thread::get_id());
    EXPECT_TRUE(contextCurrent);

    drawFrame(window);
    EXPECT_EQ(destroyed, 1) << "an object still held elsewhere stays";
    // Dropping the last outside reference destroys nothing yet, as the pool still holds one. The
    // object goes at the end of the next frame.
    held.reset(); // the pool is now its last holder
    EXPECT_EQ(destroyed, 1);
    drawFrame(window);
    EXPECT_EQ(destroyed, 2);
}

TEST_F(GuiWindowTest, WindowDestructionFlushesThePoolWithItsContextCurrent)
{
    // Declared outside the block because the window's destructor still writes to both through
    // Tracked.
    std::atomic<int> destroyed{0};
    bool contextCurrent = false;
    {
        GUIWindow window(320, 240, "Visualizer", 0);
        window.addToReleasePool(std::make_shared<Tracked>(&destroyed, window.getWindow(), nullptr, &contextCurrent));
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(contextCurrent);
}

TEST_F(GuiWindowTest, PoolAndRequestsFromManyThreadsWhileFramesRun)
{
    GUIWindow window(320, 240, "Visualizer", 0);
    std::atomic<int> destroyed{0};
    constexpr int threads = 4;
    constexpr int perThread = 200;
    std::atomic<bool> stop{false};
    std::vector<std::thread> producers;
    // One vector per producer, so the threads need no lock to append. They are read only after the
    // producers have been joined.
    std::vector<std::future<std::unique_ptr<Probe>>> requests[threads];
    for (int t = 0; t < threads; ++t) {
        producers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                window.addToReleasePool(std::make_shared<Tracked>(&destroyed, nullptr, nullptr, nullptr));
                // Runs for i = 0, 20, ... 180: ten requests per thread, forty in all.
                if (i % 20 == 0) requests[t].push_back(window.requestWidget<Probe>(i, std::string()));
            }
        });
    }
    // Joining on a separate thread leaves the test thread free to draw frames while the producers
    // run.
    std::thread joiner([&] {
        for (auto& p : producers) p.join();
        stop = true;
    });
    // Bounds the drawing loop should the producers never finish.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!stop && std::chrono::steady_clock::now() < deadline) drawFrame(window);
    joiner.join();
    // Entries may have arrived after the last frame of the loop emptied the queues; this one
    // collects them, so all 4 * 200 = 800 objects are gone below.
    drawFrame(window);

    EXPECT_EQ(destroyed, threads * perThread);
    for (auto& perThreadRequests : requests) {
        for (auto& request : perThreadRequests) {
            ASSERT_TRUE(isReady(request));
            EXPECT_EQ(request.get()->thread, std::this_thread::get_id());
        }
    }
}
