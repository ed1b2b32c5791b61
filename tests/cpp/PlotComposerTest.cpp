// The plot composer with a real window: plots are built, fed, drawn and
// destroyed on this (the GUI) thread while requests come from another thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "GuiTestSupport.hpp"
#include "NodeTestSupport.hpp"
#include "graph/GUIWindow.hpp"
#include "graph/PlotComposerNode.hpp"
#include "graph/SourceNode.hpp"
#include "kestrum/node/Invoker.hpp"
#include "kestrum/wire/MessageSerialization.hpp"
#include "kestrum/node/Store.hpp"
#include "vantor/imgui/ActivityPlot.hpp"

using graph::nodes::GUIWindow;
using graph::nodes::PlotComposerNode;
using vantor::imgui::ActivityPlot;
using namespace std::chrono_literals;

namespace {

class PlotComposerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ostrel::testing::testDisplay().available())
            GTEST_SKIP() << "no X display: " << ostrel::testing::testDisplay().error();
        window = std::make_unique<GUIWindow>(640, 480, "composer", 1);
        store = std::make_unique<kestrum::Store>(channel, 3);
        store->addObserverNode(9);
        composer = std::make_unique<PlotComposerNode>(*window, *store, timeout);
    }
    void TearDown() override
    {
        // Plots live in the store and need the window's context to go.
        composer.reset();
        store.reset();
        window.reset();
    }

    void frame() { ostrel::testing::drawFrame(*window, [this] { composer->render(); }); }

    // Calls f on another thread (as the dispatcher would) and draws frames until it is done.
    template <class F>
    auto fromOtherThread(F f)
    {
        auto result = std::async(std::launch::async, f);
        const auto giveUp = std::chrono::steady_clock::now() + 5s;
        while (result.wait_for(0ms) != std::future_status::ready && std::chrono::steady_clock::now() < giveUp) frame();
        return result.get();
    }

    std::uint64_t addPlot(std::uint32_t first, std::uint32_t second, const std::string& title)
    {
        return fromOtherThread([&] { return composer->addActivityPlot(first, second, title); });
    }

    ActivityPlot* plotNamed(const std::string& name)
    {
        const auto ref = store->find(name);
        return ref ? store->get<ActivityPlot>(ref->objId) : nullptr;
    }

    // (name, status) of every content update queued since the last call.
    std::vector<std::pair<std::string, kestrum::ElementStatus>> notices()
    {
        std::vector<std::pair<std::string, kestrum::ElementStatus>> out;
        while (auto m = channel.tryReceive()) {
            auto [uuid, stream] = kestrum::splitUUIDAndResponse(std::get<kestrum::messages::Response>(*m).buffer);
            for (const auto& d : kestrum::deserializeElement<std::vector<kestrum::ElementDescription>>(stream)) {
                EXPECT_EQ(d.typeName, "vantor::imgui::ActivityPlot");
                out.emplace_back(d.name, d.status);
            }
        }
        return out;
    }

    std::chrono::milliseconds timeout{10000};
    kestrum::MessageChannel channel;
    std::unique_ptr<GUIWindow> window;
    std::unique_ptr<kestrum::Store> store;
    std::unique_ptr<PlotComposerNode> composer;
};

using Entry = PlotComposerNode::Entry;

// Textures of the current context, among the first names OpenGL hands out.
int liveTextures()
{
    int n = 0;
    for (GLuint name = 1; name < 256; ++name) n += glIsTexture(name) == GL_TRUE;
    return n;
}

} // namespace

TEST(PlotComposerTables, NamesAndMethods)
{
    EXPECT_EQ(kestrum::nameOf<PlotComposerNode>(), "graph::nodes::PlotComposerNode");
    EXPECT_EQ(kestrum::nameOf<ActivityPlot>(), "vantor::imgui::ActivityPlot");
    const auto& composer = kestrum::MetaFunctionHolder<PlotComposerNode>::memberFuncs;
    static_assert(std::tuple_size_v<std::decay_t<decltype(composer)>> == 4);
    EXPECT_STREQ(std::get<0>(composer).name, "report");
    EXPECT_STREQ(std::get<1>(composer).name, "addActivityPlot");
    EXPECT_STREQ(std::get<2>(composer).name, "removePlot");
    EXPECT_STREQ(std::get<3>(composer).name, "getPlotInput");
    EXPECT_STREQ(std::get<0>(kestrum::MetaFunctionHolder<ActivityPlot>::memberFuncs).name, "flipYAxis");
}

TEST_F(PlotComposerTest, IdsStoreNamesSizesLabelsAndReport)
{
    EXPECT_TRUE(composer->report().empty());
    EXPECT_EQ(addPlot(10, 20, "a"), 0u);
    const ActivityPlot* first = plotNamed("plot_0");
    ASSERT_NE(first, nullptr);
    // The sizes reach the plot second first; the label is unique past "###".
    EXPECT_EQ(first->height(), 20);
    EXPECT_EQ(first->width(), 10);
    EXPECT_EQ(first->label(), "a###1");

    EXPECT_TRUE(composer->removePlot(0));
    EXPECT_FALSE(composer->removePlot(0));
    EXPECT_FALSE(store->find("plot_0"));
    frame();

    EXPECT_EQ(addPlot(30, 40, "b"), 1u);
    EXPECT_EQ(addPlot(50, 60, "c"), 2u);
    ASSERT_NE(plotNamed("plot_1"), nullptr);
    EXPECT_EQ(plotNamed("plot_2")->label(), "c###3");
    EXPECT_EQ(composer->report(), (std::vector<Entry>{{1, "b", "Activity Map"}, {2, "c", "Activity Map"}}));
    // Sorted: the channel keeps order per pushing thread only, and each request came from its own.
    auto seen = notices();
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, kestrum::ElementStatus>>{
                             {"plot_0", kestrum::ElementStatus::Added},
                             {"plot_0", kestrum::ElementStatus::Removed},
                             {"plot_1", kestrum::ElementStatus::Added},
                             {"plot_2", kestrum::ElementStatus::Added}}));
    EXPECT_EQ(composer->getPlotInput(0), (kestrum::BoxedPtr{0, 0, ""}));
    EXPECT_TRUE(composer->getPlotInput(1).isValid());
}

// Batches written to a plot's input are drawn; after removal the handle is stale
// and the plot is no longer drawn (and frames go on).
TEST_F(PlotComposerTest, PlotInputFeedsThePlotUntilRemoval)
{
    const auto id = addPlot(64, 64, "p");
    graph::nodes::BasicSourceNode<vantor::Event> source;
    const auto input = composer->getPlotInput(id);
    ASSERT_TRUE(source.addDestination(input));

    const auto brightPixels = [this] {
        const auto shown = ostrel::testing::readShownFrame(*window);
        std::size_t n = 0;
        for (std::size_t i = 0; i + 2 < shown.rgb.size(); i += 3)
            n += shown.rgb[i] > 200 && shown.rgb[i + 1] > 200 && shown.rgb[i + 2] > 200;
        return n;
    };
    frame();
    const std::size_t dark = brightPixels();
    std::vector<vantor::Event> events;
    for (std::uint64_t y = 0; y < 64; ++y)
        for (std::uint64_t x = 0; x < 64; ++x) events.emplace_back(0, y, x, 0, 0, 0);
    source.write(std::move(events));
    frame();
    EXPECT_GT(brightPixels(), dark + 1000) << "the written events are drawn";

    // Removed on another thread, the plot (and its texture) goes at the end of the next frame, here.
    const auto texturesBefore = liveTextures();
    EXPECT_TRUE(std::async(std::launch::async, [&] { return composer->removePlot(id); }).get());
    EXPECT_EQ(liveTextures(), texturesBefore);
    frame();
    EXPECT_EQ(liveTextures(), texturesBefore - 1);
    EXPECT_FALSE(source.addDestination(input)) << "a removed plot's input handle is stale";
    source.write({vantor::Event(0, 1, 1, 0, 0, 0)});
    frame();
    frame();
    EXPECT_LT(brightPixels(), dark + 100);
}

// A plot that cannot be built fails the request, not the GUI loop; its id is
// used up and nothing of it stays behind.
TEST_F(PlotComposerTest, UnbuildablePlotFailsTheCallerAndFramesGoOn)
{
    EXPECT_THROW(addPlot(0, 10, "zero"), std::invalid_argument);
    EXPECT_THROW(addPlot(10, ActivityPlot::maxSide + 1, "huge"), std::invalid_argument);
    EXPECT_NO_THROW(frame());
    EXPECT_TRUE(composer->report().empty());
    EXPECT_EQ(addPlot(10, 10, "fine"), 2u);
    EXPECT_EQ(composer->report(), (std::vector<Entry>{{2, "fine", "Activity Map"}}));
}

// A store name taken by someone else fails the request with the store's error; the
// plot already built is let go on this thread and no widget stays behind.
TEST_F(PlotComposerTest, TakenStoreNameFailsTheRequest)
{
    store->insert("plot_0", std::make_unique<int>(7));
    try {
        addPlot(10, 10, "clash");
        FAIL() << "the name is in use";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("is already used"), std::string::npos) << e.what();
    }
    EXPECT_NO_THROW(frame());
    EXPECT_TRUE(composer->report().empty());
    EXPECT_EQ(composer->getPlotInput(0), (kestrum::BoxedPtr{0, 0, ""}));
    EXPECT_EQ(addPlot(10, 10, "next"), 1u);
    EXPECT_NE(plotNamed("plot_1"), nullptr);
}

// While a request holds the lock and waits for this thread, render() skips the
// frame instead of waiting; the request completes at the end of that frame.
TEST_F(PlotComposerTest, RenderSkipsWhileARequestWaitsForTheFrame)
{
    addPlot(10, 10, "first");
    auto pending = std::async(std::launch::async, [this] { return composer->addActivityPlot(10, 10, "second"); });
    // Queued, so the request holds the lock and waits for this thread.
    ASSERT_TRUE(nodetest::waitUntil([&] { return window->pendingTasks() > 0; }, 30000ms));
    window->prepareNewFrame();
    composer->render(); // a render that waited for the lock would never return
    window->renderFrame();
    ASSERT_EQ(pending.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(pending.get(), 1u);
}

// Nothing waits for ever on a window that draws no more frames: a request fails at
// its timeout, or at once when the loop reports that it stopped.
TEST_F(PlotComposerTest, RequestsFailWhenNoFrameComes)
{
    composer = std::make_unique<PlotComposerNode>(*window, *store, 200ms);
    auto timedOut = std::async(std::launch::async, [this] { return composer->addActivityPlot(10, 10, "late"); });
    ASSERT_EQ(timedOut.wait_for(2s), std::future_status::ready);
    EXPECT_THROW(timedOut.get(), std::runtime_error);

    // A request queued behind the abandoned one ends when the loop stops, not at its timeout.
    composer = std::make_unique<PlotComposerNode>(*window, *store, 600s);
    auto pending = std::async(std::launch::async, [this] { return composer->addActivityPlot(10, 10, "stopped"); });
    ASSERT_TRUE(nodetest::waitUntil([&] { return window->pendingTasks() >= 2; }, 30000ms));
    composer->stopRendering();
    ASSERT_EQ(pending.wait_for(30s), std::future_status::ready);
    try {
        pending.get();
        FAIL() << "the request succeeded";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot add plot: the window draws no more frames!");
    }
    EXPECT_THROW(composer->addActivityPlot(10, 10, "after"), std::runtime_error);
    EXPECT_TRUE(composer->report().empty());

    // The abandoned requests are built and let go on this thread, and stored nowhere.
    frame();
    frame();
    EXPECT_EQ(store->size(), 0u);
}

// In a node, served by its dispatcher: a remote plot request that waits for a frame
// when the loop ends is answered with an error, and the node then closes at once
// instead of joining a dispatcher that waits for ever.
TEST_F(PlotComposerTest, PendingRemoteRequestFailsWhenTheLoopEnds)
{
    kestrum::ServerNode hub("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", 1);
    kestrum::ClientNode gui(hub.receiverEndpoint(), hub.senderEndpoint(), 3);
    auto owned = std::make_unique<PlotComposerNode>(*window, gui.store());
    auto& served = *owned;
    const auto ref = gui.store().insert("plots", std::move(owned));
    kestrum::ClientNode caller(hub.receiverEndpoint(), hub.senderEndpoint(), 7);
    ASSERT_TRUE(nodetest::requestContent(caller, 3));

    auto answer = std::async(std::launch::async, [&] {
        return nodetest::callError<std::uint64_t>(
            caller, kestrum::makeCall(ref, 1, std::uint32_t{10}, std::uint32_t{10}, std::string("never drawn")), 30000ms);
    });
    // Queued: the request waits for a frame.
    ASSERT_TRUE(nodetest::waitUntil([&] { return window->pendingTasks() > 0; }, 30000ms));
    served.stopRendering();
    ASSERT_EQ(answer.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(answer.get(), "Cannot add plot: the window draws no more frames!");
    // Well before the plot request's own timeout: nothing waits for it.
    const auto start = std::chrono::steady_clock::now();
    gui.close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, PlotComposerNode::defaultPlotRequestTimeout / 2);
}
